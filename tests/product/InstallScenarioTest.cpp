// INSTALL.EXE as a person meets it: started from its diskette in A:, the logo,
// the README in the main window, the options dialog, the status dialog with
// its progress bar, the diskette change, the installed files, the profile
// entries and the desktop objects, and the messages of what goes wrong.
// Everything is driven through `velmar`; the installed files are checked
// against the build's own by this test, not by the installer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <future>
#include <sstream>

#include "DesktopFixture.h"

namespace {

using scenario::Desktop;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kReadme = 2107;
constexpr std::uint32_t kSystemMenuSize = 0x8000;  // SC_SIZE
constexpr std::uint32_t kProgress = 3001;
constexpr int kInstall = 2351;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path disketteSet() { return Desktop::binDir().parent_path() / "diskettes"; }

// A diskette folder of its own, made from one of the build's, so that a
// test may change it.
fs::path copyDiskette(const Desktop& d, const std::string& name) {
  fs::path to = d.prefix() / ("disk-" + name);
  fs::copy(disketteSet() / name, to, fs::copy_options::recursive);
  return to;
}

class Installer {
 public:
  explicit Installer(Desktop& d, int logoMs = 0) : d_(d) {
    d.velmar({"prf", "system", "GX_ControlPanel", "LogoDisplayTime", "--int", std::to_string(logoMs)});
  }

  void insert(const fs::path& folder) {
    d_.velmar({"diskette", "eject"});
    auto r = d_.velmar({"diskette", "insert", folder.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  int start() {
    auto r = d_.velmar({"run", "--cwd", "A:\\", "A:\\INSTALL.EXE"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    pid_ = r.json().value("pid", 0);
    return pid_;
  }

  // The top-level window of this installer with the title, or 0.
  std::uint32_t window(const std::string& title, int pid = 0) const {
    for (const auto& w : d_.windows())
      if (w["title"] == title && w["pid"] == (pid ? pid : pid_) && w["visible"].get<bool>()) return w["hwnd"];
    return 0;
  }
  std::uint32_t waitWindow(const std::string& title, int pid = 0) const {
    std::uint32_t hwnd = 0;
    d_.waitUntil([&] { return (hwnd = window(title, pid)) != 0; });
    return hwnd;
  }
  // The main window and the options dialog share their title; the frame
  // has the main window's id.
  std::uint32_t mainWindow() const {
    std::uint32_t hwnd = 0;
    d_.waitUntil([&] {
      for (const auto& w : d_.windows())
        if (w["pid"] == pid_ && w["id"] == 2300 && w["visible"].get<bool>()) hwnd = w["hwnd"];
      return hwnd != 0;
    });
    return hwnd;
  }

  // The open message box of a process once it shows, or null.
  json waitBox(int pid = 0) const {
    json found;
    d_.waitUntil([&] {
      for (const auto& b : d_.velmar({"msgbox"}).json())
        if (b["pid"] == (pid ? pid : pid_)) found = b;
      return !found.is_null();
    });
    return found;
  }
  // With help, a box's window id is its message's number.
  json waitBox(int id, int pid) const {
    json box;
    d_.waitUntil([&] {
      box = waitBox(pid);
      return !box.is_null() && box["id"] == id;
    });
    EXPECT_EQ(box.is_null() ? 0 : box["id"].get<int>(), id) << box.dump();
    return box;
  }
  void answer(const json& box, const std::string& button) const {
    ASSERT_FALSE(box.is_null());
    auto r = d_.velmar({"answer", button, "--box", std::to_string(box["hwnd"].get<std::uint32_t>())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  std::uint32_t child(std::uint32_t parent, std::uint32_t id) const {
    for (const auto& w : d_.velmar({"windows", std::to_string(parent)}).json())
      if (w["id"] == id) return w["hwnd"];
    return 0;
  }
  json childInfo(std::uint32_t parent, std::uint32_t id) const {
    for (const auto& w : d_.velmar({"windows", std::to_string(parent)}).json())
      if (w["id"] == id) return w;
    return json();
  }
  json menuItem(int id) const {
    for (const auto& item : d_.velmar({"menu", std::to_string(mainWindow())}).json())
      if (item["id"] == id) return item;
    return json();
  }

  // The options dialog's OK, through its default button.
  void confirmOptions() const {
    ASSERT_NE(optionsDialog(), 0u);
    d_.velmar({"activate", std::to_string(optionsDialog())});
    d_.velmar({"key", "enter"});
  }
  // OK, and Yes to "already exists": a fresh machine has C:\VELMAR\APPS.
  void confirmIntoVelmarApps() const {
    confirmOptions();
    answer(waitBox(4025, pid_), "yes");
  }
  std::uint32_t optionsDialog() const {
    for (const auto& w : d_.windows())
      if (w["pid"] == pid_ && w["title"] == "Norvex Zorvank/2 Install" && w["id"] == 3060 && w["visible"].get<bool>())
        return w["hwnd"];
    return 0;
  }
  std::uint32_t waitOptions() const {
    std::uint32_t hwnd = 0;
    d_.waitUntil([&] { return (hwnd = optionsDialog()) != 0; });
    return hwnd;
  }

  bool ended() const { return ::kill(pid_, 0) != 0 || isZombie(); }
  bool isZombie() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string s;
    std::getline(in, s);
    auto close = s.rfind(')');
    return close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'Z';
  }

  int pid() const { return pid_; }

 private:
  Desktop& d_;
  int pid_ = 0;
};

// Types text as keys: letters, digits, blanks, backslashes, dots and ';'.
std::vector<std::string> keysFor(const std::string& text) {
  std::vector<std::string> keys{"key"};
  for (char c : text) {
    if (c == ' ') keys.push_back("space");
    else if (c == '\\') keys.push_back("backslash");
    else if (c == '.') keys.push_back("period");
    else if (c == ';') keys.push_back("semicolon");
    else keys.push_back(std::string(1, c));
  }
  return keys;
}

// The options dialog's directory: Tab from the drive list to the entry
// field, its text taken away, the new one typed.
void typeDirectory(const Desktop& d, std::uint32_t options, const std::string& text) {
  d.velmar({"activate", std::to_string(options)});
  d.velmar({"key", "tab", "end"});
  for (int i = 0; i < 14; ++i) d.velmar({"key", "backspace"});
  d.velmar(keysFor(text));
}

fs::path driveC(const Desktop& d) { return d.prefix() / "drives" / "c"; }

// The text of a profile record, as velmar prf reads it from a profile of
// the machine.
std::string prfText(const Desktop& d, const std::string& profile, const std::string& app, const std::string& key) {
  json r = d.velmar({"prf", profile, app, key}).json();
  return r.value("text", "");
}

// A copy on drive C: of an install script of the build, for velmar prf.
std::string scriptOnC(const Desktop& d, const fs::path& script) {
  fs::copy_file(script, driveC(d) / "SCRIPT.INI", fs::copy_options::overwrite_existing);
  return "C:\\SCRIPT.INI";
}

// ---- Start-up, logo and README -------------------------------------------------

TEST(InstallStartUp, LogoClosesByItselfThenTheMainWindowShowsTheReadme) {
  Desktop d;
  Installer inst(d, 1500);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitWindow("Zorvank/2 Product Information"), 0u);
  // Without a touch it goes after the system's logo time.
  EXPECT_TRUE(d.waitUntil([&] { return inst.window("Zorvank/2 Product Information") == 0; }));
  std::uint32_t frame = inst.mainWindow();
  ASSERT_NE(frame, 0u);
  std::uint32_t client = inst.child(frame, 0x8008);
  ASSERT_NE(client, 0u);
  json viewer = inst.childInfo(client, kReadme);
  ASSERT_FALSE(viewer.is_null()) << "no README viewer";
  json clientInfo = inst.childInfo(frame, 0x8008);
  EXPECT_EQ(viewer["cx"], clientInfo["cx"]);
  EXPECT_EQ(viewer["cy"], clientInfo["cy"]);
  // The README's first line is drawn in the viewer.
  std::string readme = slurp(disketteSet() / "DISK1" / "README.ZRV");
  std::size_t start = readme.find_first_not_of(" \r\n");
  std::string first = readme.substr(start, readme.find_first_of("\r\n", start) - start);
  EXPECT_TRUE(d.waitUntil([&] {
    return d.velmar({"draws", std::to_string(viewer["hwnd"].get<std::uint32_t>())}).out.find(first) != std::string::npos;
  }));
  // The options dialog opens by itself after the README.
  EXPECT_NE(inst.waitOptions(), 0u);
}

TEST(InstallStartUp, LogoTimeZeroClosesAtOnceButFromTheMenuItStaysUntilOk) {
  Desktop d;
  Installer inst(d, 0);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  std::uint32_t frame = inst.mainWindow();
  ASSERT_NE(frame, 0u);
  ASSERT_NE(inst.waitOptions(), 0u);
  d.velmar({"key", "escape"});  // the options dialog's Cancel
  ASSERT_TRUE(d.waitUntil([&] { return inst.optionsDialog() == 0; }));
  ASSERT_EQ(d.velmar({"menu", std::to_string(frame), "2358"}).exitCode, 0);
  std::uint32_t logo = inst.waitWindow("Zorvank/2 Product Information");
  ASSERT_NE(logo, 0u);
  // Opened from the menu it starts no timer: still there well after 0 ms.
  EXPECT_FALSE(d.waitUntil([&] { return inst.window("Zorvank/2 Product Information") == 0; }, 1500ms));
  d.velmar({"activate", std::to_string(logo)});
  d.velmar({"key", "enter"});
  EXPECT_TRUE(d.waitUntil([&] { return inst.window("Zorvank/2 Product Information") == 0; }));
}

// Alt+I is "~Install...": it opens the options while the item is on, and
// no second dialog while one is open.
TEST(InstallStartUp, AltIOpensTheOptionsOnlyWhileInstallIsOffered) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  std::uint32_t frame = inst.mainWindow();
  std::uint32_t first = inst.waitOptions();
  ASSERT_NE(first, 0u);
  d.velmar({"activate", std::to_string(frame)});
  d.velmar({"key", "alt-i"});
  int dialogs = 0;
  for (const auto& w : d.windows()) dialogs += w["id"] == 3060 ? 1 : 0;
  EXPECT_EQ(dialogs, 1);
  d.velmar({"activate", std::to_string(first)});
  d.velmar({"key", "escape"});
  ASSERT_TRUE(d.waitUntil([&] { return inst.optionsDialog() == 0; }));
  EXPECT_FALSE(inst.menuItem(kInstall)["disabled"].get<bool>());
  d.velmar({"activate", std::to_string(frame)});
  d.velmar({"key", "alt-i"});
  EXPECT_NE(inst.waitOptions(), 0u);
}

// The keys help: "F3 or Alt+F4 closes the installation program", but not
// while the options dialog has its Close taken away.
TEST(InstallStartUp, F3OrAltF4ClosesTheInstallerOnlyWhileCloseIsOffered) {
  for (const char* key : {"f3", "alt-f4"}) {
    SCOPED_TRACE(key);
    Desktop d;
    Installer inst(d);
    inst.insert(disketteSet() / "DISK1");
    inst.start();
    std::uint32_t frame = inst.mainWindow();
    std::uint32_t options = inst.waitOptions();
    ASSERT_NE(options, 0u);
    d.velmar({"activate", std::to_string(frame)});
    ASSERT_EQ(d.velmar({"key", key}).exitCode, 0);
    ASSERT_EQ(d.velmar({"activate", std::to_string(options)}).exitCode, 0);
    EXPECT_FALSE(inst.ended()) << "Close is not offered while the options are open";
    d.velmar({"key", "escape"});
    ASSERT_TRUE(d.waitUntil([&] { return inst.optionsDialog() == 0; }));
    d.velmar({"activate", std::to_string(frame)});
    ASSERT_EQ(d.velmar({"key", key}).exitCode, 0);
    EXPECT_TRUE(d.waitUntil([&] { return inst.ended(); }));
  }
}

// A negative logo time would be a timer of some fifty days: no logo time.
TEST(InstallStartUp, ANegativeLogoTimeClosesTheLogoAtOnce) {
  Desktop d;
  Installer inst(d, -5);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  EXPECT_NE(inst.mainWindow(), 0u);
  EXPECT_NE(inst.waitOptions(), 0u);
  EXPECT_EQ(inst.window("Zorvank/2 Product Information"), 0u);
}

TEST(InstallStartUp, ResizingTheFrameResizesTheReadme) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  std::uint32_t frame = inst.mainWindow();
  ASSERT_NE(inst.waitOptions(), 0u);
  d.velmar({"key", "escape"});
  json before = inst.childInfo(frame, 0x8008);
  // Maximize from the system menu.
  ASSERT_EQ(d.velmar({"menu", std::to_string(frame), std::to_string(0x8003)}).exitCode, 0);
  std::uint32_t client = inst.child(frame, 0x8008);
  json after;
  ASSERT_TRUE(d.waitUntil([&] {
    after = inst.childInfo(frame, 0x8008);
    return after["cx"] != before["cx"];
  }));
  json viewer;
  EXPECT_TRUE(d.waitUntil([&] {
    viewer = inst.childInfo(client, kReadme);
    return viewer["cx"] == after["cx"] && viewer["cy"] == after["cy"];
  })) << viewer.dump() << " " << after.dump();
}

// The main window has a sizing border: dragged, the frame follows the
// mouse down to a smallest size, and the README filling its client follows
// the client (WM_SIZE). The options dialog's border is no sizing border.
TEST(InstallStartUp, DraggingTheSizingBorderSizesTheFrameAndItsReadme) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  std::uint32_t frame = inst.mainWindow();
  std::uint32_t options = inst.waitOptions();
  ASSERT_NE(options, 0u);
  json dlg;
  for (const auto& w : d.windows())
    if (w["hwnd"] == options) dlg = w;
  // On the options dialog's right border: nothing moves.
  int dx = dlg["x"].get<int>() + dlg["cx"].get<int>() - 1, dy = dlg["y"].get<int>() + dlg["cy"].get<int>() / 2;
  ASSERT_EQ(d.velmar({"drag", std::to_string(dx), std::to_string(dy), std::to_string(dx + 100), std::to_string(dy)})
                .exitCode,
            0);
  json after;
  for (const auto& w : d.windows())
    if (w["hwnd"] == options) after = w;
  EXPECT_EQ(after["cx"], dlg["cx"]);
  d.velmar({"key", "escape"});
  ASSERT_TRUE(d.waitUntil([&] { return inst.optionsDialog() == 0; }));

  auto rect = [&] {
    for (const auto& w : d.windows())
      if (w["hwnd"] == frame) return std::vector<int>{w["x"], w["y"], w["cx"], w["cy"]};
    return std::vector<int>{};
  };
  const std::vector<int> r0 = rect();
  ASSERT_EQ(r0.size(), 4u);
  const int left = r0[0], bottom = r0[1], right = r0[0] + r0[2] - 1, top = r0[1] + r0[3] - 1;
  const struct {
    const char* what;
    int fromX, fromY, toX, toY;
    std::vector<int> expected;  // x, y, cx, cy
  } drags[] = {
      {"the right border", right, bottom + r0[3] / 2, right + 100, bottom + r0[3] / 2 + 50,
       {left, bottom, r0[2] + 100, r0[3]}},
      {"the top left corner", left + 1, top - 1, left + 41, top - 61, {left + 40, bottom, r0[2] + 60, r0[3] - 60}},
      {"the left border past the right one", left + 41, bottom + 100, 1000, bottom + 100,
       {left + r0[2] + 100 - 108, bottom, 108, r0[3] - 60}},
  };
  for (const auto& drag : drags) {
    SCOPED_TRACE(drag.what);
    ASSERT_EQ(d.velmar({"drag", std::to_string(drag.fromX), std::to_string(drag.fromY), std::to_string(drag.toX),
                        std::to_string(drag.toY), "--steps", "4"})
                  .exitCode,
              0);
    EXPECT_TRUE(d.waitUntil([&] { return rect() == drag.expected; })) << rect()[0] << " " << rect()[2];
    std::uint32_t client = inst.child(frame, 0x8008);
    json area = inst.childInfo(frame, 0x8008);
    EXPECT_EQ(area["cx"].get<int>(), drag.expected[2] - 8);
    json viewer;
    EXPECT_TRUE(d.waitUntil([&] {
      viewer = inst.childInfo(client, kReadme);
      return viewer["cx"] == area["cx"] && viewer["cy"] == area["cy"];
    })) << viewer.dump() << " " << area.dump();
  }
}

// The system menu's Size: each cursor key moves the border on its side (the
// first of each axis picks it), Esc puts the old size back, Enter keeps the
// new one and gives the keys back to the program.
TEST(InstallStartUp, TheSystemMenusSizeSizesTheFrameWithTheCursorKeys) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  std::uint32_t frame = inst.mainWindow();
  ASSERT_NE(inst.waitOptions(), 0u);
  d.velmar({"key", "escape"});
  ASSERT_TRUE(d.waitUntil([&] { return inst.optionsDialog() == 0; }));
  auto rect = [&] {
    for (const auto& w : d.windows())
      if (w["hwnd"] == frame) return std::vector<int>{w["x"], w["y"], w["cx"], w["cy"]};
    return std::vector<int>{};
  };
  const std::vector<int> r0 = rect();
  const std::string hwnd = std::to_string(frame);
  ASSERT_EQ(d.velmar({"menu", hwnd, std::to_string(kSystemMenuSize)}).exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "right", "right", "down", "left"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return rect() == std::vector<int>{r0[0], r0[1] - 8, r0[2] + 8, r0[3] + 8}; }));
  json area = inst.childInfo(frame, 0x8008);
  EXPECT_TRUE(d.waitUntil([&] { return inst.childInfo(inst.child(frame, 0x8008), kReadme)["cx"] == area["cx"]; }));
  ASSERT_EQ(d.velmar({"key", "escape"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return rect() == r0; })) << "Esc puts the old size back";
  EXPECT_NE(inst.mainWindow(), 0u) << "and Esc went to the sizing, not to the program";

  ASSERT_EQ(d.velmar({"menu", hwnd, std::to_string(kSystemMenuSize)}).exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "up", "up", "enter"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return rect() == std::vector<int>{r0[0], r0[1], r0[2], r0[3] + 16}; }));
  ASSERT_EQ(d.velmar({"key", "up"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "alt-i"}).exitCode, 0);
  EXPECT_NE(inst.waitOptions(), 0u) << "after Enter the keys are the program's again";
  EXPECT_EQ(rect(), (std::vector<int>{r0[0], r0[1], r0[2], r0[3] + 16}));
}

// F2 shows the help of the window it is pressed in: the options dialog's,
// then the main window's.
TEST(InstallStartUp, F2ShowsTheHelpOfTheWindow) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  std::uint32_t frame = inst.mainWindow();
  std::uint32_t options = inst.waitOptions();
  ASSERT_NE(options, 0u);
  auto shownPanel = [&] {
    int panel = 0;
    d.waitUntil([&] {
      json help = d.velmar({"help"}).json();
      if (help.is_array() && !help.empty()) panel = help[0]["panel"];
      return panel != 0;
    });
    return panel;
  };
  d.velmar({"activate", std::to_string(options)});
  d.velmar({"key", "f2"});
  EXPECT_EQ(shownPanel(), 3060);
  d.velmar({"activate", std::to_string(options)});
  d.velmar({"key", "escape"});
  ASSERT_TRUE(d.waitUntil([&] { return inst.optionsDialog() == 0; }));
  d.velmar({"activate", std::to_string(frame)});
  d.velmar({"key", "f2"});
  EXPECT_TRUE(d.waitUntil([&] {
    json help = d.velmar({"help"}).json();
    return help.is_array() && !help.empty() && help[0]["panel"] == 2300;
  }));
}

// The README as it lies on the diskette: end-of-file bytes at its end are
// not text, a README over 64 KiB is shown whole, an empty one is an empty
// viewer and no error.
TEST(InstallStartUp, ReadmeShownAsItIs) {
  const struct {
    const char* what;
    std::string content;
    std::string lastLine;
  } cases[] = {
      {"end-of-file bytes", "First line\r\nLast line here\r\n\x1a\x1a\x1a", "Last line here"},
      {"over 64 KiB", [] {
         std::string s;
         for (int i = 0; s.size() < 70000; ++i) s += "Line " + std::to_string(i) + " of a long README\r\n";
         return s + "The very end";
       }(), "The very end"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Desktop d;
    Installer inst(d);
    fs::path disk = copyDiskette(d, "DISK1");
    std::ofstream(disk / "README.ZRV", std::ios::binary | std::ios::trunc) << c.content;
    inst.insert(disk);
    inst.start();
    std::uint32_t frame = inst.mainWindow();
    ASSERT_NE(frame, 0u);
    ASSERT_NE(inst.waitOptions(), 0u);
    // No README error was shown.
    EXPECT_TRUE(d.velmar({"msgbox"}).json().empty());
    d.velmar({"key", "escape"});
    std::uint32_t viewer = inst.child(inst.child(frame, 0x8008), kReadme);
    ASSERT_NE(viewer, 0u);
    // Ctrl+End goes to the end of the text, where its last line is drawn.
    d.velmar({"activate", std::to_string(frame)});
    d.velmar({"key", "ctrl-end"});
    std::string drawn;
    if (!c.lastLine.empty()) {
      EXPECT_TRUE(d.waitUntil([&] {
        drawn = d.velmar({"draws", std::to_string(viewer)}).out;
        return drawn.find(c.lastLine) != std::string::npos;
      }));
    } else {
      drawn = d.velmar({"draws", std::to_string(viewer)}).out;
    }
    EXPECT_EQ(drawn.find("\\u001a"), std::string::npos);
  }
}

// ---- Start-up failures ------------------------------------------------------------

// A script the installer cannot use: the message, the error icon and alarm,
// exit status 255 (-1), and nothing left on drive C:.
TEST(InstallStartUp, BadScriptsEndWithTheirMessageAndLeaveNothing) {
  const struct {
    const char* what;
    std::function<void(const Desktop&, const fs::path&)> spoil;  // the script on the diskette in A:
    int message;
    const char* icon;
  } cases[] = {
      {"no DISK", [](const Desktop& d, const fs::path&) {
         d.velmar({"prf", "A:\\INSTALL.INI", "PRODUCT", "DISK", "--delete"});
       }, 4033, "error"},
      {"a DSK outside the diskettes", [](const Desktop& d, const fs::path&) {
         std::string list = prfText(d, "A:\\INSTALL.INI", "PRODUCT", "NAME");
         d.velmar({"prf", "A:\\INSTALL.INI", list, "DSK1", "--set", "9"});
       }, 4033, "error"},
      {"a source that climbs out", [](const Desktop& d, const fs::path&) {
         std::string list = prfText(d, "A:\\INSTALL.INI", "PRODUCT", "NAME");
         d.velmar({"prf", "A:\\INSTALL.INI", list, "SRC1", "--set", "..\\..\\ETC"});
       }, 4033, "error"},
      {"a label that is a device", [](const Desktop& d, const fs::path&) {
         d.velmar({"prf", "A:\\INSTALL.INI", "PRODUCT", "LABEL1", "--set", "CON"});
       }, 4033, "error"},
      {"no INSTALL.INI", [](const Desktop&, const fs::path& ini) { fs::remove(ini); }, 4037, "warning"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Desktop d;
    Installer inst(d);
    fs::path disk = copyDiskette(d, "DISK1");
    inst.insert(disk);
    c.spoil(d, disk / "INSTALL.INI");
    d.velmar({"alarms", "--clear"});
    auto ended = std::async(std::launch::async, [&] {
      return d.velmar({"run", "--exit-code", "--cwd", "A:\\", "A:\\INSTALL.EXE"});
    });
    json box;
    ASSERT_TRUE(d.waitUntil([&] {
      json boxes = d.velmar({"msgbox"}).json();
      if (!boxes.empty()) box = boxes[0];
      return !box.is_null();
    }));
    EXPECT_EQ(box["id"], 0);  // before the help exists
    EXPECT_EQ(box["icon"], std::string(c.icon));
    std::string expected = c.message == 4033 ? "INSTALL.INI file lacks a required entry" : "Unable to open the INSTALL.INI";
    EXPECT_NE(box["text"].get<std::string>().find(expected), std::string::npos) << box.dump();
    bool alarmed = false;
    for (const auto& a : d.velmar({"alarms"}).json()) alarmed = alarmed || a["name"] == "error";
    EXPECT_TRUE(alarmed);
    inst.answer(box, "ok");
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(ended.get().exitCode, 255);
    EXPECT_FALSE(fs::exists(driveC(d) / "VELMAR" / "HELP" / "INSTALLP.HLP"));
    EXPECT_FALSE(fs::exists(driveC(d) / "VELMAR" / "APPS" / "ZORVANK.EXE"));
  }
}

TEST(InstallStartUp, ASecondCopySays4030AndTheFirstKeepsItsHelp) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.mainWindow(), 0u);
  fs::path help = driveC(d) / "VELMAR" / "HELP" / "INSTALLP.HLP";
  ASSERT_TRUE(fs::exists(help));

  auto second = std::async(std::launch::async, [&] {
    return d.velmar({"run", "--exit-code", "--cwd", "A:\\", "A:\\INSTALL.EXE"});
  });
  json box;
  ASSERT_TRUE(d.waitUntil([&] {
    for (const auto& b : d.velmar({"msgbox"}).json())
      if (b["pid"] != inst.pid()) box = b;
    return !box.is_null();
  }));
  EXPECT_EQ(box["text"], "Initialization error. The installation program is already in use.");
  inst.answer(box, "ok");
  ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(second.get().exitCode, 255);
  EXPECT_TRUE(fs::exists(help)) << "the second copy took the first one's help file";

  // The first copy's own end removes it.
  ASSERT_NE(inst.waitOptions(), 0u);
  d.velmar({"key", "escape"});
  ASSERT_TRUE(d.waitUntil([&] { return inst.optionsDialog() == 0; }));
  ASSERT_EQ(d.velmar({"menu", std::to_string(inst.mainWindow()), std::to_string(0x8004)}).exitCode, 0);  // Close
  EXPECT_TRUE(d.waitUntil([&] { return inst.ended(); }));
  EXPECT_TRUE(d.waitUntil([&] { return !fs::exists(help); }));
}

// A help file that cannot be copied: 4016 names where it should have gone,
// and the installer runs on without help; what was there stays.
TEST(InstallStartUp, WithoutItsHelpFileTheInstallerRunsOnWithoutHelp) {
  Desktop d;
  fs::path help = driveC(d) / "VELMAR" / "HELP" / "INSTALLP.HLP";
  std::ofstream(help) << "someone else's file";
  fs::permissions(help, fs::perms::owner_read | fs::perms::group_read);
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  json box = inst.waitBox(inst.pid());
  ASSERT_FALSE(box.is_null());
  EXPECT_NE(box["text"].get<std::string>().find("Unable to copy the help file to the <C:\\VELMAR\\HELP\\INSTALLP.HLP> path"),
            std::string::npos)
      << box.dump();
  inst.answer(box, "ok");
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmOptions();
  box = inst.waitBox(inst.pid());
  ASSERT_FALSE(box.is_null());
  EXPECT_EQ(box["id"], 0);  // no help: no Help button, window id 0
  std::vector<std::string> buttons;
  for (const auto& b : box["buttons"]) buttons.push_back(b["name"]);
  EXPECT_EQ(buttons, (std::vector<std::string>{"yes", "no"}));
  inst.answer(box, "no");
  d.velmar({"activate", std::to_string(inst.optionsDialog())});
  d.velmar({"key", "escape"});
  ASSERT_TRUE(d.waitUntil([&] { return inst.optionsDialog() == 0; }));
  ASSERT_EQ(d.velmar({"menu", std::to_string(inst.mainWindow()), std::to_string(0x8004)}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return inst.ended(); }));
  EXPECT_EQ(slurp(help), "someone else's file");
}

// A README that cannot be read: 4044 names the file it tried and gives the
// system's code (a file that must exist and does not fails to open; a link
// that leaves the diskette is refused), then the installer goes on to its
// options.
TEST(InstallStartUp, AReadmeThatCannotBeReadIsNamedAndTheInstallerGoesOn) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    int rc;
  } cases[] = {
      {"missing", [](const fs::path& readme) { fs::remove(readme); }, 110},  // ERROR_OPEN_FAILED
      {"a link off the diskette", [](const fs::path& readme) {
         fs::remove(readme);
         fs::create_symlink("/etc/hostname", readme);
       }, 5},  // ERROR_ACCESS_DENIED
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Desktop d;
    Installer inst(d);
    fs::path disk = copyDiskette(d, "DISK1");
    c.spoil(disk / "README.ZRV");
    inst.insert(disk);
    inst.start();
    json box = inst.waitBox(4044, inst.pid());
    EXPECT_EQ(box["text"], "There was an unexpected error while accessing the file <A:\\README.ZRV>, Velmar return code = " +
                               std::to_string(c.rc) + ".");
    inst.answer(box, "ok");
    EXPECT_NE(inst.waitOptions(), 0u);
  }
}

// ---- The options dialog ------------------------------------------------------------

TEST(InstallOptions, AnExistingTargetAsksAndNoKeepsTheDialog) {
  Desktop d;
  Installer inst(d);
  ASSERT_TRUE(fs::is_directory(driveC(d) / "VELMAR" / "APPS"));  // as on every fresh machine
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmOptions();
  json box = inst.waitBox(4025, inst.pid());
  EXPECT_NE(box["text"].get<std::string>().find("<C:\\VELMAR\\APPS>"), std::string::npos);
  EXPECT_EQ(box["icon"], "query");
  inst.answer(box, "no");
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"msgbox"}).json().empty(); }));
  EXPECT_NE(inst.optionsDialog(), 0u);
  EXPECT_EQ(inst.window("Zorvank/2 Install Status"), 0u);
  // While the dialog is open, Install and Close are off.
  EXPECT_TRUE(inst.menuItem(kInstall)["disabled"].get<bool>());
}

TEST(InstallOptions, ASmallDriveShowsBothNumbers) {
  Desktop d;
  {
    std::ofstream settings(d.prefix() / "settings.ini", std::ios::app);
    settings << "\n[drive D]\npath = drives/d\nremovable = no\nsize = 1M\n";
  }
  fs::create_directories(d.prefix() / "drives" / "d");
  // 900 000 bytes taken leave less than the product needs.
  std::ofstream(d.prefix() / "drives" / "d" / "FILLER.DAT", std::ios::binary) << std::string(900000, 'x');
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  d.velmar({"activate", std::to_string(inst.optionsDialog())});
  d.velmar({"key", "down"});  // the drive list: C, then D
  inst.confirmOptions();
  json box = inst.waitBox(4023, inst.pid());
  // What the script says the selected files need.
  const std::string ini = scriptOnC(d, disketteSet() / "DISK1" / "INSTALL.INI");
  std::string list = prfText(d, ini, "PRODUCT", "NAME");
  long long required = 0;
  int files = std::stoi(prfText(d, ini, list, "FILES"));
  for (int i = 1; i <= files; ++i) required += std::stoll(prfText(d, ini, list, "SZE" + std::to_string(i)));
  long long available = 1048576 - 900000;
  std::string text = box["text"];
  EXPECT_NE(text.find("drive D is "), std::string::npos) << text;
  EXPECT_NE(text.find("required space is " + std::to_string(required) + "."), std::string::npos) << text;
  // The drive's size from the settings, less what it holds (rounded to its units).
  long long shown = std::stoll(text.substr(text.find("drive D is ") + 11));
  EXPECT_LE(shown, available);
  EXPECT_GT(shown, available - 8192);
  inst.answer(box, "no");
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"msgbox"}).json().empty(); }));
  EXPECT_NE(inst.optionsDialog(), 0u);
}

// A directory name that is no plain folder name is refused before
// anything is made; the dialog stays.
TEST(InstallOptions, ADirectoryThatIsNoPlainNameIsRefused) {
  for (const char* typed : {"..\\outside", "apps;x", "lpt1"}) {
    SCOPED_TRACE(typed);
    Desktop d;
    Installer inst(d);
    inst.insert(disketteSet() / "DISK1");
    inst.start();
    std::uint32_t options = inst.waitOptions();
    ASSERT_NE(options, 0u);
    typeDirectory(d, options, typed);
    inst.confirmOptions();
    json box = inst.waitBox(4019, inst.pid());
    // The directory as every 4019 shows it: no backslash at its end.
    const std::string shown = "Unable to create the target directory <C:\\" + std::string(typed) + ">, Velmar return code = ";
    EXPECT_EQ(box["text"].get<std::string>().rfind(shown, 0), 0u) << box.dump();
    inst.answer(box, "ok");
    ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"msgbox"}).json().empty(); }));
    EXPECT_NE(inst.optionsDialog(), 0u);
    EXPECT_FALSE(fs::exists(d.prefix() / "drives" / "outside"));
    EXPECT_FALSE(fs::exists(driveC(d) / "apps;x"));
  }
}

void clickChild(const Desktop& d, const Installer& inst, std::uint32_t dialog, std::uint32_t id) {
  json dlg, child = inst.childInfo(dialog, id);
  for (const auto& w : d.windows())
    if (w["hwnd"] == dialog) dlg = w;
  ASSERT_FALSE(child.is_null()) << id;
  int x = dlg["x"].get<int>() + child["x"].get<int>() + child["cx"].get<int>() / 2;
  int y = dlg["y"].get<int>() + child["y"].get<int>() + child["cy"].get<int>() / 2;
  ASSERT_EQ(d.velmar({"click", std::to_string(x), std::to_string(y)}).exitCode, 0);
}

// The last choice comes back; Reset restores what the dialog opened with,
// Default shows the defaults and writes nothing.
TEST(InstallOptions, TheLastChoiceResetAndDefault) {
  Desktop d;
  d.velmar({"prf", "user", "ZORVANK", "DIR", "--set", "C:\\ZORVANK"});
  d.velmar({"prf", "user", "ZORVANK", "OPTIONS", "--hex", "04000080"});  // Copy Files only
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  std::uint32_t options = inst.waitOptions();
  ASSERT_NE(options, 0u);
  std::uint32_t entry = inst.child(options, 3062);
  auto shows = [&](const std::string& text) {
    return d.waitUntil([&] { return d.velmar({"draws", std::to_string(entry)}).out.find("\"" + text + "\"") !=
                                    std::string::npos; });
  };
  EXPECT_TRUE(shows("ZORVANK"));
  typeDirectory(d, options, "other");
  EXPECT_TRUE(shows("other"));
  clickChild(d, inst, options, 2500);  // Reset
  EXPECT_TRUE(shows("ZORVANK"));
  clickChild(d, inst, options, 2502);  // Default
  EXPECT_TRUE(shows("VELMAR\\\\APPS"));
  EXPECT_EQ(d.velmar({"prf", "user", "ZORVANK", "DIR"}).json()["text"], "C:\\ZORVANK");
}

// A read-only VELMAR.INI is not written, for root too: each write asks with
// 4009, Retry tries it again, Cancel goes on without it, and the
// installation runs; the profile keeps what it had.
TEST(InstallOptions, AReadOnlyUserProfileAsks4009AndTheInstallationGoesOn) {
  Desktop d;
  d.velmar({"prf", "user", "ZORVANK", "DIR", "--set", "C:\\VELMAR\\APPS"});
  const fs::path ini = driveC(d) / "VELMAR" / "VELMAR.INI";
  ASSERT_TRUE(fs::exists(ini));
  fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = slurp(ini);
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmIntoVelmarApps();
  // The next 4009 box: another than the one just answered.
  auto next = [&](const json& answered) {
    json box;
    d.waitUntil([&] {
      box = inst.waitBox(inst.pid());
      return !box.is_null() && box["id"] == 4009 && (answered.is_null() || box["hwnd"] != answered["hwnd"]);
    });
    return box;
  };
  json box = next(json());
  EXPECT_EQ(box["text"], "Unable to write information to the VELMAR.INI file.");
  inst.answer(box, "retry");
  box = next(box);  // the same write, tried again
  inst.answer(box, "cancel");
  box = next(box);  // the directory's
  inst.answer(box, "cancel");
  EXPECT_NE(inst.waitWindow("Zorvank/2 Install Status"), 0u);
  EXPECT_EQ(slurp(ini), before);
  EXPECT_EQ(d.velmar({"prf", "user", "ZORVANK", "OPTIONS"}).exitCode, 1);  // never written
}

// ---- The installation -----------------------------------------------------------

// Files of the build that the distribution installs, with where they go.
struct Installed {
  const char* original;  // in the build's bin folder, or dist/
  const char* where;     // below drive C:
};
const Installed kInstalled[] = {
    {"ZORVANK.EXE", "VELMAR/APPS/ZORVANK.EXE"},
    {"ZORVHOOK.DLL", "VELMAR/APPS/DLL/ZORVHOOK.DLL"},
    {"ZORVANK.HLP", "VELMAR/HELP/ZORVANK.HLP"},
};

TEST(Installation, FromTwoDiskettesIntoVelmarAppsWithBothOptions) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmIntoVelmarApps();

  // Diskette 2 is asked for, once its files are due.
  json box = inst.waitBox(4031, inst.pid());
  EXPECT_EQ(box["text"], "Please insert diskette 2.  Select OK when ready.");
  std::uint32_t status = inst.window("Zorvank/2 Install Status");
  ASSERT_NE(status, 0u);
  // While installing, neither Install nor the frame's Close can be chosen.
  EXPECT_TRUE(inst.menuItem(kInstall)["disabled"].get<bool>());
  EXPECT_TRUE(inst.menuItem(0x8004)["disabled"].get<bool>());
  EXPECT_NE(d.velmar({"menu", std::to_string(inst.mainWindow()), std::to_string(0x8004)}).exitCode, 0);

  // The bar shows what diskette 1 gave of the whole: width x done / total.
  const std::string ini = scriptOnC(d, disketteSet() / "DISK1" / "INSTALL.INI");
  std::string list = prfText(d, ini, "PRODUCT", "NAME");
  int files = std::stoi(prfText(d, ini, list, "FILES"));
  double total = 0, done = 0;
  for (int i = 1; i <= files; ++i) {
    double size = std::stod(prfText(d, ini, list, "SZE" + std::to_string(i)));
    total += size;
    if (prfText(d, ini, list, "DSK" + std::to_string(i)) == "1") done += size;
  }
  std::uint32_t bar = inst.child(status, kProgress);
  ASSERT_NE(bar, 0u);
  json drawing = d.velmar({"draws", std::to_string(bar)}).json();
  int cxBar = drawing["cx"];
  std::vector<json> boxes;
  for (const auto& op : drawing["ops"])
    if (op["op"] == "box") boxes.push_back(op);
  ASSERT_EQ(boxes.size(), 2u) << drawing.dump();
  EXPECT_EQ(boxes[0]["cx"], cxBar);  // the frame of the whole bar
  EXPECT_EQ(boxes[1]["cx"], static_cast<int>(std::trunc(cxBar * (done / total))));
  EXPECT_EQ(boxes[1]["color"], "#0001e0");

  inst.insert(disketteSet() / "DISK2");
  inst.answer(box, "ok");
  box = inst.waitBox(4032, inst.pid());
  EXPECT_EQ(box["text"], "Installation completed successfully.");
  drawing = d.velmar({"draws", std::to_string(bar)}).json();
  for (const auto& op : drawing["ops"])
    if (op["op"] == "box" && op["flags"] == 1) {
      EXPECT_EQ(op["cx"], cxBar);
    }
  inst.answer(box, "ok");

  // Every installed file equals the build's own, none is read-only.
  for (const auto& f : kInstalled) {
    fs::path installed = driveC(d) / f.where;
    ASSERT_TRUE(fs::exists(installed)) << f.where;
    EXPECT_TRUE(slurp(installed) == slurp(Desktop::binDir() / f.original)) << f.where;
    EXPECT_EQ(::access(installed.c_str(), W_OK), 0) << f.where;
  }
  for (const char* text : {"README.ZRV", "LICENSE.TXT"})
    EXPECT_TRUE(slurp(driveC(d) / "VELMAR/APPS" / text) == slurp(fs::path(DIST_DIR) / text)) << text;

  // The choice is remembered for the next installation.
  json dir = d.velmar({"prf", "user", "ZORVANK", "DIR"}).json();
  EXPECT_EQ(dir["text"], "C:\\VELMAR\\APPS");
  json options = d.velmar({"prf", "user", "ZORVANK", "OPTIONS"}).json();
  EXPECT_EQ(options["hex"], "84000080");

  // The product's folder with its four programs; the program starts the
  // installed ZORVANK.EXE.
  json objects = d.velmar({"objects"}).json();
  ASSERT_EQ(objects.size(), 5u) << objects.dump();
  EXPECT_EQ(objects[0]["title"], "Norvex Zorvank/2");
  EXPECT_EQ(objects[1]["EXENAME"], "C:\\VELMAR\\APPS\\ZORVANK.EXE");

  // "~Install..." is checked and may be chosen again.
  EXPECT_TRUE(d.waitUntil([&] {
    json item = inst.menuItem(kInstall);
    return item["checked"].get<bool>() && !item["disabled"].get<bool>();
  }));

  ASSERT_EQ(d.velmar({"open", "Zorvank/2"}).exitCode, 0);
  int zorvank = 0;
  ASSERT_TRUE(d.waitUntil([&] {
    for (const auto& w : d.windows()) {
      std::error_code ec;
      fs::path exe = fs::read_symlink("/proc/" + std::to_string(w["pid"].get<int>()) + "/exe", ec);
      if (!ec && exe == driveC(d) / "VELMAR/APPS/ZORVANK.EXE") zorvank = w["pid"];
    }
    return zorvank != 0;
  }));
  // Its library is the installed one, from the machine's module path.
  std::string maps = slurp("/proc/" + std::to_string(zorvank) + "/maps");
  EXPECT_NE(maps.find((driveC(d) / "VELMAR/APPS/DLL/ZORVHOOK.DLL").string()), std::string::npos);
  EXPECT_EQ(maps.find((Desktop::binDir() / "ZORVHOOK.DLL").string()), std::string::npos);
}

// A directory with a blank in its name: UNPACK.EXE gets it whole, and
// outside C:\VELMAR\APPS the help and the library go with the program.
TEST(Installation, IntoADirectoryWithABlank) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  std::uint32_t options = inst.waitOptions();
  ASSERT_NE(options, 0u);
  typeDirectory(d, options, "my apps\\zorvank");
  inst.confirmOptions();
  json box = inst.waitBox(4031, inst.pid());
  inst.insert(disketteSet() / "DISK2");
  inst.answer(box, "ok");
  inst.answer(inst.waitBox(4032, inst.pid()), "ok");
  fs::path target = driveC(d) / "my apps" / "zorvank";
  for (const char* name : {"ZORVANK.EXE", "ZORVHOOK.DLL", "ZORVANK.HLP"})
    EXPECT_TRUE(slurp(target / name) == slurp(Desktop::binDir() / name)) << name;
  EXPECT_EQ(d.velmar({"prf", "user", "ZORVANK", "DIR"}).json()["text"], "C:\\my apps\\zorvank");
  bool found = false;
  for (const auto& o : d.velmar({"objects"}).json())
    found = found || o["EXENAME"] == "C:\\my apps\\zorvank\\ZORVANK.EXE";
  EXPECT_TRUE(found);
}

// A diskette none of whose files are chosen is never asked for: here the
// files of diskette 2 need option bit 0x08, which a confirmed choice never
// holds.
TEST(Installation, ADisketteWithNoChosenFileIsNotAskedFor) {
  Desktop d;
  Installer inst(d);
  fs::path disk = copyDiskette(d, "DISK1");
  inst.insert(disk);
  const std::string ini = "A:\\INSTALL.INI";
  std::string list = prfText(d, ini, "PRODUCT", "NAME");
  int files = std::stoi(prfText(d, ini, list, "FILES"));
  std::vector<std::string> skipped;
  for (int i = 1; i <= files; ++i) {
    if (prfText(d, ini, list, "DSK" + std::to_string(i)) != "2") continue;
    d.velmar({"prf", ini, list, "MAP" + std::to_string(i), "--set", "0x8"});
    skipped.push_back(prfText(d, ini, list, "SRC" + std::to_string(i)));
  }
  ASSERT_FALSE(skipped.empty());
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmIntoVelmarApps();
  json box = inst.waitBox(inst.pid());
  ASSERT_FALSE(box.is_null());
  EXPECT_EQ(box["id"], 4032) << box.dump();
  inst.answer(box, "ok");
  EXPECT_FALSE(fs::exists(driveC(d) / "VELMAR/APPS/DLL/ZORVHOOK.DLL"));
  EXPECT_TRUE(fs::exists(driveC(d) / "VELMAR/APPS/ZORVANK.EXE"));
}

// The obsolete ZORVANK.DOC of an earlier version is erased first; one that
// cannot be erased is asked about, and Retry tries again.
TEST(Installation, TheObsoleteFileIsErasedAndAFailedEraseAsks) {
  Desktop d;
  Installer inst(d);
  fs::path doc = driveC(d) / "VELMAR" / "APPS" / "ZORVANK.DOC";
  std::ofstream(doc) << "the old documentation";
  fs::permissions(doc, fs::perms::owner_read | fs::perms::group_read);  // read-only
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmIntoVelmarApps();
  json box = inst.waitBox(4050, inst.pid());
  EXPECT_NE(box["text"].get<std::string>().find("File <C:\\VELMAR\\APPS\\ZORVANK.DOC> was not erased"),
            std::string::npos)
      << box.dump();
  fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
  inst.answer(box, "retry");
  inst.answer(inst.waitBox(4031, inst.pid()), "cancel");
  inst.answer(inst.waitBox(4046, inst.pid()), "ok");
  EXPECT_FALSE(fs::exists(doc));
}

// A file that cannot be replaced (here a read-only ZORVANK.EXE of an earlier
// installation) is not replaced: 4053 names its packed file, and once the
// file is free Retry copies it.
TEST(Installation, AFileThatCannotBeReplacedSays4053AndRetryCopiesItOnceFree) {
  Desktop d;
  const fs::path old = driveC(d) / "VELMAR/APPS/ZORVANK.EXE";
  std::ofstream(old) << "an earlier version";
  fs::permissions(old, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmIntoVelmarApps();
  json box = inst.waitBox(4053, inst.pid());
  EXPECT_EQ(box["text"], "File <A:\\ZORVANK.EX_> was not copied, probably because the file is in use. Select HELP for "
                         "hints on solving this problem. UNPACK.EXE return code = 2.  Do you want to retry the operation?");
  EXPECT_EQ(slurp(old), "an earlier version");
  fs::permissions(old, fs::perms::owner_write, fs::perm_options::add);
  inst.answer(box, "retry");
  inst.answer(inst.waitBox(4031, inst.pid()), "cancel");  // diskette 2
  inst.answer(inst.waitBox(4046, inst.pid()), "ok");
  EXPECT_EQ(slurp(old), slurp(Desktop::binDir() / "ZORVANK.EXE"));
}

// A file that does not fit on the target drive is not written: 4053, and
// the drive holds no more than its size, with no temporary file left.
TEST(Installation, AFileThatDoesNotFitOnTheDriveSays4053AndIsNotWritten) {
  Desktop d;
  {
    std::ofstream settings(d.prefix() / "settings.ini", std::ios::app);
    settings << "\n[drive D]\npath = drives/d\nremovable = no\nsize = 1M\n";
  }
  const fs::path driveD = d.prefix() / "drives" / "d";
  fs::create_directories(driveD);
  std::ofstream(driveD / "FILLER.DAT", std::ios::binary) << std::string(1040000, 'x');  // 8 KiB left
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  d.velmar({"activate", std::to_string(inst.optionsDialog())});
  d.velmar({"key", "down"});  // the drive list: C, then D
  inst.confirmOptions();
  inst.answer(inst.waitBox(4023, inst.pid()), "yes");  // too little room: go on all the same
  json box = inst.waitBox(4053, inst.pid());
  EXPECT_NE(box["text"].get<std::string>().find("UNPACK.EXE return code = 2."), std::string::npos) << box.dump();
  inst.answer(box, "cancel");
  inst.answer(inst.waitBox(4046, inst.pid()), "ok");
  std::uintmax_t held = 0;
  for (const auto& e : fs::recursive_directory_iterator(driveD)) {
    EXPECT_EQ(e.path().filename().string().rfind(".UNPACK.", 0), std::string::npos) << e.path();
    if (e.is_regular_file()) held += e.file_size();
  }
  EXPECT_LE(held, 1048576u);
}

TEST(Installation, CancelAtTheDisketteSaysStoppedAndInstallIsOfferedAgain) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmIntoVelmarApps();
  json box = inst.waitBox(4031, inst.pid());
  inst.answer(box, "cancel");
  box = inst.waitBox(4046, inst.pid());
  EXPECT_EQ(box["text"], "Installation stopped by user.");
  inst.answer(box, "ok");
  EXPECT_TRUE(d.waitUntil([&] {
    json item = inst.menuItem(kInstall);
    return !item["disabled"].get<bool>() && !item["checked"].get<bool>();
  }));
  EXPECT_EQ(inst.window("Zorvank/2 Install Status"), 0u);
  // Nothing of diskette 2 came.
  EXPECT_FALSE(fs::exists(driveC(d) / "VELMAR/APPS/DLL/ZORVHOOK.DLL"));
}

// UNPACK.EXE's failures, each asked as Retry or Cancel; Retry runs it again
// for the same file, and the installation goes on.
TEST(Installation, UnpackFailuresAskAndRetryRunsTheSameFileAgain) {
  Desktop d;
  Installer inst(d);
  fs::path test = d.prefix() / "run" / "UNPACK.TST";
  std::ofstream(test) << "1 1\n";
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  inst.confirmIntoVelmarApps();
  const struct {
    int message;
    int next;  // the code the next run ends with
  } steps[] = {{4052, 2}, {4053, 3}, {4048, 0}};
  std::string firstSource;
  for (const auto& s : steps) {
    json box = inst.waitBox(s.message, inst.pid());
    std::string text = box["text"];
    // 4048 names no file.
    if (text.find('<') != std::string::npos) {
      std::string source = text.substr(text.find('<') + 1, text.find('>') - text.find('<') - 1);
      if (firstSource.empty()) firstSource = source;
      EXPECT_EQ(source, firstSource) << "Retry is for the same file";
    }
    if (s.next) std::ofstream(test) << s.next << " 1\n";
    inst.answer(box, "retry");
  }
  json box = inst.waitBox(4031, inst.pid());
  inst.answer(box, "cancel");
  inst.answer(inst.waitBox(4046, inst.pid()), "ok");
}

// While run/UNPACK.HLD exists, UNPACK.EXE waits before it writes its file:
// the installation is in the middle of a file. Its pid is in UNPACK.RUN.
class HeldUnpack {
 public:
  explicit HeldUnpack(const Desktop& d) : d_(d) { std::ofstream(hold()) << "hold\n"; }
  ~HeldUnpack() { release(); }
  int waitRunning() const {
    int pid = 0;
    d_.waitUntil([&] {
      std::ifstream in(d_.prefix() / "run" / "UNPACK.RUN");
      return static_cast<bool>(in >> pid) && pid > 0;
    });
    return pid;
  }
  void release() const {
    std::error_code ec;
    fs::remove(hold(), ec);
  }

 private:
  fs::path hold() const { return d_.prefix() / "run" / "UNPACK.HLD"; }
  const Desktop& d_;
};

bool processGone(int pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(in, s);
  auto close = s.rfind(')');
  return close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'Z';
}

TEST(Installation, StopWhileAFileIsCopiedFinishesThatFileThenSaysStopped) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  HeldUnpack held(d);
  inst.confirmIntoVelmarApps();
  ASSERT_NE(held.waitRunning(), 0);
  std::uint32_t status = inst.waitWindow("Zorvank/2 Install Status");
  ASSERT_NE(status, 0u);
  // Esc neither closes nor stops.
  d.velmar({"activate", std::to_string(status)});
  d.velmar({"key", "escape"});
  EXPECT_NE(inst.window("Zorvank/2 Install Status"), 0u);
  // A click on Stop installation.
  json dlg, stop = inst.childInfo(status, 2505);
  for (const auto& w : d.windows())
    if (w["hwnd"] == status) dlg = w;
  ASSERT_FALSE(stop.is_null());
  int x = dlg["x"].get<int>() + stop["x"].get<int>() + stop["cx"].get<int>() / 2;
  int y = dlg["y"].get<int>() + stop["y"].get<int>() + stop["cy"].get<int>() / 2;
  ASSERT_EQ(d.velmar({"click", std::to_string(x), std::to_string(y)}).exitCode, 0);
  // Stop hides the dialog; Show status can bring it back.
  EXPECT_TRUE(d.waitUntil([&] { return inst.window("Zorvank/2 Install Status") == 0; }));
  EXPECT_TRUE(d.waitUntil([&] { return !inst.menuItem(2359)["disabled"].get<bool>(); }));
  ASSERT_EQ(d.velmar({"menu", std::to_string(inst.mainWindow()), "2359"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return inst.window("Zorvank/2 Install Status") != 0; }));
  EXPECT_TRUE(inst.menuItem(2359)["disabled"].get<bool>());
  held.release();
  json box = inst.waitBox(4046, inst.pid());
  EXPECT_EQ(box["text"], "Installation stopped by user.");
  // The file under way was finished, whole; none after it was begun.
  fs::path first = driveC(d) / "VELMAR/APPS/ZORVANK.EXE";
  ASSERT_TRUE(fs::exists(first));
  EXPECT_TRUE(slurp(first) == slurp(Desktop::binDir() / "ZORVANK.EXE"));
  EXPECT_FALSE(fs::exists(driveC(d) / "VELMAR/HELP/ZORVANK.HLP"));
  inst.answer(box, "ok");
}

TEST(Installation, UnpackEndedFromOutsideAsksAndRetryCopiesTheFile) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  HeldUnpack held(d);
  inst.confirmIntoVelmarApps();
  int unpack = held.waitRunning();
  ASSERT_GT(unpack, 0);
  ::kill(unpack, SIGKILL);
  json box = inst.waitBox(4047, inst.pid());
  EXPECT_NE(box["text"].get<std::string>().find("System terminated UNPACK.EXE abnormally"), std::string::npos);
  held.release();
  inst.answer(box, "retry");
  inst.answer(inst.waitBox(4031, inst.pid()), "cancel");
  inst.answer(inst.waitBox(4046, inst.pid()), "ok");
  EXPECT_TRUE(slurp(driveC(d) / "VELMAR/APPS/ZORVANK.EXE") == slurp(Desktop::binDir() / "ZORVANK.EXE"));
}

// Ended by a signal its exit list sees (SIGTERM) or by one nothing sees
// (kill -9): either way no UNPACK.EXE outlives the installer.
void EndTheInstallerWhileItsUnpackRuns(int sig) {
  Desktop d;
  Installer inst(d);
  inst.insert(disketteSet() / "DISK1");
  inst.start();
  ASSERT_NE(inst.waitOptions(), 0u);
  HeldUnpack held(d);
  inst.confirmIntoVelmarApps();
  int unpack = held.waitRunning();
  ASSERT_GT(unpack, 0);
  ::kill(inst.pid(), sig);
  EXPECT_TRUE(d.waitUntil([&] { return inst.ended(); }));
  EXPECT_TRUE(d.waitUntil([&] { return processGone(unpack); })) << "UNPACK.EXE outlived the installer";
  // Nothing half-written was left under the file's own name.
  EXPECT_FALSE(fs::exists(driveC(d) / "VELMAR/APPS/ZORVANK.EXE"));
}

TEST(Installation, EndingTheInstallerEndsItsUnpack) { EndTheInstallerWhileItsUnpackRuns(SIGTERM); }
TEST(Installation, KillingTheInstallerEndsItsUnpack) { EndTheInstallerWhileItsUnpackRuns(SIGKILL); }

}  // namespace
