// The help manager as a program sees it: the test makes its windows and its
// help instance, and watches the help window through `velmar help`.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "client/HelpTables.h"
#include "help/HelpFile.h"
#include "velmar.h"

using scenario::Desktop;
namespace fs = std::filesystem;
namespace help = velmar::client::help;

namespace {

// Compiled by compiledTestFile() into TEST.HLP. The titles set the order of the help index, and
// the scroll test compares whole lines of panel 400, so changing either text means changing the
// tests that name it. Panel 400 has to stay too long for the help window's normal size.
constexpr const char* kHelpSource = R"(
:panel 100 "Main window"
What the main window is for.
:panel 101 "Name field"
Type a name here.
:panel 102 "File menu"
The File menu.
:panel 200 "Keys of the program"
- F1: help.
:panel 300 "Error"
Something is missing.
:panel 400 "Working through a long panel"
Paragraph 1 opens the panel.

Paragraph 2.

Paragraph 3.

Paragraph 4.

Paragraph 5.

Paragraph 6.

Paragraph 7.

Paragraph 8.

Paragraph 9.

Paragraph 10.

Paragraph 11.

Paragraph 12.

Paragraph 13.

Paragraph 14.

Paragraph 15.

Paragraph 16.

Paragraph 17.

Paragraph 18.

Paragraph 19.

Paragraph 20.

Paragraph 21.

Paragraph 22.

Paragraph 23.

Paragraph 24.

Paragraph 25.

Paragraph 26.

Paragraph 27.

Paragraph 28.

Paragraph 29.

Paragraph 30.

The last line of the panel.
)";

// Used twice: as the id of the main frame and, as the literal 301, as the id of the help table.
// testTables() keys the window's row by it.
constexpr USHORT kMainId = 301;
constexpr USHORT kNameField = 101;
// Left out of subtable 502 on purpose, so that help on this field ends in
// HM_HELPSUBITEM_NOT_FOUND.
constexpr USHORT kUnlistedField = 150;
// No menu item with this id is created; the tests send WM_HELP with it as a menu would.
constexpr USHORT kFileMenu = 7;
// Serves as the dialog's window id and as the id of its subtable.
constexpr USHORT kDialogId = 417;
constexpr USHORT kListField = 411;

struct Heard {
  ULONG msg;
  ULONG mp1;
  ULONG mp2;
};
// Filled by ClientProc, which as a window procedure has no way to reach a test's locals. A test
// that counts messages over several steps clears it in between.
std::vector<Heard> gHeard;
// What ClientProc answers to HM_QUERY_KEYS_HELP. With 0 the window names no panel, and the help
// manager is expected to send HM_ERROR with HMERR_NO_KEYS_HELP.
ULONG gKeysPanel = 200;
// What ClientProc answers for an item missing from the subtable: 0 lets the window's extended help
// appear, 1 means the program dealt with it and no panel follows.
ULONG gSubitemAnswer = 0;
// Nonzero makes ~Program destroy the instance, so a test that destroys it itself must set this
// back to 0.
HWND gHelpInstance = 0;
ULONG gPanelOnError = 0;

// The program's client: answers the help manager as a program would.
MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case HM_ERROR:
      gHeard.push_back({msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
      // The send happens inside the handling of HM_ERROR, so the help manager is entered again
      // before its first error report has returned. The test of missing panels relies on this
      // nesting.
      if (gPanelOnError) WinSendMsg(gHelpInstance, HM_DISPLAY_HELP, MPFROMLONG(gPanelOnError), MPFROMLONG(HM_RESOURCEID));
      return nullptr;
    case HM_HELPSUBITEM_NOT_FOUND:
      gHeard.push_back({msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
      return MRFROMLONG(gSubitemAnswer);
    case HM_QUERY_KEYS_HELP:
      gHeard.push_back({msg, 0, 0});
      return MRFROMLONG(gKeysPanel);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Keeps nothing for itself, so F1 on a field is not swallowed there and the default handling can
// turn it into a help request.
MRESULT EXPENTRY ControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Window 301 has subtable 502: the name field and the File menu item.
std::optional<help::HelpTables> testTables(HMODULE, std::uint16_t id) {
  // An id without a table is how the failure test, asking for table 999, gets HMERR_NO_HELP_TABLE.
  if (id != 301) return std::nullopt;
  help::HelpTables t;
  // A row holds window id, subtable id and extended help panel. Window 301 leads to subtable 502
  // and panel 100; dialog 417 leads to subtable 417 and panel 300.
  t.rows = {{kMainId, 502, 100}, {kDialogId, kDialogId, 300}};
  // Pairs of item id and panel id. F1 on field 101 of window 301 goes from row 301 to subtable 502
  // and there to panel 101; menu item 7 gives panel 102.
  t.subtables[502] = {{kNameField, 101}, {kFileMenu, 102}};
  t.subtables[kDialogId] = {{kListField, 200}};
  return t;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before the caller goes on to open it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> compiledTestFile() {
  auto doc = velmar::help::parseSource(kHelpSource, "test.hls");
  EXPECT_TRUE(doc.ok());
  return velmar::help::compile(*doc);
}

// The program's side of a test, from anchor block to windows. It keeps a reference to the Desktop,
// which must be declared first so that it outlives this object. The order of the members matters
// too: hmq is created from hab.
struct Program {
  const Desktop& d;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND frame = 0, client = 0, nameField = 0, otherField = 0;

  explicit Program(const Desktop& desk) : d(desk) {
    // Help table ids are now answered by testTables(), so the test executable needs no help table
    // resource. This has to come before the first WinCreateHelpInstance.
    help::setHelpTableSource(testTables);
    writeFile(d.prefix() / "drives/c/TEST.HLP", compiledTestFile());
    WinRegisterClass(hab, "HelpClient", ClientProc, 0, 0);
    WinRegisterClass(hab, "HelpControl", ControlProc, 0, 0);
  }
  ~Program() {
    // Taken down in reverse order of creation: the instance goes while its message queue still
    // exists, then the queue, then the anchor block.
    if (gHelpInstance) WinDestroyHelpInstance(gHelpInstance);
    gHelpInstance = 0;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }

  // Returns a valid record that callers alter for their failure cases. It stores the pointer
  // `file` and not a copy, so the string must live until the instance is created.
  static HELPINIT init(PCSZ file) {
    HELPINIT hi{};
    hi.cb = HELPINIT_TARGET_SIZE;
    hi.phtHelpTable = PHELPTABLEFROMID(301);
    hi.pszHelpWindowTitle = const_cast<PSZ>("Test Help");
    hi.pszHelpLibraryName = const_cast<PSZ>(file);
    return hi;
  }

  // The main window (id 301) with two fields, active, its instance associated.
  void open() {
    // FCF_MENU is absent, so the tests send the menu's messages themselves. This function must
    // stay void, because the ASSERT_ macros leave it with a plain return.
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SHELLPOSITION;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "HelpClient", "Main", 0, 0, kMainId, &client);
    ASSERT_TRUE(frame && client);
    nameField = WinCreateWindow(client, "HelpControl", "", WS_VISIBLE, 10, 10, 100, 20, client, HWND_TOP,
                                kNameField, nullptr, nullptr);
    otherField = WinCreateWindow(client, "HelpControl", "", WS_VISIBLE, 10, 40, 100, 20, client, HWND_TOP,
                                 kUnlistedField, nullptr, nullptr);
    ASSERT_TRUE(nameField && otherField);
    HELPINIT hi = init("C:\\TEST.HLP");
    gHelpInstance = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(gHelpInstance, 0u) << std::hex << hi.ulReturnCode;
    // Associating the frame is enough: its child fields and the windows owned by its client find
    // the instance from there.
    ASSERT_TRUE(WinAssociateHelpInstance(gHelpInstance, frame));
    ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, frame));
  }

  // A shown help window becomes the active one, so a test that asks for help again must first
  // bring the main window and the wanted field back.
  void focusAndActivate(HWND focus) {
    ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, frame));
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, focus));
  }

  // The reply is 0 when the panel was shown, otherwise an HMERR_ code. HM_RESOURCEID marks the
  // first parameter as a panel number.
  MRESULT display(ULONG panel) {
    return WinSendMsg(gHelpInstance, HM_DISPLAY_HELP, MPFROMLONG(panel), MPFROMLONG(HM_RESOURCEID));
  }

  // Empties the queue without blocking. This thread is the program's message thread, so posted
  // keys and repaints wait until a test calls this.
  void pump() {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  }

  // With `all` the list also holds hidden help windows, which lets a test tell a hidden window
  // from a destroyed one.
  nlohmann::json helpWindows(bool all = false) const {
    auto r = d.velmar(all ? std::vector<std::string>{"help", "--all"} : std::vector<std::string>{"help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.json();
  }

  // The panel id and title the one visible help window shows; -1 when none is shown.
  std::pair<int, std::string> shown() const {
    auto list = helpWindows();
    // Two visible windows also give -1, so a test that expects a panel fails if a second help
    // window appears.
    if (list.size() != 1) return {-1, ""};
    return {list[0]["panel"].get<int>(), list[0]["title"].get<std::string>()};
  }
};

std::vector<Heard> heard(ULONG msg) {
  std::vector<Heard> out;
  for (const Heard& h : gHeard)
    if (h.msg == msg) out.push_back(h);
  return out;
}

}  // namespace

// Creation must return 0 and leave the reason in ulReturnCode, for bad files as well as for a bad
// table id or record size.
TEST(HelpInstance, MissingBrokenOrTruncatedFilesFailTheInstance) {
  Desktop d;
  Program p(d);
  auto good = compiledTestFile();
  writeFile(d.prefix() / "drives/c/GARBAGE.HLP", std::vector<std::uint8_t>(200, 0x41));
  writeFile(d.prefix() / "drives/c/SHORT.HLP", std::vector<std::uint8_t>(good.begin(), good.end() - 5));
  auto damaged = good;
  // One byte in the middle is inverted and the length stays the same, so a check of the file's
  // size alone would not notice.
  damaged[damaged.size() / 2] ^= 0xFF;
  writeFile(d.prefix() / "drives/c/DAMAGED.HLP", damaged);
  struct Case {
    const char* file;
    ULONG rc;
  } cases[] = {
      {"NOSUCH.HLP", HMERR_OPEN_LIB_FILE},          {"C:\\NOSUCH.HLP", HMERR_OPEN_LIB_FILE},
      {"", HMERR_OPEN_LIB_FILE},                    {"C:\\GARBAGE.HLP", HMERR_INVALID_LIB_FILE},
      {"C:\\SHORT.HLP", HMERR_INVALID_LIB_FILE},    {"C:\\DAMAGED.HLP", HMERR_INVALID_LIB_FILE},
  };
  for (const Case& c : cases) {
    HELPINIT hi = Program::init(c.file);
    EXPECT_EQ(WinCreateHelpInstance(p.hab, &hi), 0u) << c.file;
    EXPECT_EQ(hi.ulReturnCode, c.rc) << c.file;
  }
  // A help table the module lacks, and a record too short, fail as well.
  HELPINIT hi = Program::init("C:\\TEST.HLP");
  hi.phtHelpTable = PHELPTABLEFROMID(999);
  EXPECT_EQ(WinCreateHelpInstance(p.hab, &hi), 0u);
  EXPECT_EQ(hi.ulReturnCode, HMERR_NO_HELP_TABLE);
  hi = Program::init("C:\\TEST.HLP");
  // Smaller than HELPINIT_TARGET_SIZE, the size that init() fills in.
  hi.cb = 40;
  EXPECT_EQ(WinCreateHelpInstance(p.hab, &hi), 0u);
  EXPECT_EQ(hi.ulReturnCode, HMERR_INVALID_HELPINIT);
  // The good file, named in any case, makes an instance.
  hi = Program::init("c:\\test.hlp");
  // Preset to a value other than 0, so that finding 0 afterwards proves the call wrote it.
  hi.ulReturnCode = 77;
  HWND inst = WinCreateHelpInstance(p.hab, &hi);
  EXPECT_NE(inst, 0u);
  EXPECT_EQ(hi.ulReturnCode, 0u);
  EXPECT_TRUE(WinDestroyHelpInstance(inst));
  // The handle is already gone, so a second destroy reports failure. It was never put in
  // gHelpInstance, and ~Program leaves it alone.
  EXPECT_FALSE(WinDestroyHelpInstance(inst));
}

TEST(HelpInstance, DisplayHelpShowsThePanelInOneReusedHelpWindow) {
  Desktop d;
  Program p(d);
  p.open();
  EXPECT_EQ(LONGFROMMR(p.display(101)), 0u);
  auto list = p.helpWindows();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["panel"], 101);
  EXPECT_EQ(list[0]["title"], "Name field");
  EXPECT_EQ(list[0]["windowTitle"], "Test Help");
  EXPECT_EQ(list[0]["instance"], gHelpInstance);
  EXPECT_EQ(list[0]["active"], true);
  // Kept to show that the next panel appears in the same window and not in a new one.
  auto frame = list[0]["hwnd"];

  EXPECT_EQ(LONGFROMMR(p.display(200)), 0u);
  list = p.helpWindows();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["hwnd"], frame);
  EXPECT_EQ(list[0]["panel"], 200);
  EXPECT_EQ(list[0]["title"], "Keys of the program");
}

TEST(HelpInstance, ZeroAndZeroIsHelpOnUsingHelp) {
  Desktop d;
  Program p(d);
  p.open();
  EXPECT_EQ(LONGFROMMR(p.display(0)), 0u);
  EXPECT_EQ(p.shown(), std::make_pair(0, std::string("Using help")));
  // Panel names are not a form this help manager knows.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(gHelpInstance, HM_DISPLAY_HELP, MPFROMP("x"), MPFROMLONG(HM_PANELNAME))),
            HMERR_INVALID_PARAMETER);
}

TEST(HelpInstance, HelpItemsOfTheMenu) {
  Desktop d;
  Program p(d);
  p.open();
  // A help item arrives as a command, or as WM_HELP from a menu item of style MIS_HELP.
  for (ULONG msg : {WM_COMMAND, WM_HELP}) {
    auto item = [&](USHORT cmd) { WinSendMsg(p.frame, msg, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_MENU, FALSE)); };
    // Both are reset for each message, since the round before left one keys query and one error in
    // gHeard and set gKeysPanel to 0.
    gHeard.clear();
    gKeysPanel = 200;
    // General help: the window's extended help panel from the help table.
    item(SC_HELPEXTENDED);
    EXPECT_EQ(p.shown(), std::make_pair(100, std::string("Main window"))) << msg;
    item(SC_HELPINDEX);
    EXPECT_EQ(p.shown().second, "Help index") << msg;
    // Keys help asks the window which panel, and shows it.
    item(SC_HELPKEYS);
    EXPECT_EQ(heard(HM_QUERY_KEYS_HELP).size(), 1u) << msg;
    EXPECT_EQ(p.shown(), std::make_pair(200, std::string("Keys of the program"))) << msg;
    // A window that names no keys panel hears of the error.
    gKeysPanel = 0;
    item(SC_HELPKEYS);
    ASSERT_EQ(heard(HM_ERROR).size(), 1u) << msg;
    EXPECT_EQ(heard(HM_ERROR)[0].mp1, HMERR_NO_KEYS_HELP) << msg;
  }
}

TEST(HelpInstance, F1OnAFieldShowsItsPanelThroughTheSubtable) {
  Desktop d;
  Program p(d);
  p.open();
  p.focusAndActivate(p.nameField);
  // The keyboard's F1, pressed on the desktop, while the program runs its loop.
  std::thread key([&] { d.velmar({"key", "f1"}); });
  // The condition pumps the queue as well as checking it: the key arrives in this thread's queue,
  // and without the pump nobody would dispatch it.
  bool shown = d.waitUntil([&] {
    p.pump();
    return p.shown().first == 101;
  });
  // Joined before the checks, since destroying a std::thread that is still joinable ends the
  // process.
  key.join();
  EXPECT_TRUE(shown);
  EXPECT_EQ(p.shown().second, "Name field");
}

TEST(HelpInstance, F1ChoosesTheFieldMenuItemOrWindow) {
  Desktop d;
  Program p(d);
  p.open();
  auto f1 = [](HWND at) {
    // Sent straight to the window, past the desktop's keyboard path, so the result can be checked
    // at once without pumping.
    WinSendMsg(at, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY | KC_SCANCODE, 1, 0x3B), MPFROM2SHORT(0, VK_F1));
  };
  p.focusAndActivate(p.nameField);
  f1(p.nameField);
  EXPECT_EQ(p.shown().first, 101);
  // On the window itself (its client has the focus) F1 gives the window's extended help.
  p.focusAndActivate(p.client);
  f1(p.client);
  EXPECT_EQ(p.shown().first, 100);
  // A menu item's help comes from its id.
  p.focusAndActivate(p.client);
  WinSendMsg(p.frame, WM_HELP, MPFROMSHORT(kFileMenu), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  EXPECT_EQ(p.shown().first, 102);
  // F1 in the help window is help on using help.
  auto list = p.helpWindows();
  ASSERT_EQ(list.size(), 1u);
  // The help window took the focus when it showed panel 102, so this F1 goes to it and not to the
  // program.
  f1(WinQueryFocus(HWND_DESKTOP));
  EXPECT_EQ(p.shown(), std::make_pair(0, std::string("Using help")));
  EXPECT_TRUE(gHeard.empty());
}

TEST(HelpInstance, F1InADialogOwnedByTheWindowUsesTheDialogsRow) {
  Desktop d;
  Program p(d);
  p.open();
  FRAMECDATA fcd{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_DLGBORDER, 0, 0};
  // The parent is the desktop and the owner is the main window's client. The dialog has no
  // instance associated with it directly and gets its help through that owner.
  HWND dialog = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Dialog", WS_VISIBLE, 50, 50, 200, 100, p.client, HWND_TOP,
                                kDialogId, &fcd, nullptr);
  ASSERT_TRUE(dialog);
  HWND list = WinCreateWindow(dialog, "HelpControl", "", WS_VISIBLE, 5, 5, 50, 50, dialog, HWND_TOP, kListField,
                              nullptr, nullptr);
  ASSERT_TRUE(list);
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, list));
  ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), dialog);
  WinSendMsg(list, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY | KC_SCANCODE, 1, 0x3B), MPFROM2SHORT(0, VK_F1));
  EXPECT_EQ(p.shown().first, 200);
  // General help in the dialog is the dialog's own extended help.
  WinSetFocus(HWND_DESKTOP, list);
  // The message names no window, so the help manager has to find the dialog by itself. The focus
  // is put back in the dialog first because the help window had taken it.
  WinSendMsg(gHelpInstance, HM_EXT_HELP, nullptr, nullptr);
  EXPECT_EQ(p.shown().first, 300);
  EXPECT_TRUE(gHeard.empty());
  WinDestroyWindow(dialog);
}

TEST(HelpInstance, TheIndexOpensTheSelectedSubject) {
  Desktop d;
  Program p(d);
  p.open();
  WinSendMsg(gHelpInstance, HM_HELP_INDEX, nullptr, nullptr);
  EXPECT_EQ(p.shown().second, "Help index");
  // By title: Error, File menu, Keys of the program, Main window, Name field.
  auto key = [](USHORT vk) {
    WinSendMsg(WinQueryFocus(HWND_DESKTOP), WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, vk));
  };
  // From Error, three steps down reach Main window and one step up returns to Keys of the program,
  // which is panel 200.
  key(VK_DOWN);
  key(VK_DOWN);
  key(VK_DOWN);
  key(VK_UP);
  key(VK_ENTER);
  EXPECT_EQ(p.shown(), std::make_pair(200, std::string("Keys of the program")));
}

TEST(HelpInstance, AnItemMissingFromTheSubtableIsReportedToTheWindow) {
  struct Case {
    ULONG answer;
    int shownAfter;  // the window's extended help when it answers 0, nothing otherwise
  } cases[] = {{0, 100}, {1, -1}};
  Desktop d;
  Program p(d);
  p.open();
  for (const Case& c : cases) {
    gHeard.clear();
    gSubitemAnswer = c.answer;
    // Puts away the panel of the round before; otherwise it would still be visible when answer 1
    // expects none.
    WinSendMsg(gHelpInstance, HM_DISMISS_WINDOW, nullptr, nullptr);
    p.focusAndActivate(p.otherField);
    // No item id is given with CMDSRC_OTHER; the field reported is the one that has the focus,
    // here 150.
    WinSendMsg(p.frame, WM_HELP, nullptr, MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    auto got = heard(HM_HELPSUBITEM_NOT_FOUND);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mp1, HLPM_WINDOW);
    // The window id is in the low half and the item id in the high half: 301 + 150 * 65536 =
    // 9830701.
    EXPECT_EQ(got[0].mp2, MAKELONG(kMainId, kUnlistedField));
    EXPECT_EQ(p.shown().first, c.shownAfter) << c.answer;
  }
  // A menu item the subtable lacks.
  gHeard.clear();
  WinSendMsg(p.frame, WM_HELP, MPFROMSHORT(55), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  auto got = heard(HM_HELPSUBITEM_NOT_FOUND);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mp1, HLPM_MENU);
  EXPECT_EQ(got[0].mp2, MAKELONG(kMainId, 55));
}

TEST(HelpInstance, APanelNotInTheFileIsAnErrorForTheWindow) {
  Desktop d;
  Program p(d);
  p.open();
  EXPECT_EQ(LONGFROMMR(p.display(555)), HMERR_PANEL_NOT_FOUND);
  ASSERT_EQ(heard(HM_ERROR).size(), 1u);
  EXPECT_EQ(heard(HM_ERROR)[0].mp1, HMERR_PANEL_NOT_FOUND);
  EXPECT_EQ(p.shown().first, -1);
  // A window that answers with its error panel gets it shown...
  gHeard.clear();
  gPanelOnError = 300;
  p.display(556);
  EXPECT_EQ(p.shown(), std::make_pair(300, std::string("Error")));
  // ...and when that panel is missing too, it hears of it once, not for ever.
  gHeard.clear();
  // Panel 558 is missing, so the window hears HM_ERROR and asks for 557, which is missing too.
  // That nested failure must not send a second HM_ERROR, or the two would call each other without
  // end.
  gPanelOnError = 557;
  EXPECT_EQ(LONGFROMMR(p.display(558)), HMERR_PANEL_NOT_FOUND);
  EXPECT_EQ(heard(HM_ERROR).size(), 1u);
}

TEST(HelpInstance, ClosingTheHelpWindowHidesItAndKeepsTheProgramRunning) {
  Desktop d;
  Program p(d);
  p.open();
  p.display(101);
  auto list = p.helpWindows();
  ASSERT_EQ(list.size(), 1u);
  HWND helpFrame = list[0]["hwnd"].get<HWND>();
  WinSendMsg(helpFrame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  p.pump();
  EXPECT_TRUE(p.helpWindows().empty());
  // The window is hidden and not destroyed, so the full list still has it.
  ASSERT_EQ(p.helpWindows(true).size(), 1u);
  QMSG q;
  EXPECT_FALSE(WinPeekMsg(p.hab, &q, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  // Shown again, then put away with Esc.
  p.display(101);
  EXPECT_EQ(p.shown().first, 101);
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  WinSendMsg(focus, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY | KC_SCANCODE, 1, 0x01), MPFROM2SHORT(0x1B, VK_ESC));
  EXPECT_TRUE(p.helpWindows().empty());
  // The window the help was over is active again.
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), p.frame);
}

TEST(HelpInstance, AssociationCoversOwnedWindowsAndEndsWithTheInstance) {
  Desktop d;
  Program p(d);
  p.open();
  // Its parent is the desktop, so the link to the instance runs through its owner, the client.
  HWND dialog = WinCreateWindow(HWND_DESKTOP, "HelpControl", "Dialog", 0, 0, 0, 50, 50, p.client, HWND_TOP, 417,
                                nullptr, nullptr);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(WinQueryHelpInstance(p.frame), gHelpInstance);
  EXPECT_EQ(WinQueryHelpInstance(p.nameField), gHelpInstance);
  EXPECT_EQ(WinQueryHelpInstance(dialog), gHelpInstance);
  p.display(101);
  EXPECT_TRUE(WinDestroyHelpInstance(gHelpInstance));
  gHelpInstance = 0;
  EXPECT_EQ(WinQueryHelpInstance(p.frame), 0u);
  // Asked with hidden windows included, so an empty list means the help window went with its
  // instance.
  EXPECT_TRUE(p.helpWindows(true).empty());
  WinDestroyWindow(dialog);
}

TEST(HelpInstance, ZorvankHelpFileIsFoundBesideTheProgram) {
  Desktop d;
  Program p(d);
  HELPINIT hi = Program::init("ZORVANK.HLP");
  // An instance may do without a help table. Panels can still be shown by number, which is all
  // this test does; it creates no main window either.
  hi.phtHelpTable = nullptr;
  gHelpInstance = WinCreateHelpInstance(p.hab, &hi);
  ASSERT_NE(gHelpInstance, 0u) << std::hex << hi.ulReturnCode;
  EXPECT_EQ(LONGFROMMR(p.display(509)), 0u);
  EXPECT_EQ(p.shown(), std::make_pair(509, std::string("Zorvank/2 keys")));
}

// The texts the help window's client drew, as its kept drawing holds them.
std::vector<std::string> textsOf(const Desktop& d, HWND client) {
  std::vector<std::string> out;
  nlohmann::json drawn = d.velmar({"draws", std::to_string(client)}).json();
  for (const auto& op : drawn["ops"])
    if (op["op"] == "text") out.push_back(op["text"]);
  return out;
}

// Compares whole strings, so "Paragraph 2." is not taken for found when only "Paragraph 20." was
// drawn.
bool drew(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(HelpWindow, ALongPanelScrollsToItsLastLineByKeysAndMouse) {
  Desktop d;
  Program p(d);
  p.open();
  ASSERT_EQ(LONGFROMMR(p.display(400)), 0u);
  HWND frame = p.helpWindows()[0]["hwnd"].get<HWND>();
  HWND client = WinWindowFromID(frame, 400);
  ASSERT_NE(client, 0u);
  // Drawing follows the key only once messages are dispatched, so each try pumps first and then
  // reads the drawn texts anew.
  auto showsAfter = [&](const std::string& text) {
    return d.waitUntil([&] {
      p.pump();
      return drew(textsOf(d, client), text);
    });
  };
  auto key = [&](USHORT vk) {
    WinSendMsg(client, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, vk));
  };

  // At its normal size the panel does not fit: the top shows, with a bar.
  ASSERT_TRUE(showsAfter("Paragraph 1 opens the panel."));
  EXPECT_FALSE(drew(textsOf(d, client), "The last line of the panel."));

  key(VK_END);
  ASSERT_TRUE(showsAfter("The last line of the panel."));
  EXPECT_FALSE(drew(textsOf(d, client), "Paragraph 1 opens the panel."));
  auto shot = d.velmar({"shot", testing::TempDir() + "help-scrolled-to-the-end.png"});
  EXPECT_EQ(shot.exitCode, 0) << shot.err;

  key(VK_HOME);
  ASSERT_TRUE(showsAfter("Working through a long panel"));
  // One line down moves the title out of view while the first paragraph stays, which shows the
  // step is a line and not a page.
  key(VK_DOWN);
  EXPECT_TRUE(d.waitUntil([&] {
    p.pump();
    auto t = textsOf(d, client);
    return !drew(t, "Working through a long panel") && drew(t, "Paragraph 1 opens the panel.");
  }));
  key(VK_PAGEDOWN);
  EXPECT_TRUE(d.waitUntil([&] {
    p.pump();
    return !drew(textsOf(d, client), "Paragraph 2.");
  }));
  // Undoes the page and the line in turn, which brings the title back to the top.
  key(VK_PAGEUP);
  key(VK_UP);
  ASSERT_TRUE(showsAfter("Working through a long panel"));

  // The mouse: the bar's lower arrow, then below the thumb a page at a time.
  RECTL rect{};
  // Window coordinates start at the lower left, so the bar's lower arrow lies just above yBottom,
  // at the right edge.
  WinQueryWindowRect(client, &rect);
  auto press = [&](LONG x, LONG y) {
    WinSendMsg(client, WM_BUTTON1DOWN, MPFROM2SHORT(x, y), nullptr);
  };
  press(rect.xRight - 8, rect.yBottom + 8);
  EXPECT_TRUE(d.waitUntil([&] {
    p.pump();
    return !drew(textsOf(d, client), "Working through a long panel");
  }));
  // Ten pages are more than the panel needs; the presses left over must keep the view at its end.
  for (int i = 0; i < 10; ++i) press(rect.xRight - 8, rect.yBottom + 24);
  EXPECT_TRUE(showsAfter("The last line of the panel."));
  // A click on the text itself does not scroll.
  press(rect.xLeft + 20, rect.yTop - 20);
  p.pump();
  EXPECT_TRUE(drew(textsOf(d, client), "The last line of the panel."));
}
