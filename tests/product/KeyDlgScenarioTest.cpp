// The configuration dialogs as a user meets them: ZORVANK.EXE on a private
// desktop, "Keyboard Definitions" and "Defined Keys" opened from its menu
// (or by the first start), driven through `velmar control` with the mouse
// and keyboard, watched through `velmar controls`, the hot keys themselves,
// the profile file, message boxes, alarms and the printer's spool.
#include <sys/wait.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "HOTSTORE.H"
#include "ZORVHOOK.H"
#include "ZorvankProfile.h"

namespace fs = std::filesystem;
using nlohmann::json;
using scenario::Desktop;

namespace {

const char* const kTitle = "Zorvank/2";
const int kCmdConfigure = 306, kCmdViewKeys = 312;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class KeyDialogs : public ::testing::Test {
 protected:
  Desktop d_;
  int pid_ = 0;

  std::uint32_t startZorvank() {
    pid_ = d_.runProgram("ZORVANK.EXE");
    std::uint32_t hwnd = 0;
    EXPECT_TRUE(d_.waitUntil([&] { return (hwnd = d_.hwndOf(kTitle)) != 0; }));
    return hwnd;
  }
  void stopZorvank() {
    ::kill(pid_, SIGKILL);
    ASSERT_TRUE(d_.waitUntil([&] { return d_.hwndOf(kTitle) == 0; }));
  }
  // The open dialog made from the template, or 0.
  std::uint32_t dialog(int idTemplate) const {
    auto r = d_.velmar({"dialogs"});
    if (r.exitCode != 0) return 0;
    for (const auto& dlg : r.json())
      if (dlg["template"] == idTemplate) return dlg["hwnd"].get<std::uint32_t>();
    return 0;
  }
  std::uint32_t open(int command, int idTemplate) {
    std::uint32_t frame = d_.hwndOf(kTitle);
    EXPECT_EQ(d_.velmar({"menu", std::to_string(frame), std::to_string(command)}).exitCode, 0);
    std::uint32_t dlg = 0;
    EXPECT_TRUE(d_.waitUntil([&] { return (dlg = dialog(idTemplate)) != 0; }));
    return dlg;
  }
  std::map<int, json> controls(std::uint32_t dlg) const {
    std::map<int, json> byId;
    auto r = d_.velmar({"controls", std::to_string(dlg)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const auto& c : r.json()) byId[c["id"].get<int>()] = c;
    return byId;
  }
  json control(std::uint32_t dlg, int id) const { return controls(dlg)[id]; }
  void act(std::uint32_t dlg, int id, const std::string& action, const std::string& value = {}) {
    std::vector<std::string> args{"control", std::to_string(dlg), std::to_string(id), action};
    if (!value.empty()) args.push_back(value);
    auto r = d_.velmar(args);
    ASSERT_EQ(r.exitCode, 0) << action << " " << value << " on " << id << ": " << r.err;
  }
  std::vector<json> boxes() const {
    std::vector<json> list;
    for (const auto& b : d_.velmar({"msgbox"}).json()) list.push_back(b);
    return list;
  }
  std::vector<std::string> alarms() const {
    std::vector<std::string> kinds;
    for (const auto& a : d_.velmar({"alarms"}).json()) kinds.push_back(a["name"].get<std::string>());
    return kinds;
  }
  // Selects a key by its name in the key list, as a person picks it there.
  void selectKey(std::uint32_t dlg, const char* name) {
    act(dlg, DID_KEYNAMES, "select", std::to_string(KeyIndexFromName(name)));
    ASSERT_EQ(control(dlg, DID_KEYNAMES)["selection"], KeyIndexFromName(name));
  }
  fs::path profile() const { return d_.prefix() / "drives" / "c" / "VELMAR" / "ZORVANK.INI"; }
};

TEST_F(KeyDialogs, AFirstStartOpensTheDialogWithItsHelpAndOkWritesTheSevenRecords) {
  startZorvank();
  std::uint32_t dlg = 0;
  ASSERT_TRUE(d_.waitUntil([&] { return (dlg = dialog(DLG_KEYDEFS)) != 0; }));
  ASSERT_TRUE(d_.waitUntil([&] {
    auto help = d_.velmar({"help"}).json();
    return help.size() == 1 && help[0]["panel"] == 505;
  }));
  EXPECT_FALSE(fs::exists(profile()) && d_.velmar({"prf", "C:\\VELMAR\\ZORVANK.INI", "HotKey"}).exitCode == 0)
      << "nothing is written before OK";
  act(dlg, DID_OK, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));
  auto keys = d_.velmar({"prf", "C:\\VELMAR\\ZORVANK.INI", "HotKey"}).json()["keys"];
  EXPECT_EQ(keys.size(), 7u) << keys;
  auto level = d_.velmar({"prf", "C:\\VELMAR\\ZORVANK.INI", "HotKey", "inilevel"}).json();
  EXPECT_EQ(level["hex"], "dc000000") << level;
}

TEST_F(KeyDialogs, CtrlF5BoundToMailWorksBeforeOkAndAfterARestart) {
  ASSERT_TRUE(WriteZorvankProfile());
  std::uint32_t mail = d_.startSample("Mail - Inbox");
  std::uint32_t editor = d_.startSample("Editor");
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);

  // Ctrl and the F5 key button pick "ctrl-f5".
  act(dlg, DID_CTRL, "check");
  act(dlg, DID_KEYBUTTONBASE + KeyIndexFromName("f5"), "press");
  ASSERT_EQ(control(dlg, DID_KEYNAMES)["selection"], KeyIndexFromName("ctrl-f5"));
  act(dlg, DID_ACTIONS, "select", std::to_string(ACT_SESSIONFIRST));
  act(dlg, DID_SESSNAME, "set-text", "mail");
  act(dlg, DID_MAXIMIZE, "check");
  auto c = controls(dlg);
  EXPECT_EQ(c[DID_ACTIONS]["items"][ACT_SESSIONFIRST], "MAIL");
  EXPECT_TRUE(c[DID_MAXIMIZE]["checked"].get<bool>());
  EXPECT_TRUE(c[DID_MAXIMIZE]["enabled"].get<bool>());
  EXPECT_FALSE(c[DID_RING]["enabled"].get<bool>()) << "the ring is for the toggle actions only";

  // Before OK the key already works in every program.
  ASSERT_EQ(d_.velmar({"activate", std::to_string(editor)}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"key", "ctrl-f5"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] {
    auto w = d_.windowTitled("Mail - Inbox");
    return w && (*w)["active"] == true && (*w)["maximized"] == true;
  }));

  // The maximized mail window covers the dialog: a person brings it back first.
  ASSERT_EQ(d_.velmar({"activate", std::to_string(dlg)}).exitCode, 0);
  act(dlg, DID_OK, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));
  stopZorvank();
  ASSERT_EQ(d_.velmar({"activate", std::to_string(editor)}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"key", "ctrl-f5"}).exitCode, 0);
  EXPECT_FALSE((*d_.windowTitled("Mail - Inbox"))["active"].get<bool>()) << "no hook while ZORVANK is away";

  startZorvank();
  ASSERT_EQ(d_.velmar({"activate", std::to_string(editor)}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"key", "ctrl-f5"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return (*d_.windowTitled("Mail - Inbox"))["active"] == true; }));
  (void)mail;
}

// The dialog driven from a shell by the names a person sees: the window by
// its title or template id, controls by their text (a key button by its
// caption, a list by its label), a menu item by its text; a name that fits
// several things is refused with the candidates, and nothing is done.
TEST_F(KeyDialogs, DialogsControlsAndMenuItemsAreNamedAsAPersonSeesThem) {
  ASSERT_TRUE(WriteZorvankProfile());
  d_.startSample("Mail - Inbox");
  startZorvank();
  auto opened = d_.velmar({"menu", kTitle, "Configure..."});
  ASSERT_EQ(opened.exitCode, 0) << opened.err;
  std::uint32_t dlg = 0;
  ASSERT_TRUE(d_.waitUntil([&] { return (dlg = dialog(DLG_KEYDEFS)) != 0; }));
  // While the dialog is open its owner is disabled: a person cannot reach
  // the menu, and neither can velmar.
  auto again = d_.velmar({"menu", kTitle, "Configure..."});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("is disabled"), std::string::npos) << again.err;
  EXPECT_EQ(d_.velmar({"dialogs"}).json().size(), 1u) << "no second dialog";

  // "Ctrl" is the radio button and the two Ctrl keys of the keyboard picture.
  auto ambiguous = d_.velmar({"control", "Keyboard Definitions", "Ctrl", "press"});
  EXPECT_EQ(ambiguous.exitCode, 2) << ambiguous.err;
  EXPECT_NE(ambiguous.err.find("\"Ctrl\" names 3 controls"), std::string::npos) << ambiguous.err;
  EXPECT_NE(ambiguous.err.find("422 \"~Ctrl  \""), std::string::npos) << "the candidates with their ids";
  EXPECT_FALSE(control(dlg, DID_CTRL)["checked"].get<bool>()) << "an ambiguous name does nothing";

  const std::vector<std::vector<std::string>> steps = {
      {"control", "417", "422", "check"},                                  // by template id and control id
      {"control", "keyboard definitions", "F5", "press"},                  // a key button by its caption
      {"control", "Keyboard", "Key Names", "select-text", "ctrl-f5"},      // a part of the title; a list by its label
      {"control", "417", "not defined 01", "press"},                       // no control has that text
  };
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    auto r = d_.velmar(steps[i]);
    ASSERT_EQ(r.exitCode, 0) << steps[i][2] << ": " << r.err;
  }
  EXPECT_EQ(control(dlg, DID_KEYNAMES)["selection"], KeyIndexFromName("ctrl-f5"));
  auto missing = d_.velmar(steps.back());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "velmar: no control \"not defined 01\"\n");

  // Handles in hex and in decimal name the same dialog.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", dlg);
  EXPECT_EQ(d_.velmar({"controls", hex}).out, d_.velmar({"controls", std::to_string(dlg)}).out);

  auto ok = d_.velmar({"control", "Keyboard Definitions", "OK", "press"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));
  auto viewKeys = d_.velmar({"menu", kTitle, "view keys"});
  ASSERT_EQ(viewKeys.exitCode, 0) << viewKeys.err;
  EXPECT_TRUE(d_.waitUntil([&] { return dialog(DLG_VIEWKEYS) != 0; }));
}

TEST_F(KeyDialogs, CancelAsksOnlyAfterAChangeAndYesPutsEverythingBack) {
  ASSERT_TRUE(WriteZorvankProfile());
  std::string before = slurp(profile());
  std::uint32_t editor = d_.startSample("Editor");
  d_.startSample("Mail - Inbox");
  startZorvank();

  // Without a change Cancel closes at once.
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  act(dlg, DID_CANCEL, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));
  EXPECT_TRUE(boxes().empty());

  dlg = open(kCmdConfigure, DLG_KEYDEFS);
  selectKey(dlg, "ctrl-f5");
  act(dlg, DID_ACTIONS, "select", std::to_string(ACT_SESSIONFIRST));
  act(dlg, DID_SESSNAME, "set-text", "mail");
  act(dlg, DID_CANCEL, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return boxes().size() == 1; }));
  EXPECT_EQ(boxes()[0]["text"], "Discard all the changes you have made to your options?");
  ASSERT_EQ(d_.velmar({"answer", "no"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return boxes().empty(); }));
  ASSERT_NE(dialog(DLG_KEYDEFS), 0u) << "No keeps the dialog open";
  EXPECT_EQ(control(dlg, DID_ACTIONS)["items"][ACT_SESSIONFIRST], "MAIL") << "and the edits in place";

  act(dlg, DID_CANCEL, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return boxes().size() == 1; }));
  ASSERT_EQ(d_.velmar({"answer", "yes"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));

  // The key is unbound again: it reaches the editor.
  ASSERT_EQ(d_.velmar({"activate", std::to_string(editor)}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"key", "ctrl-f5"}).exitCode, 0);
  bool reached = false;
  for (auto [mp1, mp2] : d_.received(editor))
    if ((mp1 >> 24) == 0x3F && !(mp1 & KC_KEYUP)) reached = true;
  EXPECT_TRUE(reached);
  EXPECT_EQ(slurp(profile()), before) << "Cancel writes nothing";
  // And the next opening shows the old name again.
  dlg = open(kCmdConfigure, DLG_KEYDEFS);
  EXPECT_EQ(control(dlg, DID_ACTIONS)["items"][ACT_SESSIONFIRST], "not defined 01");
}

TEST_F(KeyDialogs, KeyButtonsTakeTheShiftStateAndACombinationWithoutANameSoundsTheErrorAlarm) {
  ASSERT_TRUE(WriteZorvankProfile());
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  act(dlg, DID_SHIFTCTRL, "check");
  act(dlg, DID_KEYBUTTONBASE + KeyIndexFromName("a"), "press");
  ASSERT_EQ(control(dlg, DID_KEYNAMES)["selection"], KeyIndexFromName("shift-ctrl-a"));
  ASSERT_EQ(d_.velmar({"alarms", "--clear"}).exitCode, 0);

  // The key table names no Ctrl combination of the right Ctrl key.
  act(dlg, DID_CTRL, "check");
  act(dlg, DID_KEYBUTTONBASE + KeyIndexFromName("right-ctrl"), "press");
  ASSERT_TRUE(d_.waitUntil([&] { return alarms() == std::vector<std::string>{"error"}; }));
  EXPECT_EQ(control(dlg, DID_KEYNAMES)["selection"], KeyIndexFromName("shift-ctrl-a")) << "the selection stays";
  // Only one radio button of the group is checked.
  auto c = controls(dlg);
  int checked = 0;
  for (int id = DID_NOSHIFT; id <= DID_SHIFTCTRL; id++) checked += c[id]["checked"].get<bool>();
  EXPECT_EQ(checked, 1);
}

TEST_F(KeyDialogs, TheRingComboOffersTheEmulatorsHostSessionsAndAnEmptyRingFillsWithThem) {
  ASSERT_TRUE(WriteZorvankProfile());
  d_.startSample("Mail - Inbox");
  startZorvank();
  // Without the emulator only the window titles are offered, and nothing fails.
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  auto c = controls(dlg);
  EXPECT_TRUE(c[DID_RINGTITLE]["items"].empty());
  EXPECT_EQ(c[DID_RING]["items"][0], "not defined 01");
  bool mailOffered = false;
  for (const auto& t : c[DID_SESSNAME]["items"]) mailOffered |= t == "Mail - Inbox";
  EXPECT_TRUE(mailOffered) << c[DID_SESSNAME]["items"];
  act(dlg, DID_CANCEL, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));

  ASSERT_EQ(d_.velmar({"emulator", "install"}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"emulator", "sessions", "A:hosta:H:1920:0", "B:pcsess:P:1920:0"}).exitCode, 0);
  dlg = open(kCmdConfigure, DLG_KEYDEFS);
  c = controls(dlg);
  EXPECT_EQ(c[DID_RINGTITLE]["items"], json::array({"HOSTA - A"}));
  EXPECT_EQ(c[DID_RING]["items"][0], "HOSTA - A");
  EXPECT_EQ(c[DID_RING]["items"][1], "not defined 02");
  // The filling is no change of the user's: Cancel asks nothing and empties the ring again.
  act(dlg, DID_CANCEL, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));
  EXPECT_TRUE(boxes().empty());
}

// Each host session that cannot be connected stands for the emulator's own
// window: two of them fill the ring with its title twice, and OK refuses
// that ring as it refuses any ring that names a window twice.
TEST_F(KeyDialogs, TwoUnconnectableHostSessionsGiveTheProfileTitleTwiceAndOkRefusesIt) {
  ASSERT_TRUE(WriteZorvankProfile());
  ASSERT_EQ(d_.velmar({"emulator", "install"}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"emulator", "sessions", "A:hosta:H:1920:11", "C:hostc:H:1920:1"}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"prf", "user", "KRELVAN", "szTit", "--set", "Krelvan Terminal"}).exitCode, 0);
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  // The slot the editor shows is listed as the editor reads it, normalised;
  // the store holds the title as the profile gives it.
  auto ring = control(dlg, DID_RING)["items"];
  EXPECT_EQ(ring[0], "KRELVAN TERMINAL");
  EXPECT_EQ(ring[1], "Krelvan Terminal");
  EXPECT_EQ(ring[2], "not defined 03");
  act(dlg, DID_OK, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return boxes().size() == 1; }));
  EXPECT_EQ(boxes()[0]["text"], "ERROR - you have more than one toggle item with the same name.");
  ASSERT_EQ(d_.velmar({"answer", "ok"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return boxes().empty(); }));
  EXPECT_NE(dialog(DLG_KEYDEFS), 0u);
}

TEST_F(KeyDialogs, DuplicateRingTitlesKeepTheDialogOpenWithMessage4016) {
  ASSERT_TRUE(WriteZorvankProfile());
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  selectKey(dlg, "ctrl-f7");
  act(dlg, DID_ACTIONS, "select", std::to_string(ACT_TOGGLEFORWARD));
  ASSERT_TRUE(control(dlg, DID_RING)["enabled"].get<bool>());
  act(dlg, DID_RING, "select", "0");
  act(dlg, DID_RINGTITLE, "set-text", "mail  __");
  act(dlg, DID_RING, "select", "1");
  act(dlg, DID_RINGTITLE, "set-text", "Mail");
  act(dlg, DID_RING, "select", "2");
  auto c = controls(dlg);
  EXPECT_EQ(c[DID_RING]["items"][0], "MAIL") << "typed titles are stored normalised";
  EXPECT_EQ(c[DID_RING]["items"][1], "MAIL");
  act(dlg, DID_OK, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return boxes().size() == 1; }));
  EXPECT_EQ(boxes()[0]["text"], "ERROR - you have more than one toggle item with the same name.");
  ASSERT_EQ(d_.velmar({"answer", "ok"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return boxes().empty(); }));
  EXPECT_NE(dialog(DLG_KEYDEFS), 0u);
  EXPECT_FALSE(fs::exists(profile()) && slurp(profile()).find("MAIL") != std::string::npos);
}

TEST_F(KeyDialogs, ViewKeysListsTheBoundKeysPrintsThemAndClosesWithEsc) {
  ASSERT_TRUE(WriteZorvankProfile({{"alt-f4", ACT_MINIMIZEALL},
                                   {"shift-right (keypad 6)", ACT_RESTOREALL},
                                   {"shift-ctrl-right (keypad 6)", ACT_TOGGLEFORWARD}}));
  startZorvank();
  std::uint32_t dlg = open(kCmdViewKeys, DLG_VIEWKEYS);
  auto items = control(dlg, DID_VIEWLIST)["items"];
  // In key-table order; the initial binding of shift-ctrl-0 is there too.
  std::vector<std::pair<LONG, std::string>> expected = {
      {KeyIndexFromName("alt-f4"), "alt-f4                Minimize All"},
      {KeyIndexFromName("shift-right (keypad 6)"), "shift-right (keypad 6)Restore All"},
      {KeyIndexFromName("shift-ctrl-right (keypad 6)"), "shift-ctrl-right (keypToggle Forward"},
      {KeyIndexFromName("shift-ctrl-0"), "shift-ctrl-0          Make Zorvank/2 Visible"}};
  std::sort(expected.begin(), expected.end());
  json lines = json::array();
  for (const auto& [index, line] : expected) lines.push_back(line);
  EXPECT_EQ(items, lines);

  ASSERT_EQ(d_.velmar({"alarms", "--clear"}).exitCode, 0);
  act(dlg, DID_VIEWPRINT, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return alarms() == std::vector<std::string>{"note"}; }));
  std::string printed;
  for (const auto& l : lines) printed += l.get<std::string>() + "\r\n";
  EXPECT_EQ(d_.velmar({"spool"}).json()["text"], printed);

  // Offline: the error alarm and nothing more on the paper.
  ASSERT_EQ(d_.velmar({"printer", "offline"}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"alarms", "--clear"}).exitCode, 0);
  act(dlg, DID_VIEWPRINT, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return alarms() == std::vector<std::string>{"error"}; }));
  EXPECT_EQ(d_.velmar({"spool"}).json()["text"], printed);

  ASSERT_EQ(d_.velmar({"key", "esc"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return dialog(DLG_VIEWKEYS) == 0; }));
}

// What a user types is stored as the session actions compare it: trailing
// blanks and underscores cut, letters upper-cased, at most 80 characters;
// a name of blanks and underscores only is the definition's default text.
TEST_F(KeyDialogs, TypedNamesAreNormalisedCutAtTheLimitAndAnEmptyOneIsTheDefaultText) {
  ASSERT_TRUE(WriteZorvankProfile());
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  selectKey(dlg, "ctrl-f6");
  act(dlg, DID_ACTIONS, "select", std::to_string(ACT_SESSIONFIRST + 4));
  const struct {
    std::string typed;
    std::string stored;
  } cases[] = {
      {"  mail - inbox__  ", "  MAIL - INBOX"},
      {"___   __", "not defined 05"},
      {std::string(90, 'q'), std::string(80, 'Q')},
      {"Mail-2 (a.b)", "MAIL-2 (A.B)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    act(dlg, DID_SESSNAME, "set-text", c.typed);
    EXPECT_TRUE(d_.waitUntil([&] { return control(dlg, DID_ACTIONS)["items"][ACT_SESSIONFIRST + 4] == c.stored; }))
        << control(dlg, DID_ACTIONS)["items"][ACT_SESSIONFIRST + 4];
  }
}

// A printer that takes the job and then fails is no page printed.
TEST_F(KeyDialogs, APrintJobThePrinterFailsSoundsTheErrorAlarm) {
  const fs::path settings = d_.prefix() / "settings.ini";
  std::string text = slurp(settings);
  auto at = text.find("# command = lpr");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 15, "command = cat > /dev/null; exit 3");
  std::ofstream(settings, std::ios::binary) << text;
  ASSERT_TRUE(WriteZorvankProfile({{"alt-f4", ACT_MINIMIZEALL}}));
  startZorvank();
  std::uint32_t dlg = open(kCmdViewKeys, DLG_VIEWKEYS);
  ASSERT_EQ(d_.velmar({"alarms", "--clear"}).exitCode, 0);
  act(dlg, DID_VIEWPRINT, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return !alarms().empty(); }));
  EXPECT_EQ(alarms(), std::vector<std::string>{"error"});
  EXPECT_NE(dialog(DLG_VIEWKEYS), 0u) << "the dialog stays";
}

TEST_F(KeyDialogs, EveryControlOfBothTemplatesIsListedWithItsIdTextAndPlace) {
  ASSERT_TRUE(WriteZorvankProfile());
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  auto c = controls(dlg);
  // The 94 usable key buttons, each under 1100 + its plain name's index.
  int keyButtons = 0;
  for (const auto& [id, ctl] : c)
    if (id >= DID_KEYBUTTONBASE && id < DID_KEYBUTTONBASE + HK_KEYCOUNT) {
      keyButtons++;
      EXPECT_TRUE(ctl["enabled"].get<bool>()) << id;
    }
  EXPECT_EQ(keyButtons, 94);
  EXPECT_EQ(c[1302]["text"], "Esc");
  EXPECT_EQ(c[1346]["text"], "-\x10") << "cursor right shows the code page 437 triangle";
  for (int id : {DID_OK, DID_CANCEL, DID_HELPBUTTON, DID_MAXIMIZE, DID_EXACT, DID_SKIPMIN, DID_ACTIONS, DID_KEYNAMES,
                 DID_SESSNAME, DID_RINGTITLE, DID_RING, DID_NOSHIFT, DID_SHIFT, DID_CTRL, DID_ALT, DID_SHIFTCTRL, 299})
    EXPECT_TRUE(c.count(id)) << id;
  EXPECT_EQ(c[DID_KEYNAMES]["items"].size(), static_cast<std::size_t>(HK_KEYCOUNT));
  EXPECT_EQ(c[DID_ACTIONS]["items"].size(), static_cast<std::size_t>(HK_MAXACTION + 1));
  EXPECT_EQ(c[DID_RING]["items"].size(), static_cast<std::size_t>(HK_RINGSLOTS));
  EXPECT_EQ(c[DID_SESSNAME]["textLimit"], 80);
  // Controls lie inside the dialog, the Esc key above the OK button.
  EXPECT_GT(c[1302]["rect"]["y"].get<int>(), c[DID_OK]["rect"]["y"].get<int>());
  act(dlg, DID_CANCEL, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));

  dlg = open(kCmdViewKeys, DLG_VIEWKEYS);
  c = controls(dlg);
  EXPECT_EQ(c[DID_VIEWCLOSE]["text"], "   ~Close");
  EXPECT_EQ(c[DID_VIEWPRINT]["text"], "   ~Print");
  EXPECT_EQ(c[DID_HELPBUTTON]["text"], "   Help");
  EXPECT_TRUE(c.count(DID_VIEWLIST));
}

// Cancel asks when what the dialog shows differs from what it opened with.
// Skip Minimized is compared with its value at open; the Maximize flag, like
// every other edit, counts once it has changed.
TEST_F(KeyDialogs, CancelAsksAfterFlagClicksOnlyWhenTheyChangedSomething) {
  ASSERT_TRUE(WriteZorvankProfile({{"ctrl-f7", ACT_TOGGLEFORWARD}}));
  startZorvank();
  const struct {
    int id;
    std::vector<const char*> clicks;
    bool asks;
  } cases[] = {
      {DID_SKIPMIN, {"check"}, true},
      {DID_SKIPMIN, {"check", "uncheck"}, false},
      {DID_MAXIMIZE, {"check", "uncheck"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " clicked " + std::to_string(c.clicks.size()) + " times");
    std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
    selectKey(dlg, "ctrl-f7");
    for (const char* click : c.clicks) act(dlg, c.id, click);
    act(dlg, DID_CANCEL, "press");
    ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0 || !boxes().empty(); }));
    EXPECT_EQ(!boxes().empty(), c.asks);
    if (!boxes().empty()) { ASSERT_EQ(d_.velmar({"answer", "yes"}).exitCode, 0); }
    ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));
  }
}

// The mouse gives the focus to a picture button as it presses it: the
// picture is pushed in all the same while the button is held, and back when
// the pointer leaves it.
TEST_F(KeyDialogs, APictureButtonPressedWithoutTheFocusShowsItsPicturePushedIn) {
  ASSERT_TRUE(WriteZorvankProfile());
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  ASSERT_EQ(d_.velmar({"activate", std::to_string(dlg)}).exitCode, 0);
  auto cancel = control(dlg, DID_CANCEL);
  ASSERT_FALSE(cancel["focus"].get<bool>());
  auto frame = *d_.windowTitled("Keyboard Definitions");
  int x = frame["x"].get<int>() + cancel["rect"]["x"].get<int>() + cancel["rect"]["cx"].get<int>() / 2;
  int y = frame["y"].get<int>() + cancel["rect"]["y"].get<int>() + cancel["rect"]["cy"].get<int>() / 2;
  std::string hwnd = std::to_string(cancel["hwnd"].get<std::uint32_t>());
  // Where the newest picture lies on the button's drawing, and whether that
  // drawing shows the focus (its frame comes after the text).
  bool focusDrawn = false;
  auto picture = [&] {
    std::pair<int, int> at{-1, -1};
    bool afterText = false;
    focusDrawn = false;
    json draws = d_.velmar({"draws", hwnd}).json();
    for (const auto& op : draws["ops"]) {
      if (op["op"] == "text") afterText = true;
      else if (op["op"] == "fill" && afterText) focusDrawn = true;
      at = op["op"] == "pointer" ? std::pair<int, int>{op["x"], op["y"]} : std::pair<int, int>{-1, -1};
    }
    return at;
  };
  ASSERT_EQ(d_.velmar({"press", std::to_string(x), std::to_string(y)}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] {
    auto c = control(dlg, DID_CANCEL);
    return c["hilited"] == true && c["focus"] == true;
  }));
  ASSERT_TRUE(d_.waitUntil([&] { return picture().first >= 0 && focusDrawn; }));
  EXPECT_EQ(picture(), std::make_pair(4, 2));
  ASSERT_EQ(d_.velmar({"move", std::to_string(x + 200), std::to_string(y + 200)}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return picture() == std::make_pair(3, 3); }));
  ASSERT_EQ(d_.velmar({"release", std::to_string(x + 200), std::to_string(y + 200)}).exitCode, 0);
  EXPECT_NE(dialog(DLG_KEYDEFS), 0u) << "let go beside it, the button is not pressed";
}

// The dialog keyboard as the keys help gives it: the cursor keys go round
// the shift buttons, which stand alone in their group box, and Enter in a
// list chooses the dialog's default button.
TEST_F(KeyDialogs, TheCursorKeysGoRoundTheShiftButtonsAndEnterInAListChoosesTheDefaultButton) {
  ASSERT_TRUE(WriteZorvankProfile());
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  act(dlg, DID_SHIFTCTRL, "check");
  ASSERT_TRUE(control(dlg, DID_SHIFTCTRL)["focus"].get<bool>());
  const struct {
    const char* key;
    int focus;
  } steps[] = {{"right", DID_NOSHIFT}, {"left", DID_SHIFTCTRL}, {"down", DID_NOSHIFT}, {"right", DID_SHIFT},
               {"up", DID_NOSHIFT}, {"up", DID_SHIFTCTRL}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    ASSERT_EQ(d_.velmar({"key", step.key}).exitCode, 0);
    ASSERT_TRUE(d_.waitUntil([&] { return control(dlg, step.focus)["focus"] == true; }));
    EXPECT_TRUE(control(dlg, step.focus)["checked"].get<bool>()) << "reached with the cursor, it is chosen";
  }

  // Enter in the key list is OK: after an edit the dialog ends without the
  // question Cancel would ask, and the edit is written.
  const std::string before = slurp(profile());
  selectKey(dlg, "ctrl-f5");
  act(dlg, DID_ACTIONS, "select", std::to_string(ACT_MINIMIZEALL));
  act(dlg, DID_KEYNAMES, "focus");
  ASSERT_EQ(d_.velmar({"key", "enter"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0 || !boxes().empty(); }));
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(d_.waitUntil([&] { return slurp(profile()) != before; }));

  // And in the list of defined keys it is Close.
  dlg = open(kCmdViewKeys, DLG_VIEWKEYS);
  act(dlg, DID_VIEWLIST, "focus");
  ASSERT_EQ(d_.velmar({"key", "enter"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return dialog(DLG_VIEWKEYS) == 0; }));
}

// Alt+F4 is the system menu's Close of every frame that has one: the
// keyboard definitions dialog takes it as Cancel, and asks first after a
// change; the defined keys dialog and the main window close.
TEST_F(KeyDialogs, AltF4ClosesAFrameAsItsSystemMenusClose) {
  ASSERT_TRUE(WriteZorvankProfile());
  startZorvank();
  std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
  selectKey(dlg, "ctrl-f5");
  act(dlg, DID_ACTIONS, "select", std::to_string(ACT_MINIMIZEALL));
  ASSERT_EQ(d_.velmar({"key", "alt-f4"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return boxes().size() == 1; }));
  EXPECT_EQ(boxes()[0]["text"], "Discard all the changes you have made to your options?");
  ASSERT_EQ(d_.velmar({"answer", "yes"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));

  dlg = open(kCmdViewKeys, DLG_VIEWKEYS);
  ASSERT_EQ(d_.velmar({"key", "alt-f4"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_VIEWKEYS) == 0; }));

  ASSERT_EQ(d_.velmar({"activate", std::to_string(d_.hwndOf(kTitle))}).exitCode, 0);
  ASSERT_EQ(d_.velmar({"key", "alt-f4"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return d_.hwndOf(kTitle) == 0; }));
}

// The kB of the desktop's shared picture that a process holds in memory.
long pictureKb(int pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  bool inPicture = false;
  long kb = 0;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' '))
      inPicture = line.find("/memfd:desktop-snapshot") != std::string::npos;
    else if (inPicture && line.rfind("Rss:", 0) == 0)
      kb += std::stol(line.substr(4));
  }
  return kb;
}

// Each opening makes some 130 windows that go again when it closes; what
// the desktop and ZORVANK.EXE hold of its shared picture does not grow
// with them.
TEST_F(KeyDialogs, OpeningTheDialogAgainAndAgainKeepsNothingOfItsWindows) {
  ASSERT_TRUE(WriteZorvankProfile());
  startZorvank();
  const int server = d_.velmar({"status"}).json()["pid"].get<int>();
  auto openAndCancel = [&] {
    std::uint32_t dlg = open(kCmdConfigure, DLG_KEYDEFS);
    act(dlg, DID_CANCEL, "press");
    ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));
  };
  for (int i = 0; i < 3; ++i) openAndCancel();
  const long serverBefore = pictureKb(server), zorvankBefore = pictureKb(pid_);
  ASSERT_GT(serverBefore, 0);
  for (int i = 0; i < 20; ++i) openAndCancel();
  // Twenty openings kept 108 kB before; a page of slack for the windows
  // that live at the moment of looking.
  EXPECT_LE(pictureKb(server), serverBefore + 4);
  EXPECT_LE(pictureKb(pid_), zorvankBefore + 4);
}

}  // namespace
