// ZORVANK.EXE as a user meets it: started with its options on a private
// desktop beside SAMPLE.EXE programs, driven with `velmar key`, `velmar
// menu` and `velmar activate`, watched through the window list, the switch
// list, message boxes and help windows.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "draw/Png.h"
#include "HOTSTORE.H"
#include "ZORVHOOK.H"
#include "ZorvankProfile.h"
#include "velmar.h"

// Runs ZORVANK.EXE and checks what other programs can observe of it. A test prepares the profile,
// starts the program and any samples, acts through the velmar command, and then polls, since the
// program answers in its own time. Each query helper of the fixture takes a fresh JSON snapshot,
// so a stored one goes stale after the next action. PlantProfile must come before the start,
// because a start that reads a missing profile opens help panel 505 and spoils the checks on help
// panels. The order in which samples start decides which window has the focus when a key is sent.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using scenario::Desktop;

namespace {

const char* const kTitle = "Zorvank/2";

// Pairs in extra replace the initial action of the named key. The function returns void because
// ASSERT_TRUE needs it, and a failure here leaves only this function: it is recorded, but the
// calling test goes on.
void PlantProfile(const std::vector<std::pair<const char*, USHORT>>& extra = {}) {
  ASSERT_TRUE(WriteZorvankProfile(extra));
}

// Key-downs of one scan code among the WM_CHAR messages a sample received.
int KeyDowns(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& received, UCHAR uchScan) {
  int n = 0;
  // The scan code is the top byte of mp1 and the key flags lie in its low bits. For F11, an mp1
  // with 0x57 on top and KC_KEYUP clear counts, while the matching release, with KC_KEYUP set,
  // does not.
  for (auto [mp1, mp2] : received)
    if ((mp1 >> 24) == uchScan && !(mp1 & KC_KEYUP)) n++;
  return n;
}

const UCHAR kScanF11 = 0x57, kScan0 = 0x0B;

class Zorvank : public ::testing::Test {
 protected:
  Desktop d_;

  // Starts ZORVANK.EXE and waits until its frame exists (shown or not).
  std::uint32_t start(const std::vector<std::string>& args = {}) {
    d_.runProgram("ZORVANK.EXE", args);
    std::uint32_t hwnd = 0;
    // The assignment inside the condition keeps the handle that ended the wait. If the frame never
    // appears the wait runs out and start returns 0.
    d_.waitUntil([&] { return (hwnd = d_.hwndOf(kTitle)) != 0; });
    return hwnd;
  }
  // The exit code of a run of ZORVANK.EXE that is expected to end.
  int runToEnd(const std::vector<std::string>& args) {
    // With --exit-code velmar ends with the program's own code, so this call blocks until the
    // program has ended. A copy that is to stay open while the test goes on needs a thread of its
    // own, as in the shutdown test.
    std::vector<std::string> a{"run", "--exit-code", "ZORVANK.EXE"};
    a.insert(a.end(), args.begin(), args.end());
    return d_.velmar(a).exitCode;
  }
  // No window gives an empty object, not an error. Conditions that may run before the window
  // exists therefore use value() with a default that makes them false: "visible" defaults to false
  // when waiting for it to show, and to true when waiting for it to hide.
  json window() const { return d_.windowTitled(kTitle).value_or(json::object()); }
  json switchEntry() const {
    for (const auto& e : d_.switchList())
      if (e["title"] == kTitle) return e;
    return json::object();
  }
  // The condition is given a new snapshot at each poll, so it must look at its argument and not at
  // a window() result saved earlier.
  bool waitFor(const std::function<bool(const json&)>& cond) {
    return d_.waitUntil([&] { return cond(window()); });
  }
  // When the help query exits with an error the list is empty, so callers can compare the result
  // directly with the panels they expect.
  std::vector<int> helpPanels() const {
    std::vector<int> panels;
    auto r = d_.velmar({"help"});
    if (r.exitCode == 0)
      for (const auto& h : r.json()) panels.push_back(h["panel"].get<int>());
    return panels;
  }
  // The width the main window must have: two borders and the sizing text.
  static LONG expectedWidth() {
    // The test process measures the text itself, using the library's own string, so the expected
    // width follows the system font and border instead of a fixed number. With a border of 1 and a
    // text 264 wide, for example, the result is 266.
    HAB hab = WinInitialize(0);
    HMODULE hmod = 0;
    char failed[64];
    EXPECT_EQ(DosLoadModule(failed, sizeof failed, "ZORVHOOK", &hmod), NO_ERROR);
    char text[64];
    WinLoadString(hab, hmod, 4005, sizeof text, text);
    EXPECT_EQ(std::strlen(text), 33u);
    HPS hps = WinGetPS(HWND_DESKTOP);
    RECTL rcl = {0, 0, 640, 480};
    // DT_QUERYEXTENT draws nothing and shrinks rcl to the bounds of the text. The rectangle starts
    // at 640 by 480 to leave the string room, and its width is meaningful only after this call.
    WinDrawText(hps, -1, text, &rcl, 0, 0, DT_BOTTOM | DT_QUERYEXTENT);
    WinReleasePS(hps);
    return 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER) + (rcl.xRight - rcl.xLeft);
  }
};

TEST_F(Zorvank, StartsShownAtItsFixedSizeWithItsSwitchEntry) {
  PlantProfile();
  start();
  ASSERT_TRUE(waitFor([](const json& w) { return w.value("visible", false); }));
  LONG cx = expectedWidth();
  EXPECT_GT(cx, 100);
  json w = window();
  EXPECT_EQ(w["cx"], cx);
  // Integer division drops the fraction: a width of 266 gives 2926 / 10, a height of 292.
  EXPECT_EQ(w["cy"], cx * 11 / 10);
  EXPECT_EQ(w["z"], 0);
  json e = switchEntry();
  EXPECT_EQ(e["visible"], SWL_VISIBLE);
  EXPECT_EQ(e["jump"], SWL_JUMPABLE);
  EXPECT_TRUE(helpPanels().empty()) << "a complete profile opens nothing by itself";
  // The system menu keeps Move, Minimize and Close only: the window has one size.
  std::vector<std::uint32_t> sysItems;
  // Entries with submenuOf 0 are the bar's own, so the filter leaves what stands inside the system
  // menu. The comparison below is of whole vectors, so an extra item or another order fails as
  // well.
  for (const auto& item : d_.velmar({"menu", std::to_string(d_.hwndOf(kTitle))}).json())
    if (item["control"] == "sysmenu" && item["submenuOf"] != 0 && !item["separator"].get<bool>())
      sysItems.push_back(item["id"]);
  EXPECT_EQ(sysItems, (std::vector<std::uint32_t>{SC_MOVE, SC_MINIMIZE, SC_CLOSE}));
}

TEST_F(Zorvank, TheClientShowsItsPictureStretchedOverTheWholeClient) {
  PlantProfile();
  std::uint32_t frame = start();
  ASSERT_TRUE(waitFor([](const json& w) { return w.value("visible", false); }));
  json client;
  for (const auto& w : d_.velmar({"windows", std::to_string(frame)}).json())
    if (w["id"] == FID_CLIENT) client = w;
  ASSERT_FALSE(client.is_null());
  json ops;
  // The first painting comes some time after the window is visible, so an empty list means "not
  // yet". ops is declared outside the lambda to keep the drawing that ended the wait for the
  // checks below.
  ASSERT_TRUE(d_.waitUntil([&] {
    ops = d_.velmar({"draws", std::to_string(client["hwnd"].get<std::uint32_t>())}).json()["ops"];
    return !ops.empty();
  }));
  ASSERT_EQ(ops.size(), 1u) << ops.dump();
  EXPECT_EQ(ops[0]["op"], "bitmap");
  EXPECT_EQ(ops[0]["id"], 301);
  EXPECT_EQ(ops[0]["x"], 0);
  EXPECT_EQ(ops[0]["y"], 0);
  EXPECT_EQ(ops[0]["cx"], client["cx"]);
  EXPECT_EQ(ops[0]["cy"], client["cy"]);
  // The library's picture at its own size and depth, stretched by the drawing.
  EXPECT_EQ(ops[0]["image"]["cx"], 163);
  EXPECT_EQ(ops[0]["image"]["cy"], 153);
  EXPECT_EQ(ops[0]["image"]["bitCount"], 4);
}

TEST_F(Zorvank, TheScreenShowsThePictureInTheClient) {
  PlantProfile();
  std::uint32_t frame = start();
  ASSERT_TRUE(waitFor([](const json& w) { return w.value("visible", false); }));
  std::uint32_t client = 0;
  for (const auto& w : d_.velmar({"windows", std::to_string(frame)}).json())
    if (w["id"] == FID_CLIENT) client = w["hwnd"];
  ASSERT_TRUE(d_.waitUntil([&] { return !d_.velmar({"draws", std::to_string(client)}).json()["ops"].empty(); }));
  fs::path file = d_.prefix() / "client.png";
  ASSERT_EQ(d_.velmar({"shot", file.string(), std::to_string(client), "--no-pointer"}).exitCode, 0);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto shot = velmar::draw::decodePng(bytes);
  ASSERT_TRUE(shot);
  // Picture 301 is 163 x 153 on a teal ground, with a key cap (e0d8c0) whose
  // face covers picture pixels 66 to 72 across, 24 to 30 down from the top.
  const int cx = shot->width(), cy = shot->height();
  // Picture points are counted down from the top, but the image's rows are counted up from the
  // bottom, hence the cy - 1 - y. In a client of 326 by 306, twice the picture's size, the point
  // (69.5, 27.5) is read at x = 139 and y = 305 - 55 = 250. It is the middle of the key cap's
  // face, so rounding cannot push it over the edge.
  auto fromPicture = [&](double px, double pyDown) {
    return shot->at(static_cast<int>(px * cx / 163), cy - 1 - static_cast<int>(pyDown * cy / 153));
  };
  EXPECT_EQ(fromPicture(2, 2), 0x008080u);
  EXPECT_EQ(fromPicture(160, 2), 0x008080u) << "the picture reaches the client's right edge";
  EXPECT_EQ(fromPicture(69.5, 27.5), 0xe0d8c0u);
  EXPECT_GT(cx, 163) << "the client is wider than the picture, which is stretched to it";
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  bool hidden;
  bool profileRead;  // without a profile, reading it opens the first-start help 505
};

TEST_F(Zorvank, TheOptionStringSelectsLettersWhereverTheyStand) {
  // The arguments count as one string, in which the "d" of "cd" is found although it stands in the
  // second one. In the fifth row 31 x's use up the limit, so "dh" neither hides the window nor
  // skips the profile; in the sixth, "d" is character 31 and still skips it. A row has profileRead
  // false where a "d" counts.
  const std::vector<OptionCase> cases = {
      {"-h", {"-h"}, true, true},
      {"/H", {"/H"}, true, true},
      {"hidden: h, d and n", {"hidden"}, true, false},
      {"ab cd: d", {"ab", "cd"}, false, false},
      {"beyond 31 characters nothing counts", {std::string(31, 'x'), "dh"}, false, true},
      {"the 31st character still counts", {std::string(30, 'x') + "d"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts without a profile, so that help panel 505 shows whether the program tried
    // to read one. Removing a file that is not there is no error.
    fs::remove(d_.prefix() / "drives" / "c" / "VELMAR" / "ZORVANK.INI");
    int pid = d_.runProgram("ZORVANK.EXE", c.args);
    ASSERT_TRUE(d_.waitUntil([&] { return d_.hwndOf(kTitle) != 0 && !switchEntry().empty(); }));
    if (c.hidden) {
      ASSERT_TRUE(d_.waitUntil([&] { return switchEntry()["visible"] == SWL_INVISIBLE; }));
      EXPECT_FALSE(window()["visible"].get<bool>());
      EXPECT_EQ(switchEntry()["jump"], SWL_NOTJUMPABLE);
    } else {
      EXPECT_TRUE(waitFor([](const json& w) { return w.value("visible", false); }));
    }
    if (c.profileRead)
      EXPECT_TRUE(d_.waitUntil([&] { return helpPanels() == std::vector<int>{505}; }));
    else
      EXPECT_TRUE(helpPanels().empty());
    ::kill(pid, SIGKILL);
    // The program is killed and cannot close anything itself. The next row has to wait until its
    // window and help panel are gone, or it would meet this row's copy and act as a second start.
    ASSERT_TRUE(d_.waitUntil([&] { return d_.hwndOf(kTitle) == 0 && helpPanels().empty(); }));
  }
}

TEST_F(Zorvank, ASecondStartBringsTheFirstCopyBackAndEndsWithZero) {
  PlantProfile();
  std::uint32_t other = d_.startSample("Editor");
  std::uint32_t frame = start({"h"});
  ASSERT_TRUE(d_.waitUntil([&] { return switchEntry()["visible"] == SWL_INVISIBLE; }));
  // "n" and "anything" contain the letters for minimized and hidden, so if the second copy passed
  // its options on, the window would not come back as the checks below demand.
  EXPECT_EQ(runToEnd({"n", "anything"}), 0);
  ASSERT_TRUE(waitFor([](const json& w) { return w.value("visible", false) && w["z"] == 0; }));
  json w = window();
  EXPECT_EQ(w["cx"], expectedWidth());
  EXPECT_FALSE(w["minimized"].get<bool>()) << "the second copy's arguments have no effect";
  EXPECT_TRUE(w["focus"].get<bool>());
  EXPECT_EQ(switchEntry()["visible"], SWL_VISIBLE);
  EXPECT_EQ(switchEntry()["jump"], SWL_JUMPABLE);
  EXPECT_EQ(d_.hwndOf("Editor"), other);
  // Exactly one copy runs.
  int copies = 0;
  for (const auto& x : d_.windows()) copies += x["title"] == kTitle;
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(d_.hwndOf(kTitle), frame);
}

// Two copies started at the same moment: the single-instance check races
// with itself, and the loser must still end as a second start does.
TEST_F(Zorvank, TwoCopiesStartedAtOnceLeaveOneWithOneHookAndOneEntry) {
  PlantProfile();
  std::string exe = (Desktop::binDir() / "ZORVANK.EXE").string();
  // Whether the two starts collide depends on scheduling, so one round proves little.
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pids[2] = {-1, -1};
    // The copies are spawned directly, which makes them children of the test: only then can
    // waitpid tell which one ended and with what code.
    for (pid_t& pid : pids) {
      char* argv[] = {exe.data(), nullptr};
      ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    // Exactly one of the pair ends, and with 0.
    int ended = -1, status = 0;
    // With WNOHANG waitpid returns 0 while a child runs and its pid once it has ended. It reaps
    // the child in doing so and cannot report it again, so the index is stored at once. The
    // survivor is then the other one: ended 0 gives pids[1].
    ASSERT_TRUE(d_.waitUntil([&] {
      for (int i = 0; i < 2; i++)
        if (::waitpid(pids[i], &status, WNOHANG) == pids[i]) ended = i;
      return ended >= 0;
    })) << "both copies stayed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pid_t survivor = pids[1 - ended];
    auto entries = [&] {
      int n = 0;
      for (const auto& e : d_.switchList()) n += e["title"] == kTitle;
      return n;
    };
    // The survivor adds its entry a moment after its window is made.
    ASSERT_TRUE(d_.waitUntil([&] { return d_.hwndOf(kTitle) != 0 && entries() > 0; }));
    auto st = d_.velmar({"status"}).json();
    EXPECT_EQ(st["hooks"].size(), 1u);
    EXPECT_EQ(entries(), 1);
    ::kill(survivor, SIGKILL);
    ::waitpid(survivor, &status, 0);
    // The next round needs a desktop with neither window nor hook, otherwise its count of one hook
    // could include a leftover.
    ASSERT_TRUE(d_.waitUntil([&] { return d_.hwndOf(kTitle) == 0 && d_.velmar({"status"}).json()["hooks"].empty(); }));
  }
}

TEST_F(Zorvank, StartedMinimizedItStaysSoOnItsFirstActivationOnly) {
  PlantProfile();
  d_.startSample("Editor");
  std::uint32_t frame = start({"n"});
  ASSERT_TRUE(waitFor([](const json& w) { return w.value("minimized", false) && w.value("active", false); }));
  // The screen shows the minimized window as its own icon 301 (red and key-cap colours).
  fs::path file = d_.prefix() / "icon.png";
  // No window is named, so the shot covers the whole screen and the window's screen coordinates
  // index it directly. Leaving out the pointer keeps it from covering pixels of the icon.
  ASSERT_EQ(d_.velmar({"shot", file.string(), "--no-pointer"}).exitCode, 0);
  std::ifstream in(file, std::ios::binary);
  auto shot = velmar::draw::decodePng({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  ASSERT_TRUE(shot);
  json w = window();
  int red = 0, cap = 0;
  for (int y = w["y"].get<int>(); y < w["y"].get<int>() + w["cy"].get<int>(); y++)
    for (int x = w["x"].get<int>(); x < w["x"].get<int>() + w["cx"].get<int>(); x++) {
      red += shot->at(x, y) == 0xff0000u;
      cap += shot->at(x, y) == 0xe0d8c0u;
    }
  EXPECT_GT(red, 5);
  EXPECT_GT(cap, 20);
  // The window is already active, so the focus must go elsewhere first for the next activation to
  // be a second one, which restores it.
  d_.velmar({"activate", std::to_string(d_.hwndOf("Editor"))});
  ASSERT_TRUE(d_.waitUntil([&] { return !window()["active"].get<bool>(); }));
  EXPECT_TRUE(window()["minimized"].get<bool>());
  d_.velmar({"activate", std::to_string(frame)});
  EXPECT_TRUE(waitFor([](const json& w) { return !w.value("minimized", true) && w.value("visible", false); }));
  EXPECT_EQ(window()["cx"], expectedWidth());
}

TEST_F(Zorvank, HideGivesTheFocusOnAndTheHotKeyBringsTheWindowBack) {
  PlantProfile();
  std::uint32_t editor = d_.startSample("Editor");
  std::uint32_t frame = start();
  ASSERT_TRUE(waitFor([](const json& w) { return w.value("focus", false); }));
  // The second pass relies on the first: the hot key has to bring the window back with the focus
  // before the menu hides it again.
  for (const char* how : {"alt-f11", "menu"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "menu")
      ASSERT_EQ(d_.velmar({"menu", std::to_string(frame), "303"}).exitCode, 0);
    else
      d_.velmar({"key", how});
    ASSERT_TRUE(waitFor([](const json& w) { return !w.value("visible", true); }));
    EXPECT_EQ(switchEntry()["visible"], SWL_INVISIBLE);
    EXPECT_EQ(switchEntry()["jump"], SWL_NOTJUMPABLE);
    EXPECT_TRUE(d_.waitUntil([&] { return (*d_.windowTitled("Editor"))["focus"].get<bool>(); }));
    EXPECT_EQ(KeyDowns(d_.received(editor), kScanF11), 0) << "the accelerator key is not typed into the editor";

    d_.velmar({"key", "shift-ctrl-0"});
    ASSERT_TRUE(waitFor([](const json& w) { return w.value("visible", false) && w.value("focus", false); }));
    EXPECT_EQ(window()["z"], 0);
    EXPECT_EQ(switchEntry()["visible"], SWL_VISIBLE);
    EXPECT_EQ(KeyDowns(d_.received(editor), kScan0), 0) << "the hot key never reaches the editor";
  }
}

TEST_F(Zorvank, F1ShowsTheHelpOfTheWindowOrOfTheHighlightedMenuItem) {
  PlantProfile();
  std::uint32_t frame = start();
  struct Case {
    std::vector<std::string> keys;
    int panel;
  };
  // F10 enters the menu bar at Actions, and each right arrow moves one item on, to Options and
  // then Help. A down arrow opens the menu at its first item.
  const std::vector<Case> cases = {
      {{"f1"}, 501},                                             // the main window's extended help
      {{"f10", "down-enh", "f1"}, 303},                          // Actions > Hide
      {{"f10", "right-enh", "f1"}, 305},                         // the Options bar item itself
      {{"f10", "right-enh", "right-enh", "down-enh", "f1"}, 504},  // Help > Help index: its panel, not the index
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.back() + " after " + std::to_string(c.keys.size() - 1) + " keys, panel " +
                 std::to_string(c.panel));
    d_.velmar({"activate", std::to_string(frame)});
    ASSERT_TRUE(waitFor([](const json& w) { return w.value("active", false); }));
    std::vector<std::string> args{"key"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    d_.velmar(args);
    // The whole list is compared, so each panel must replace the one from the case before and not
    // open beside it.
    EXPECT_TRUE(d_.waitUntil([&] { return helpPanels() == std::vector<int>{c.panel}; }));
  }
}

TEST_F(Zorvank, TheFirstStartOpensTheConfigurationHelp) {
  start();
  EXPECT_TRUE(d_.waitUntil([&] { return helpPanels() == std::vector<int>{505}; }));
}

TEST_F(Zorvank, OptionsDAndQuestionMarkShowOnlyTheOptionsHelp) {
  // The "d" also keeps the missing profile from being read, so panel 505 does not join 506.
  start({"d?"});
  EXPECT_TRUE(d_.waitUntil([&] { return helpPanels() == std::vector<int>{506}; }));
}

TEST_F(Zorvank, WithoutItsHelpFileItSaysSoAndDisablesTheHelpItems) {
  PlantProfile();
  // The program, its library and the window system, without the help file.
  fs::path dir = d_.prefix() / "nohelp";
  fs::create_directories(dir);
  for (const char* f : {"ZORVANK.EXE", "ZORVHOOK.DLL", "libvelmar.so"})
    fs::copy_file(Desktop::binDir() / f, dir / f);
  d_.runProgram((dir / "ZORVANK.EXE").string());
  json box;
  ASSERT_TRUE(d_.waitUntil([&] {
    auto r = d_.velmar({"msgbox"});
    if (r.exitCode != 0 || r.json().empty()) return false;
    box = r.json()[0];
    return true;
  }));
  EXPECT_EQ(box["text"], "Error loading Help file, Help not available.");
  EXPECT_EQ(box["caption"], kTitle);
  // The box has the program's title as its caption; the menu is the main window's.
  auto menu = d_.velmar({"menu", std::to_string(box["owner"].get<std::uint32_t>())});
  ASSERT_EQ(menu.exitCode, 0);
  int disabled = 0;
  for (const auto& item : menu.json())
    if (item["disabled"].get<bool>()) {
      EXPECT_TRUE(item["id"] == 0x8012 || item["id"] == 0x8013 || item["id"] == 0x8014 || item["id"] == 309)
          << item.dump();
      disabled++;
    }
  // The check on the ids would pass with nothing disabled; the count requires all four.
  EXPECT_EQ(disabled, 4);
  EXPECT_EQ(d_.velmar({"answer", "ok"}).exitCode, 0);
}

TEST_F(Zorvank, CtrlF5InTheEditorSwitchesToTheMailWindowMaximized) {
  // Ctrl+F5 bound to session definition 3, titled MAIL, with maximize on.
  PlantProfile({{"ctrl-f5", ACT_SESSIONFIRST + 3}});
  std::vector<char> titles(HK_SESSIONS * HK_TITLESLOT, 0);
  // Titles lie in fixed slots of HK_TITLESLOT characters, so definition 3 starts at 3 *
  // HK_TITLESLOT and the zero fill ends the string. Flags are shifted by one: definition 3 has
  // index 4. "MAIL" has to find "Mail - Inbox", so neither letter case nor the rest of the title
  // may matter.
  std::strcpy(&titles[3 * HK_TITLESLOT], "MAIL");
  USHORT ausFlags[HK_FLAGCOUNT] = {};
  ausFlags[1 + 3] = 1;
  HINI hini = PrfOpenProfile(0, "C:\\VELMAR\\ZORVANK.INI");
  ASSERT_TRUE(PrfWriteProfileData(hini, "HotKey", "sessname", titles.data(), (ULONG)titles.size()));
  ASSERT_TRUE(PrfWriteProfileData(hini, "HotKey", "sessflag", ausFlags, sizeof ausFlags));
  // The profile has to be written and closed before the start below, so that the program finds the
  // session definition.
  PrfCloseProfile(hini);

  start();
  std::uint32_t mail = d_.startSample("Mail - Inbox");
  std::uint32_t editor = d_.startSample("Editor - notes.txt");
  // The editor is started last to be in front, and the key must wait until it is active, or it
  // would not show that the hot key works from another program.
  ASSERT_TRUE(d_.waitUntil([&] { return (*d_.windowTitled("Editor - notes.txt"))["active"].get<bool>(); }));
  d_.velmar({"key", "ctrl-f5"});
  ASSERT_TRUE(d_.waitUntil([&] {
    auto w = d_.windowTitled("Mail - Inbox");
    return w && (*w)["active"].get<bool>() && (*w)["maximized"].get<bool>();
  }));
  EXPECT_EQ(d_.hwndOf("Mail - Inbox"), mail);
  const UCHAR kScanF5 = 0x3F;
  EXPECT_EQ(KeyDowns(d_.received(editor), kScanF5), 0) << "the editor never sees the hot key";
  EXPECT_EQ(KeyDowns(d_.received(mail), kScanF5), 0);
}

TEST_F(Zorvank, TheShutDownHotKeyEndsEveryProgramAndReleasesTheHook) {
  PlantProfile({{"ctrl-f12", ACT_SHUTDOWN}});
  d_.startSample("Editor");
  std::uint32_t stays = d_.startSample("Stays", {"--stay"});
  // runToEnd blocks until the program ends, so it runs on a second thread while this one presses
  // the key that ends it.
  auto exitCode = std::async(std::launch::async, [&] { return runToEnd({}); });
  ASSERT_TRUE(waitFor([](const json& w) { return w.value("focus", false); }));
  d_.velmar({"key", "ctrl-f12"});
  ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(exitCode.get(), 0);
  EXPECT_TRUE(d_.waitUntil([&] { return d_.hwndOf("Editor") == 0 && d_.hwndOf(kTitle) == 0; }));
  // The hook went with the program: the key is typed into the survivor.
  d_.velmar({"activate", std::to_string(stays)});
  d_.velmar({"key", "shift-ctrl-0"});
  EXPECT_TRUE(d_.waitUntil([&] { return KeyDowns(d_.received(stays), kScan0) == 1; }));
  // Started with --stay, this sample outlives the shutdown, so the test ends it with a posted
  // WM_QUIT.
  d_.velmar({"run", "--exit-code", "PROBE.EXE", "post", std::to_string(stays), std::to_string(WM_QUIT), "0"});
}

}  // namespace
