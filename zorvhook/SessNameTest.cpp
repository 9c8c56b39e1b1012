// Session name sources in a real process on a private desktop: this test
// program plays the main program whose keyboard definitions dialog opens,
// with the real TAVROLIN.DLL set up through `velmar emulator` and real
// SAMPLE.EXE windows in the switch list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "SESSNAME.H"

#ifndef LM_INSERTITEM
// Fallback for a toolkit header that does not define the message. The #ifndef leaves a definition
// from the headers in force.
#define LM_INSERTITEM 0x0161
#endif
#ifndef LIT_SORTASCENDING
#define LIT_SORTASCENDING (-2)
#endif

namespace {

// Borrowed pointer to the desktop that the environment owns. It is null before the environment's
// SetUp and after its TearDown, which is why the fixture asserts it first.
scenario::Desktop* desktop = nullptr;
HAB hab = NULLHANDLE;
HMQ hmq = NULLHANDLE;

// One desktop, anchor block and message queue serve every test in the program, so whatever a test
// leaves in the store, the profile or the recorded inserts reaches the next one unless the fixture
// resets it.
class DeskEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    desktop_ = std::make_unique<scenario::Desktop>();
    desktop = desktop_.get();
    hab = WinInitialize(0);
    // Window creation needs a message queue on this thread, so the queue has to exist before a
    // fixture makes its list window.
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
    WinRegisterClass(hab, "CandidateList", CandidateListProc, 0, 0);
  }
  // Takes things down in reverse order: the queue goes before its anchor block, and the shared
  // pointer is cleared before the desktop behind it is destroyed.
  void TearDown() override {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    desktop = nullptr;
    desktop_.reset();
  }

  // What a combo box's list was asked to insert, in order.
  static std::vector<std::pair<SHORT, std::string>>& inserts() {
    // A function-local static, so the window procedure and the fixture reach the same vector. It
    // outlives each test and has to be cleared wherever Offered() is to see one opening only.
    static std::vector<std::pair<SHORT, std::string>> v;
    return v;
  }

 private:
  // Plays the list part of a combo box: it records an insert and passes other messages to the
  // default procedure. The text is copied into a std::string, because the sender's buffer may be
  // reused after the message returns.
  static MRESULT EXPENTRY CandidateListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == LM_INSERTITEM) {
      // The cast to SHORT restores the sign: LIT_SORTASCENDING arrives in the low word as 65534
      // and becomes -2 again, so Offered() can compare it with the constant.
      inserts().emplace_back((SHORT)SHORT1FROMMP(mp1), std::string(static_cast<const char*>(PVOIDFROMMP(mp2))));
      // Answers with the zero-based index of the new item, as a list box does: the first insert
      // returns 0.
      return MRFROMLONG(inserts().size() - 1);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }

  std::unique_ptr<scenario::Desktop> desktop_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it, so nothing here may do so.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new DeskEnvironment);

// Whether a file of that name is mapped into this process.
bool Mapped(const std::string& name) {
  // The path is the last field of a maps line, so comparing the line's end finds the file in
  // whatever folder it lies. The comparison is case-sensitive.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return true;
  return false;
}

std::string RingSlot(ULONG i) {
  CHAR sz[HK_TITLESLOT];
  StoreGetTitle(HotStore()->togname[i], HK_TITLESLOT, sz, sizeof sz);
  return sz;
}

// Collects titles up to the first empty slot, so a title behind a gap is not returned. Tests that
// care about gaps read RingSlot() directly.
std::vector<std::string> Ring() {
  std::vector<std::string> ring;
  for (ULONG i = 0; i < HK_RINGSLOTS && !RingSlot(i).empty(); i++) ring.push_back(RingSlot(i));
  return ring;
}

class SessionNames : public testing::Test {
 protected:
  // Starts each test with an initial store, no recorded inserts, no emulator and no profile title.
  // A test that wants one of the last two sets it up itself.
  void SetUp() override {
    ASSERT_TRUE(desktop);
    StoreCopyIn(HotStore(), &hksInitial, sizeof(HotKeyStore));
    // Has to follow the copy of hksInitial, which overwrites the whole store, this field included.
    StoreSetULong(&HotStore()->habMain, hab);
    DeskEnvironment::inserts().clear();
    velmar({"emulator", "remove"});
    velmar({"prf", "user", "KRELVAN", "szTit", "--delete"});
    // A child of HWND_OBJECT is never displayed; it is there only to receive the insert messages.
    hwndList_ = WinCreateWindow(HWND_OBJECT, "CandidateList", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 416, 0, 0);
    ASSERT_NE(hwndList_, NULLHANDLE);
  }
  void TearDown() override {
    // Also runs after tests that have already freed the emulator, so FreeEmulator has to tolerate
    // a second call.
    FreeEmulator();
    WinDestroyWindow(hwndList_);
  }

  scenario::CommandResult velmar(const std::vector<std::string>& args) { return desktop->velmar(args); }

  // Installs the library, then sets its sessions. The --log option is what gives EmulatorCalls()
  // something to read. A failing ASSERT leaves only this helper, and the calling test carries on.
  void Emulator(const std::vector<std::string>& sessions) {
    ASSERT_EQ(velmar({"emulator", "install"}).exitCode, 0);
    std::vector<std::string> args{"emulator", "sessions", "--log"};
    args.insert(args.end(), sessions.begin(), sessions.end());
    auto r = velmar(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // The title travels as hex so that a terminating NUL, or its absence, survives the command line.
  void ProfileTitle(const std::string& hex) {
    ASSERT_EQ(velmar({"prf", "user", "KRELVAN", "szTit", "--hex", hex}).exitCode, 0);
  }

  // The dialog's opening, as far as the session name sources go.
  ULONG OpenDialog() {
    // Loading comes first, because AddHostTitles reaches the emulator through the entry point that
    // this call sets. The result is the number of titles offered.
    LoadEmulator();
    return AddHostTitles(hwndList_);
  }

  // Returns the texts in insertion order and checks on the way that each was sent with the sorting
  // flag. A wrong flag fails the test without stopping it.
  std::vector<std::string> Offered() {
    std::vector<std::string> titles;
    for (const auto& [flag, text] : DeskEnvironment::inserts()) {
      EXPECT_EQ(flag, LIT_SORTASCENDING) << text;
      titles.push_back(text);
    }
    return titles;
  }

  // The calls the emulator was given, as "function data rc".
  std::vector<std::string> EmulatorCalls() {
    // Reading with --clear empties the log, so a second call would show only later traffic. A call
    // without data leaves two blanks in a row, as in "10  0".
    std::vector<std::string> calls;
    for (const auto& c : velmar({"emulator", "log", "--clear"}).json())
      calls.push_back(std::to_string(c["function"].get<int>()) + " " + c["data"].get<std::string>() + " " +
                      std::to_string(c["rc"].get<int>()));
    return calls;
  }

  static std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // The unsigned type matters: as a signed char, 0xff would shift to a negative index. 'K' is
    // 0x4b and gives "4b".
    for (unsigned char c : bytes) {
      s.push_back(digits[c >> 4]);
      s.push_back(digits[c & 15]);
    }
    return s;
  }

  HWND hwndList_ = NULLHANDLE;
};

TEST_F(SessionNames, WithoutTheEmulatorThereAreNoHostTitlesAndTheRingStaysEmpty) {
  // The profile title is present on purpose: it shows that without the emulator even this title is
  // not offered.
  ProfileTitle(Hex(std::string("Krelvan Terminal") + '\0'));
  EXPECT_EQ(OpenDialog(), 0u);
  EXPECT_EQ(HotEmu()->emumod, NULLHANDLE);
  EXPECT_EQ(HotEmu()->emuentry, nullptr);
  EXPECT_STREQ(HotEmu()->emufail, "TAVROLIN");
  EXPECT_TRUE(Offered().empty());
  EXPECT_TRUE(Ring().empty());
  // With no entry point every helper answers as if nothing were there.
  EXPECT_EQ(HllQuerySessionCount(), 0u);
  CHAR ach[HLL_DESCRIPTOR];
  EXPECT_EQ(HllQuerySessions(1, ach), 1u);
  EXPECT_EQ(HllConnect('A'), 1u);
  EXPECT_EQ(HllDisconnect('A'), 1u);
}

// The library on the machine, but its folder not on the module path: as
// good as absent.
TEST_F(SessionNames, TheModulePathDecidesWhetherTheLibraryIsFound) {
  Emulator({"A:hosta"});
  const std::filesystem::path settings = desktop->prefix() / "settings.ini";
  std::ifstream in(settings);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  const std::string original = text.str();
  const std::string without = std::regex_replace(original, std::regex("module_path = [^\n]*"), "module_path = C:\\VELMAR\\APPS\\DLL");
  // Guards against a pattern that matched nothing, which would leave the path intact and the rest
  // of the test meaningless. It stands before the write, so a failure leaves the settings file
  // untouched.
  ASSERT_NE(without, original);
  // The temporary stream closes at the end of the statement, so the new text is on disk before the
  // dialog opens.
  std::ofstream(settings) << without;
  EXPECT_EQ(OpenDialog(), 0u);
  EXPECT_EQ(HotEmu()->emumod, NULLHANDLE);
  EXPECT_TRUE(Ring().empty());
  FreeEmulator();
  // Puts the original path back, both for the second opening and for later tests on the same
  // desktop.
  std::ofstream(settings) << original;
  EXPECT_EQ(OpenDialog(), 1u);
  EXPECT_NE(HotEmu()->emuentry, nullptr);
}

TEST_F(SessionNames, AHostSessionIsOfferedAndFillsTheEmptyRing) {
  Emulator({"A:hosta:H:1920:0", "B:pcsess:P:1920:0"});
  ProfileTitle(Hex(std::string("Krelvan Terminal") + '\0'));
  // Two titles: host session A and the profile title. Session B has type P and is not offered.
  EXPECT_EQ(OpenDialog(), 2u);
  EXPECT_EQ(Offered(), (std::vector<std::string>{"HOSTA - A", "Krelvan Terminal"}));
  EXPECT_EQ(Ring(), std::vector<std::string>{"HOSTA - A"});
  // Counted, listed, listed again for the ring, connected and let go.
  EXPECT_EQ(EmulatorCalls(), (std::vector<std::string>{"10  2", "10  0", "10  0", "1 A 0", "2 A 0"}));
  // The library stays loaded while the dialog is open, and goes at OK or Cancel.
  HMODULE hmod = NULLHANDLE;
  // This query finds only a module that is already loaded and does not load one, so it can be used
  // to show both presence and, after FreeEmulator, absence.
  EXPECT_EQ(DosQueryModuleHandle("TAVROLIN", &hmod), NO_ERROR);
  EXPECT_TRUE(Mapped("TAVROLIN.DLL"));
  FreeEmulator();
  EXPECT_EQ(HotEmu()->emumod, NULLHANDLE);
  EXPECT_EQ(HotEmu()->emuentry, nullptr);
  EXPECT_NE(DosQueryModuleHandle("TAVROLIN", &hmod), NO_ERROR);
  EXPECT_FALSE(Mapped("TAVROLIN.DLL"));
}

TEST_F(SessionNames, TheRingFillTakesConnectedSessionsOrTheProfileTitle) {
  const std::string krelvan = Hex(std::string("Krelvan Terminal") + '\0');
  // The last field of a full session entry is the result of connecting. With 0, 4 or 5 the
  // session's own title enters the ring; with 1 or 11 the profile title takes its place, if there
  // is one. A size of 0 keeps the session from being offered at all.
  const struct {
    const char* what;
    std::vector<std::string> sessions;
    bool profileTitle;
    std::vector<std::string> offered;
    std::vector<std::string> ring;
  } cases[] = {
      {"A cannot be connected", {"A:hosta:H:1920:11", "B:pcsess:P"}, true, {"HOSTA - A", "Krelvan Terminal"}, {"Krelvan Terminal"}},
      {"nor the profile title read", {"A:hosta:H:1920:11"}, false, {"HOSTA - A"}, {}},
      {"host busy counts as connected", {"A:hosta:H:1920:4"}, false, {"HOSTA - A"}, {"HOSTA - A"}},
      {"input inhibited counts as connected", {"A:hosta:H:1920:5"}, false, {"HOSTA - A"}, {"HOSTA - A"}},
      {"two hosts", {"A:hosta", "C:hostc"}, false, {"HOSTA - A", "HOSTC - C"}, {"HOSTA - A", "HOSTC - C"}},
      // Each unconnectable host gives the profile title (OK then refuses the ring).
      {"two hosts not connected", {"A:hosta:H:1920:11", "C:hostc:H:1920:1"}, true,
       {"HOSTA - A", "HOSTC - C", "Krelvan Terminal"}, {"Krelvan Terminal", "Krelvan Terminal"}},
      {"no presentation space", {"A:hosta:H:0:0", "C:hostc"}, false, {"HOSTC - C"}, {"HOSTC - C"}},
      {"a long name of blanks", {"A:        "}, false, {" - A"}, {" - A"}},
      {"lower case, trailing underscores and blanks", {"A:Ho_st__ "}, false, {"HO_ST - A"}, {"HO_ST - A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's SetUp runs once for the whole table, so each round resets the store itself; a
    // ring left filled by the previous round would not be filled again.
    StoreCopyIn(HotStore(), &hksInitial, sizeof(HotKeyStore));
    DeskEnvironment::inserts().clear();
    Emulator(c.sessions);
    if (c.profileTitle) {
      ProfileTitle(krelvan);
    } else {
      // The profile keeps its value between rounds, so a case without a title has to delete what
      // an earlier case wrote.
      velmar({"prf", "user", "KRELVAN", "szTit", "--delete"});
    }
    OpenDialog();
    EXPECT_EQ(Offered(), c.offered);
    EXPECT_EQ(Ring(), c.ring);
    FreeEmulator();
  }
}

TEST_F(SessionNames, TheEmulatorCommandRefusesBadSessions) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"emulator", "sessions", "A:x:H:z"}, {"emulator", "sessions", "--count"}, {"emulator", "bogus"},
           {"emulator", "install", "extra"}, {"emulator", "sessions", "AB:x"}}) {
    auto r = velmar(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_FALSE(r.err.empty());
  }
  // A refused command leaves the sessions as they were.
  Emulator({"A:hosta"});
  velmar({"emulator", "sessions", "B:x:P:bad"});
  // One title proves that A is still set up: had the refused command installed B, a type P
  // session, nothing would be offered.
  EXPECT_EQ(OpenDialog(), 1u);
}

TEST_F(SessionNames, ARingThatIsNotEmptyIsNotTouched) {
  Emulator({"A:hosta"});
  StoreSetTitle(HotStore()->togname[0], "MAIL");
  StoreSetTitle(HotStore()->togname[2], "BEHIND A GAP");
  OpenDialog();
  EXPECT_EQ(Offered(), std::vector<std::string>{"HOSTA - A"});
  EXPECT_EQ(RingSlot(0), "MAIL");
  // The gap stays a gap: the fill neither uses an empty slot in the middle nor moves later titles
  // up.
  EXPECT_EQ(RingSlot(1), "");
  EXPECT_EQ(RingSlot(2), "BEHIND A GAP");
  EXPECT_EQ(EmulatorCalls(), (std::vector<std::string>{"10  2", "10  0"}));  // nothing connected
}

TEST_F(SessionNames, TheRingTakesAtMost32Sessions) {
  std::vector<std::string> sessions;
  const std::string names = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 sessions
  for (char ch : names) sessions.push_back(std::string(1, ch) + ":host");
  Emulator(sessions);
  OpenDialog();
  // The limit of 32 applies to the ring only; the list is offered all 40.
  EXPECT_EQ(Offered().size(), 40u);
  ASSERT_EQ(Ring().size(), 32u);
  EXPECT_EQ(Ring()[0], "HOST - A");
  // Slots count from 0: A to Z take 0 to 25 and a to f take 26 to 31, so f is the last session to
  // fit.
  EXPECT_EQ(Ring()[31], "HOST - f");
}

// The emulator is outside this system: whatever it answers, the dialog
// opens, takes what makes sense and nothing more.
TEST_F(SessionNames, AnEmulatorThatAnswersGarbage) {
  const std::string garbageName = "raw:41" "ff00e01f7e2020" "20" "48" "8007";  // name bytes FF 00 E0 1F 7E
  // A count above the sessions present adds no titles, while a count below them cuts the list:
  // with 1 for A and C, only A is offered. In the name of mixed bytes, the text ends at the NUL
  // after FF.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> offered;
  } cases[] = {
      {"a count far above its sessions", {"--count", "65535", "A:hosta"}, {"HOSTA - A"}},
      {"a count above its sessions", {"--count", "7", "A:hosta", "B:pc:P"}, {"HOSTA - A"}},
      {"a count below its sessions", {"--count", "1", "A:hosta", "C:hostc"}, {"HOSTA - A"}},
      {"an error for the count", {"--query-rc", "9", "A:hosta"}, {}},
      {"return code 1 for the count", {"--query-rc", "1", "A:hosta"}, {"HOSTA - A"}},
      {"bytes of every kind in a name", {garbageName}, {"\xff - A"}},
      {"a NUL short name", {"raw:00686f737461202020488007"}, {"HOSTA - "}},
      {"a type in lower case", {"raw:41686f737461202020688007"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreCopyIn(HotStore(), &hksInitial, sizeof(HotKeyStore));
    DeskEnvironment::inserts().clear();
    Emulator(c.args);
    OpenDialog();
    EXPECT_EQ(Offered(), c.offered);
    // Only an upper bound: a title that was offered need not reach the ring, but the ring may not
    // hold more titles than were offered.
    EXPECT_LE(Ring().size(), c.offered.size());
    FreeEmulator();
  }
}

TEST_F(SessionNames, TheProfileTitleIsTakenAsItIsAndCutToItsBuffer) {
  // The 40-character case leaves 31 characters, which with the terminator makes 32 bytes. The
  // empty title adds no ring entry.
  const struct {
    const char* what;
    std::string data;
    std::vector<std::string> ring;
  } cases[] = {
      {"terminated", std::string("krelvan  term__") + '\0', {"krelvan  term__"}},
      {"no terminator", "Krelvan", {"Krelvan"}},
      {"longer than its buffer", std::string(40, 'K'), {std::string(31, 'K')}},
      {"empty", std::string(1, '\0'), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreCopyIn(HotStore(), &hksInitial, sizeof(HotKeyStore));
    // Connect result 11 keeps the session's own title out of the ring, so what lands there can
    // only be the profile title.
    Emulator({"A:hosta:H:1920:11"});
    ProfileTitle(Hex(c.data));
    OpenDialog();
    EXPECT_EQ(Ring(), c.ring);
    FreeEmulator();
  }
}

TEST_F(SessionNames, EverySwitchListTitleIsOfferedAndTheStoresSnapshotIsLeftAlone) {
  const std::string longTitle(100, 'w');
  desktop->startSample("Mail - Inbox");
  desktop->startSample("editor");
  desktop->startSample("Hidden One", {"--state", "hidden"});
  desktop->startSample("Not In The Window List", {"--invisible"});
  desktop->startSample("No Jump", {"--nojump"});
  desktop->startSample(longTitle);
  std::vector<std::string> listed;
  // The started programs enter the switch list in their own time, so the test polls. The vector is
  // emptied on each poll, or titles from earlier polls would be counted twice.
  ASSERT_TRUE(desktop->waitUntil([&] {
    listed.clear();
    for (const auto& e : desktop->switchList()) listed.push_back(e["title"]);
    return listed.size() >= 6;
  }));
  // The session actions' snapshot in the store, as another process left it.
  std::memset(&HotStore()->swlist, 0x5A, sizeof HotStore()->swlist);
  EXPECT_EQ(AddSwitchTitles(hwndList_), listed.size());
  std::vector<std::string> offered = Offered();
  for (const char* title : {"Mail - Inbox", "editor", "Hidden One", "Not In The Window List", "No Jump"})
    EXPECT_NE(std::find(offered.begin(), offered.end(), title), offered.end()) << title;
  // A title longer than a switch entry holds comes cut, terminated.
  EXPECT_NE(std::find(offered.begin(), offered.end(), longTitle.substr(0, MAXNAMEL + 3)), offered.end());
  // Sorting both sides makes the comparison independent of order while still noticing a missing or
  // doubled title.
  std::sort(listed.begin(), listed.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, listed);
  // The snapshot was filled with 0x5A beforehand, so a different value in any byte shows that
  // AddSwitchTitles wrote into the store.
  const auto* pb = reinterpret_cast<const unsigned char*>(&HotStore()->swlist);
  EXPECT_TRUE(std::all_of(pb, pb + sizeof HotStore()->swlist, [](unsigned char b) { return b == 0x5A; }));
}

}  // namespace

namespace {

MRESULT EXPENTRY PlainClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(SessionNames, OnlyTheFirst256SwitchEntriesAreOffered) {
  WinRegisterClass(hab, "PlainClient", PlainClientProc, 0, 0);
  std::vector<HWND> frames;
  for (int i = 0; i < 260; i++) {
    // Without FCF_TASKLIST the frame gets no switch entry of its own, so the one added below is
    // its only entry.
    ULONG flCreate = FCF_TITLEBAR;
    HWND hwndClient = NULLHANDLE;
    const std::string title = "Frame " + std::to_string(i);
    HWND hwnd = WinCreateStdWindow(HWND_DESKTOP, 0, &flCreate, "PlainClient", title.c_str(), 0, NULLHANDLE, 0, &hwndClient);
    ASSERT_NE(hwnd, NULLHANDLE);
    frames.push_back(hwnd);
    SWCNTRL swctl{};
    swctl.hwnd = hwnd;
    TID tid = 0;
    WinQueryWindowProcess(hwnd, &swctl.idProcess, &tid);
    swctl.uchVisibility = SWL_VISIBLE;
    swctl.fbJump = SWL_JUMPABLE;
    std::snprintf(swctl.szSwtitle, sizeof swctl.szSwtitle, "%s", title.c_str());
    ASSERT_NE(WinAddSwitchEntry(&swctl), NULLHANDLE);
  }
  // With no buffer the call only returns the number of entries. More than 256 must exist, or the
  // limit would not be tested.
  ASSERT_GT(WinQuerySwitchList(hab, 0, 0), 256u);
  EXPECT_EQ(AddSwitchTitles(hwndList_), 256u);
  EXPECT_EQ(Offered().size(), 256u);
  for (HWND hwnd : frames) {
    // The switch handle is looked up through the window, so the entry has to go before the window
    // is destroyed.
    WinRemoveSwitchEntry(WinQuerySwitchHandle(hwnd, 0));
    WinDestroyWindow(hwnd);
  }
}

}  // namespace
