// Dialogs and their standard controls as a user meets them: DLGTEST.EXE's
// dialog with one of every control, driven with `velmar key`, `velmar
// control`, `velmar press` and `velmar click`, watched through `velmar
// controls`, `velmar notifications` and screenshots.
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "draw/Png.h"
#include "velmar.h"

using nlohmann::json;
using scenario::Desktop;

namespace {

// Control ids of DLGTEST.EXE's dialog (its DLGTEST.H).
constexpr int kRed = 220, kGreen = 221, kBlue = 222, kSmall = 230, kLarge = 231;
constexpr int kWrap = 210, kSound = 211, kApply = 201, kHelpButton = 204, kDisabled = 205;
constexpr int kName = 241, kKeys = 250, kSession = 260, kAction = 261;

struct Notice {
  std::string message;
  int id;
  int code;
  bool operator==(const Notice&) const = default;
};

void PrintTo(const Notice& n, std::ostream* os) { *os << n.message << " " << n.id << " " << n.code; }

class Dialogs : public ::testing::Test {
 protected:
  Desktop d_;
  std::uint32_t frame_ = 0;
  std::uint32_t dialog_ = 0;

  // Starts DLGTEST.EXE with its letters and waits for its dialog.
  void open(const std::string& letters = "a") {
    d_.runProgram("DLGTEST.EXE", {letters});
    ASSERT_TRUE(d_.waitUntil([&] { return (frame_ = d_.hwndOf("Dialog test")) != 0; }));
    ASSERT_TRUE(d_.waitUntil([&] {
      auto list = d_.velmar({"dialogs"}).json();
      if (list.empty()) return false;
      dialog_ = list[0]["hwnd"];
      return true;
    }));
    // The dialog is up once its default button has the focus it starts with.
    ASSERT_TRUE(d_.waitUntil([&] { return focusId() == kRed; }));
  }
  json controls() const { return d_.velmar({"controls", std::to_string(dialog_)}).json(); }
  std::optional<json> control(int id) const {
    for (const auto& c : controls())
      if (c["id"] == id) return c;
    return std::nullopt;
  }
  int focusId() const {
    for (const auto& c : controls())
      if (c["focus"].get<bool>()) return c["id"];
    return -1;
  }
  int defaultId() const {
    for (const auto& c : controls())
      if (c["default"].get<bool>()) return c["id"];
    return -1;
  }
  bool checked(int id) const { return control(id).value_or(json::object()).value("checked", false); }
  std::vector<Notice> notices(std::uint32_t hwnd) const {
    std::vector<Notice> out;
    auto r = d_.velmar({"notifications", std::to_string(hwnd)});
    if (r.exitCode == 0)
      for (const auto& n : r.json()) out.push_back({n["message"], n["id"], n["code"]});
    return out;
  }
  std::vector<Notice> notices() const { return notices(dialog_); }
  bool dialogOpen() const { return !d_.velmar({"dialogs"}).json().empty(); }
  // The centre of a control on the screen (origin lower left).
  std::pair<int, int> centre(int id) const {
    auto w = d_.velmar({"windows"}).json();
    for (const auto& f : w)
      if (f["hwnd"] == dialog_) {
        auto r = (*control(id))["rect"];
        return {f["x"].get<int>() + r["x"].get<int>() + r["cx"].get<int>() / 2,
                f["y"].get<int>() + r["y"].get<int>() + r["cy"].get<int>() / 2};
      }
    return {0, 0};
  }
  scenario::CommandResult key(const std::vector<std::string>& combos) const {
    std::vector<std::string> args{"key"};
    args.insert(args.end(), combos.begin(), combos.end());
    return d_.velmar(args);
  }
};

}  // namespace

TEST_F(Dialogs, TheKeyboardMovesOverTabStopsAndWithinGroups) {
  open();
  struct Case {
    std::vector<std::string> keys;
    int focus;  // where the focus is afterwards
  };
  // From the checked radio button of the first group, in order.
  const Case cases[] = {
      {{"tab"}, kSmall},             // the next group's checked button
      {{"down-enh"}, kLarge},        // the cursor keys stay within the group
      {{"down-enh"}, kSmall},        // and go round it
      {{"tab"}, kWrap},
      {{"tab"}, kSound},
      {{"shift-tab"}, kWrap},        // Backtab goes back
      {{"shift-tab"}, kSmall},
      {{"shift-tab"}, kRed},
      {{"shift-tab"}, kHelpButton},  // and round the dialog, past the disabled button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys[0] + " to " + std::to_string(c.focus));
    ASSERT_EQ(key(c.keys).exitCode, 0);
    EXPECT_TRUE(d_.waitUntil([&] { return focusId() == c.focus; })) << focusId();
  }
}

// Another program's window put into the dialog is one of its tab stops,
// after the dialog's own; once it has gone, the keyboard passes over its
// place again.
TEST_F(Dialogs, AnotherProgramsControlTakesItsTurnInTheTabOrder) {
  constexpr int kTheirs = 299;
  open();
  int pid = d_.runProgram("PROBE.EXE", {"child", std::to_string(dialog_), std::to_string(kTheirs), "Theirs"});
  auto theirs = [&]() -> std::uint32_t {
    for (const auto& w : d_.velmar({"windows", std::to_string(dialog_)}).json())
      if (w["id"] == kTheirs) return w["hwnd"];
    return 0;
  };
  std::uint32_t child = 0;
  ASSERT_TRUE(d_.waitUntil([&] { return (child = theirs()) != 0; }));
  ASSERT_EQ(key({"shift-tab"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return WinQueryFocus(HWND_DESKTOP) == child; })) << focusId();
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(d_.waitUntil([&] { return theirs() == 0; }));
  ASSERT_EQ(d_.velmar({"control", std::to_string(dialog_), std::to_string(kRed), "focus"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return focusId() == kRed; }));
  ASSERT_EQ(key({"shift-tab"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return focusId() == kHelpButton; })) << focusId();
}

TEST_F(Dialogs, OneRadioButtonIsCheckedPerGroup) {
  open();
  EXPECT_TRUE(checked(kRed));
  EXPECT_TRUE(checked(kSmall));
  ASSERT_EQ(d_.velmar({"control", std::to_string(dialog_), std::to_string(kBlue), "check"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return checked(kBlue); }));
  EXPECT_FALSE(checked(kRed));
  EXPECT_FALSE(checked(kGreen));
  EXPECT_TRUE(checked(kSmall)) << "the other group keeps its choice";
  // The window list reads the same state off the control.
  for (const auto& w : d_.velmar({"windows", std::to_string(dialog_)}).json())
    if (w["id"] == kBlue || w["id"] == kRed) {
      EXPECT_EQ(w["control"]["checked"], w["id"] == kBlue) << w.dump();
    }
  // The cursor keys choose as they go.
  ASSERT_EQ(key({"up-enh"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return checked(kGreen); }));
  EXPECT_FALSE(checked(kBlue));
  EXPECT_EQ(notices(), (std::vector<Notice>{{"control", kBlue, BN_CLICKED}, {"control", kGreen, BN_CLICKED}}));
  // A radio button is not unchecked on its own.
  EXPECT_EQ(d_.velmar({"control", std::to_string(dialog_), std::to_string(kGreen), "uncheck"}).exitCode, 1);
}

TEST_F(Dialogs, MnemonicsWithAndWithoutAltAndTheDefaultButton) {
  open();
  // Alt+letter and the letter alone click the control that shows it.
  ASSERT_EQ(key({"alt-w"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return checked(kWrap); }));
  ASSERT_EQ(d_.velmar({"type", "o"}).exitCode, 0);  // S~ound, typed as a character
  ASSERT_TRUE(d_.waitUntil([&] { return checked(kSound); }));
  ASSERT_EQ(key({"alt-a"}).exitCode, 0);  // ~Apply
  ASSERT_TRUE(d_.waitUntil([&] { return notices().size() == 3; }));
  EXPECT_EQ(notices().back(), (Notice{"command", kApply, CMDSRC_PUSHBUTTON}));
  EXPECT_TRUE(dialogOpen()) << "Apply keeps the dialog open";
  // A label's mnemonic gives the focus to the control after it (the entry
  // field when it is there); a disabled button's does nothing.
  ASSERT_EQ(key({"alt-d"}).exitCode, 0);
  EXPECT_EQ(notices().size(), 3u);

  // The template's default button is OK; the default moves with the focus
  // among the push buttons and comes back when the focus leaves them.
  EXPECT_EQ(defaultId(), DID_OK);
  ASSERT_EQ(d_.velmar({"control", std::to_string(dialog_), "2", "focus"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return defaultId() == DID_CANCEL; }));
  ASSERT_EQ(key({"shift-tab"}).exitCode, 0);  // back to the last check box
  ASSERT_TRUE(d_.waitUntil([&] { return defaultId() == DID_OK; }));
  // Enter presses the default button, which ends the dialog with its id.
  ASSERT_EQ(key({"enter"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return !dialogOpen(); }));
  EXPECT_EQ(notices().back(), (Notice{"command", DID_OK, CMDSRC_PUSHBUTTON}));
}

TEST_F(Dialogs, ListsEntryFieldsAndCombosTellTheirOwnerWhatTheKeyboardDid) {
  open();
  std::string dlg = std::to_string(dialog_);
  auto count = [&](int id, int code) {
    int n = 0;
    for (const Notice& x : notices()) n += x.message == "control" && x.id == id && x.code == code;
    return n;
  };
  // The last of the 441 keys, reached with Home and Down: each step selects
  // and tells LN_SELECT at once; the list scrolls to show it.
  ASSERT_EQ(d_.velmar({"control", dlg, std::to_string(kKeys), "select", "440"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return control(kKeys)->value("selection", -1) == 440; }));
  EXPECT_EQ(count(kKeys, LN_SELECT), 441);
  EXPECT_GT(control(kKeys)->value("topItem", 0), 400);
  EXPECT_EQ(d_.velmar({"control", dlg, std::to_string(kKeys), "select", "100000"}).exitCode, 1) << "no such item";
  EXPECT_EQ(d_.velmar({"control", dlg, std::to_string(kKeys), "select", "-5"}).exitCode, 2) << "no item number";
  EXPECT_EQ(control(kKeys)->value("selection", -1), 440);
  // Typing into the drop-down combo box tells CBN_EFCHANGE for each change.
  ASSERT_EQ(d_.velmar({"control", dlg, std::to_string(kSession), "set-text", "MAIL"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return control(kSession)->value("text", "") == "MAIL"; }));
  EXPECT_EQ(count(kSession, CBN_EFCHANGE), 4);
  // The drop-down list takes its text from its items only.
  ASSERT_EQ(d_.velmar({"control", dlg, std::to_string(kAction), "select-text", "Lockup System"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return control(kAction)->value("text", "") == "Lockup System"; }));
  EXPECT_EQ(d_.velmar({"control", dlg, std::to_string(kAction), "select-text", "Reboot"}).exitCode, 1);
  // The entry field keeps to its limit of 12 and says when it was overrun;
  // Alt and its label's letter bring the focus back to it.
  ASSERT_EQ(d_.velmar({"control", dlg, std::to_string(kName), "set-text", "abcdefghijklmnop"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return control(kName)->value("text", "") == "abcdefghijkl"; }));
  EXPECT_EQ(control(kName)->value("textLimit", 0), 12);
  EXPECT_EQ(count(kName, EN_OVERRUN), 4);
  ASSERT_EQ(key({"tab"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return focusId() != kName; }));
  ASSERT_EQ(key({"alt-n"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return focusId() == kName; }));
  EXPECT_TRUE(dialogOpen());
}

TEST_F(Dialogs, EscCancelsAndTheOwnerComesBack) {
  open();
  auto owner = d_.windowTitled("Dialog test");
  ASSERT_TRUE(owner);
  ASSERT_EQ(key({"esc"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return !dialogOpen(); }));
  EXPECT_EQ(notices(), (std::vector<Notice>{{"command", DID_CANCEL, CMDSRC_OTHER}}));
  EXPECT_TRUE(d_.waitUntil([&] { return (*d_.windowTitled("Dialog test"))["active"].get<bool>(); }));
}

TEST_F(Dialogs, ADisabledButtonIgnoresClicksAndHelpAsksForHelp) {
  open();
  auto [x, y] = centre(kDisabled);
  ASSERT_EQ(d_.velmar({"click", std::to_string(x), std::to_string(y)}).exitCode, 0);
  EXPECT_EQ(d_.velmar({"control", std::to_string(dialog_), std::to_string(kDisabled), "press"}).exitCode, 1);
  ASSERT_EQ(d_.velmar({"control", std::to_string(dialog_), std::to_string(kHelpButton), "press"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return !notices().empty(); }));
  // The click on the disabled button gave nothing; Help sends WM_HELP.
  EXPECT_EQ(notices(), (std::vector<Notice>{{"help", kHelpButton, CMDSRC_PUSHBUTTON}}));
  EXPECT_TRUE(dialogOpen());
}

TEST_F(Dialogs, AButtonHeldWithTheMouseShowsPressedUntilReleasedOnIt) {
  open();
  auto [x, y] = centre(kApply);
  ASSERT_EQ(d_.velmar({"press", std::to_string(x), std::to_string(y)}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return control(kApply)->value("hilited", false); }));
  // Moved off while held, it lets go of its pressed look; back on, it is pressed again.
  ASSERT_EQ(d_.velmar({"move", std::to_string(x + 300), std::to_string(y + 200)}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return !control(kApply)->value("hilited", true); }));
  ASSERT_EQ(d_.velmar({"move", std::to_string(x), std::to_string(y)}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return control(kApply)->value("hilited", false); }));
  EXPECT_TRUE(notices().empty()) << "nothing happens before the release";
  ASSERT_EQ(d_.velmar({"release", std::to_string(x), std::to_string(y)}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return notices().size() == 1; }));
  EXPECT_EQ(notices()[0], (Notice{"command", kApply, CMDSRC_PUSHBUTTON}));
  EXPECT_FALSE(control(kApply)->value("hilited", true));
  // Released away from it, it is not clicked.
  ASSERT_EQ(d_.velmar({"press", std::to_string(x), std::to_string(y)}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"release", std::to_string(x + 300), std::to_string(y + 200)}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return !control(kApply)->value("hilited", true); }));
  EXPECT_EQ(notices().size(), 1u);
}

TEST_F(Dialogs, TheModalLoopKeepsThePostedMessagesOfTheThreadGoing) {
  open("ta");
  // The main window counts its timer's ticks while the dialog runs modally.
  std::size_t before = notices(frame_).size();
  EXPECT_TRUE(d_.waitUntil([&] { return notices(frame_).size() >= before + 5; }));
  // The owner takes no input meanwhile: activating it brings the dialog.
  ASSERT_EQ(d_.velmar({"activate", std::to_string(frame_)}).exitCode, 0);
  auto list = d_.velmar({"dialogs"}).json();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]["modal"].get<bool>());
  EXPECT_TRUE(list[0]["active"].get<bool>());
  EXPECT_EQ(list[0]["owner"], frame_);
  EXPECT_EQ(list[0]["template"], 100);
}

TEST_F(Dialogs, AModelessDialogLeavesItsOwnerUsable) {
  d_.runProgram("DLGTEST.EXE", {"m"});
  ASSERT_TRUE(d_.waitUntil([&] { return d_.velmar({"dialogs"}).json().size() == 1; }));
  auto dlg = d_.velmar({"dialogs"}).json()[0];
  EXPECT_FALSE(dlg["modal"].get<bool>());
  std::uint32_t frame = d_.hwndOf("Dialog test");
  ASSERT_EQ(d_.velmar({"activate", std::to_string(frame)}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return (*d_.windowTitled("Dialog test"))["active"].get<bool>(); }));
  // Its OK ends it, and its procedure destroys it.
  ASSERT_EQ(d_.velmar({"control", dlg["hwnd"].dump(), "1", "press"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return !d_.windowTitled("Every control"); }));
}

TEST_F(Dialogs, ControlCommandsRefuseWhatIsNoControlOrNotThere) {
  open();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  std::string dlg = std::to_string(dialog_);
  const Case cases[] = {
      {{"control", dlg, "999", "press"}, 1},                      // no such id
      {{"control", std::to_string(frame_), "32776", "press"}, 1},  // the frame's client: no control
      {{"control", dlg, std::to_string(kRed), "select", "5"}, 1},  // a button has no items
      {{"control", dlg, std::to_string(kRed), "wiggle"}, 2},
      {{"control", dlg, std::to_string(kRed)}, 2},
      {{"controls", "12345"}, 1},
      {{"notifications", "12345"}, 1},
      {{"type", "\x01"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    EXPECT_EQ(d_.velmar(c.args).exitCode, c.exitCode);
  }
  EXPECT_TRUE(dialogOpen()) << "nothing of it reached the dialog";
  EXPECT_TRUE(notices().empty());
}

TEST_F(Dialogs, ControlsDrawTheirStateLegibly) {
  open();
  ASSERT_EQ(d_.velmar({"control", std::to_string(dialog_), std::to_string(kWrap), "check"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return checked(kWrap); }));
  std::string file = (d_.prefix() / "dialog.png").string();
  // The drawing reaches the desktop unanswered: the shot waits for it.
  auto countIn = [&](const json& c, std::uint32_t colour) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto png = velmar::draw::decodePng(bytes);
    if (!png) return -1;
    auto w = d_.velmar({"windows"}).json();
    int fx = 0, fy = 0;
    for (const auto& f : w)
      if (f["hwnd"] == dialog_) fx = f["x"], fy = f["y"];
    int n = 0;
    auto r = c["rect"];
    for (int y = 0; y < r["cy"].get<int>(); ++y)
      for (int x = 0; x < r["cx"].get<int>(); ++x) {
        int sx = fx + r["x"].get<int>() + x, sy = fy + r["y"].get<int>() + y;
        n += png->at(sx, sy) == colour;
      }
    return n;
  };
  auto dark = [&](int id) { return countIn(*control(id), 0x303030); };
  auto greyText = [&](int id) { return countIn(*control(id), 0x8C8C8C); };
  ASSERT_TRUE(d_.waitUntil([&] {
    d_.velmar({"shot", file, "--no-pointer"});
    return dark(kWrap) > 0 && dark(kRed) > 0;
  }));
  // The checked box and radio show their marks in the ink colour; the
  // unchecked ones show it at most where their labels' edges blend to it.
  EXPECT_GT(dark(kWrap), 10 + dark(kSound));
  EXPECT_GT(dark(kRed), 10 + dark(kGreen));
  // The default button has its dark outline all round, the others none; the
  // disabled button's text is grey.
  EXPECT_GT(dark(DID_OK), 100 + dark(kApply));
  EXPECT_GT(greyText(kDisabled), 5 + greyText(kApply));
}
