// The session actions against the real switch list, window positions and
// activation of a desktop, with frames of this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "HookTestDesk.h"
#include "SESSACT.H"

namespace {

using namespace hooktest;

// Sets up frames and the hot key store, calls one session action and then looks at activation,
// window state and the system commands each frame received. The title helpers are tested first on
// plain buffers, then switching to one session, finding and stepping the ring, and applying a
// command to many windows. The actions share the store: titles, flags, the switch list snapshot
// and the remembered titles stay there between calls, so the desk is reset around each test and
// inside loops over cases. Effects arrive as messages, so a test must pump before it looks:
// PumpUntil for what has to happen, PumpPending before checking that something did not.
class SessionActions : public testing::Test {
 protected:
  void SetUp() override { ResetDesk(); }
  void TearDown() override { ResetDesk(); }

  // Writes only as many slots as there are titles and leaves the rest alone, so a shorter ring
  // needs a reset desk first. An empty string makes a gap.
  void SetRing(const std::vector<std::string>& titles) {
    for (size_t i = 0; i < titles.size(); i++) StoreSetTitle(HotStore()->togname[i], titles[i].c_str());
  }
  // Activation is complete only after messages have been handled, so asking ActiveWindow straight
  // after a switch could still give the old window.
  bool WaitActive(HWND hwnd) {
    return PumpUntil([&] { return ActiveWindow() == hwnd; });
  }
};

// ---- Title handling -----------------------------------------------------------

TEST(Titles, TrimRemovesTrailingBlanksControlsAndUnderscores) {
  struct Case {
    std::string in, out;
  };
  // Only the tail is cut, and a mixed tail goes in one call: "MAIL _\t_ \x01" becomes "MAIL".
  // Blanks in front and underscores inside a title stay.
  const Case cases[] = {
      {"MAIL", "MAIL"},         {"MAIL  ", "MAIL"},     {"MAIL__", "MAIL"},   {"MAIL _\t_ \x01", "MAIL"},
      {"MA_IL", "MA_IL"},       {"  MAIL", "  MAIL"},   {"___", ""},          {"", ""},
      {"A\xA0", "A\xA0"},  // above 0x20 when unsigned: kept
  };
  for (const Case& c : cases) {
    CHAR slot[HK_TITLESLOT];
    StoreSetTitle(slot, c.in.c_str());
    // TrimTitle works in the slot itself and returns the length that is left, so both the number
    // and the text are checked.
    EXPECT_EQ(TrimTitle(slot, HK_TITLESLOT), c.out.size()) << c.in;
    EXPECT_EQ(std::string(slot), c.out) << c.in;
  }
}

TEST(Titles, UpperCaseChangesOnlyTheLettersAToZ) {
  CHAR slot[HK_TITLESLOT];
  // The brace comes directly after z in the character table and would change if the range were one
  // too long. The two characters above 0x7F must stay whatever the locale says.
  StoreSetTitle(slot, "mail - Inbox [3] \xe4\xfc z{");
  UpperTitle(slot, HK_TITLESLOT);
  EXPECT_STREQ(slot, "MAIL - INBOX [3] \xe4\xfc Z{");
}

TEST(Titles, AnUnterminatedSlotIsCutAt83) {
  CHAR slot[HK_TITLESLOT];
  // The slot has no NUL at all now. Building a std::string from it afterwards relies on the one
  // UpperTitle has to write.
  std::memset(slot, 'm', sizeof slot);
  UpperTitle(slot, HK_TITLESLOT);
  EXPECT_EQ(std::string(slot), std::string(83, 'M'));
  std::memset(slot, ' ', sizeof slot);
  slot[0] = 'x';
  // Trimming has to find an end by itself here and then go back over the blanks to the x in place
  // 0.
  EXPECT_EQ(TrimTitle(slot, HK_TITLESLOT), 1u);
  EXPECT_STREQ(slot, "x");
}

TEST(Titles, ExactAndPartialMatching) {
  struct Case {
    const char* stored;
    const char* window;
    BOOL exact;
    BOOL match;
  };
  // An empty stored title matches nothing, not even an empty window title when exact, so an unused
  // slot never selects a window. A partial match may lie anywhere in the window title, but the
  // stored title must fit in whole: "EDITOR X" is not found in "Editor".
  const Case cases[] = {
      {"EDIT", "My Editor", FALSE, TRUE},  {"EDIT", "My Editor", TRUE, FALSE}, {"edit", "Edit", TRUE, TRUE},
      {"EDIT", "eDiT", TRUE, TRUE},        {"EDITOR X", "Editor", FALSE, FALSE}, {"", "Anything", FALSE, FALSE},
      {"", "", TRUE, FALSE},               {"MAIL", "Mail - Inbox", FALSE, TRUE}, {"INBOX", "Mail - Inbox", FALSE, TRUE},
      {"MAIL ", "Mail", FALSE, FALSE},  // matching itself does not trim
  };
  for (const Case& c : cases) {
    CHAR stored[HK_TITLESLOT];
    CHAR window[MAXNAMEL + 4] = {0};
    StoreSetTitle(stored, c.stored);
    std::strcpy(window, c.window);
    EXPECT_EQ(MatchTitle(stored, HK_TITLESLOT, window, sizeof window, c.exact), c.match)
        << c.stored << " / " << c.window << " exact " << c.exact;
  }
}

// ---- SwitchToSession -----------------------------------------------------------

TEST_F(SessionActions, SwitchesToTheFirstMatchAndMaximizesOnRequest) {
  HWND hwndEdit = CreateFrame("My Editor");
  HWND hwndMail = CreateFrame("Mail - Inbox");
  CHAR szTitle[HK_TITLESLOT] = "EDIT";
  // The arguments after the title are the message to post, its command, whether to skip minimized
  // windows, and whether the match must be exact. With message 0 the command is ignored, which the
  // check after the pump shows.
  EXPECT_TRUE(SwitchToSession(szTitle, 0, SC_MAXIMIZE, FALSE, FALSE));
  EXPECT_TRUE(WaitActive(hwndEdit));
  PumpPending();
  EXPECT_FALSE(IsMaximized(hwndEdit)) << "no message asked for";

  std::strcpy(szTitle, "MAIL");
  EXPECT_TRUE(SwitchToSession(szTitle, WM_SYSCOMMAND, SC_MAXIMIZE, FALSE, FALSE));
  EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == hwndMail && IsMaximized(hwndMail); }));
  // Comparing the whole list also proves that the command was posted just once.
  EXPECT_EQ(SysCommandsOf(hwndMail), std::vector<ULONG>{SC_MAXIMIZE});
}

TEST_F(SessionActions, ExactMatchingTakesOnlyTheWholeTitle) {
  HWND hwndMy = CreateFrame("My Editor");
  HWND hwndEdit = CreateFrame("edit");
  CHAR szTitle[HK_TITLESLOT] = "EDIT";
  EXPECT_TRUE(SwitchToSession(szTitle, 0, 0, FALSE, TRUE));
  EXPECT_TRUE(WaitActive(hwndEdit));
  // Both titles contain EDIT. My Editor was created first and so comes first in the switch list.
  EXPECT_TRUE(SwitchToSession(szTitle, 0, 0, FALSE, FALSE));
  EXPECT_TRUE(WaitActive(hwndMy)) << "partial: the earlier entry wins";
}

TEST_F(SessionActions, OnlyTheFirstMatchingEntryIsConsidered) {
  struct Case {
    const char* what;
    FrameSetup first;
  };
  // In each case MAIL one matches but cannot be switched to, and MAIL two could be. The search
  // must not go on to the second.
  const Case cases[] = {
      {"invisible entry", {.title = "MAIL one", .visibility = SWL_INVISIBLE}},
      {"entry not switchable", {.title = "MAIL one", .jump = SWL_NOTJUMPABLE}},
  };
  for (const Case& c : cases) {
    ResetDesk();
    HWND hwndOther = CreateFrame("Other");
    CreateFrame(c.first);
    CreateFrame("MAIL two");
    // A known window is made active first, so that a wrong switch would be visible as a change.
    WinSetActiveWindow(HWND_DESKTOP, hwndOther);
    ASSERT_TRUE(WaitActive(hwndOther));
    CHAR szTitle[HK_TITLESLOT] = "MAIL";
    EXPECT_FALSE(SwitchToSession(szTitle, 0, 0, FALSE, FALSE)) << c.what;
    PumpPending();
    EXPECT_EQ(ActiveWindow(), hwndOther) << c.what;
  }
}

TEST_F(SessionActions, AHiddenWindowIsShownUnlessMinimizedOnesAreSkipped) {
  HWND hwndMail = CreateFrame(FrameSetup{.title = "MAIL", .hidden = true});
  CreateFrame("Other");
  CHAR szTitle[HK_TITLESLOT] = "MAIL";
  // With skipping on, a hidden window is treated like a minimized one: the call fails and leaves
  // it hidden.
  EXPECT_FALSE(SwitchToSession(szTitle, 0, 0, TRUE, FALSE));
  EXPECT_TRUE(IsHidden(hwndMail));
  EXPECT_TRUE(SwitchToSession(szTitle, 0, 0, FALSE, FALSE));
  EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == hwndMail && !IsHidden(hwndMail); }));
}

TEST_F(SessionActions, SkipMinimizedPassesAMinimizedFirstMatch) {
  CreateFrame(FrameSetup{.title = "MAIL", .minimized = true});
  CHAR szTitle[HK_TITLESLOT] = "MAIL";
  // The window is the only match, so skipping it leaves nothing to switch to. The second call
  // shows that the flag alone made the difference.
  EXPECT_FALSE(SwitchToSession(szTitle, 0, 0, TRUE, FALSE));
  EXPECT_TRUE(SwitchToSession(szTitle, 0, 0, FALSE, FALSE));
}

TEST_F(SessionActions, ALowerCaseStoredTitleIsUpperCaseAfterUse) {
  HotKeyStore* pStore = HotStore();
  HWND hwndMail = CreateFrame("Mail - Inbox");
  StoreSetTitle(pStore->sessname[5], "mail");
  // The slot of the store is passed, not a copy, so upper casing for the comparison changes the
  // stored title for good.
  EXPECT_TRUE(SwitchToSession(pStore->sessname[5], 0, 0, FALSE, FALSE));
  EXPECT_EQ(Title(pStore->sessname[5]), "MAIL");
  EXPECT_TRUE(WaitActive(hwndMail));
  // The snapshot's copies of the window titles are upper case too.
  bool fSeen = false;
  for (ULONG i = 0; i < pStore->swlist.cswentry; i++) {
    if (pStore->swlist.aswentry[i].swctl.hwnd != hwndMail) continue;
    EXPECT_STREQ(pStore->swlist.aswentry[i].swctl.szSwtitle, "MAIL - INBOX");
    fSeen = true;
  }
  // Without this the loop would pass even if the window were not in the snapshot at all.
  EXPECT_TRUE(fSeen);
}

TEST_F(SessionActions, OnlyTheFirst256SwitchEntriesAreSeen) {
  // The desktop's own entries come first; ours follow them.
  int cBefore = (int)WinQuerySwitchList(Hab(), 0, 0);
  std::vector<HWND> windows;
  // 300 windows exceed the limit by themselves, whatever number of entries the desktop already
  // has.
  for (int i = 0; i < 300; i++) {
    char title[32];
    std::snprintf(title, sizeof title, "W%03d", i);
    windows.push_back(CreateFrame(title));
  }
  // Window i is entry cBefore + i, and entry 255 is the last one read. With two entries of the
  // desktop, W253 is the last found and W254 the first missed.
  int iLastSeen = 255 - cBefore;
  CHAR szTitle[HK_TITLESLOT];
  std::snprintf(szTitle, sizeof szTitle, "W%03d", iLastSeen);
  EXPECT_TRUE(SwitchToSession(szTitle, 0, 0, FALSE, TRUE));
  EXPECT_TRUE(WaitActive(windows[iLastSeen]));
  std::snprintf(szTitle, sizeof szTitle, "W%03d", iLastSeen + 1);
  EXPECT_FALSE(SwitchToSession(szTitle, 0, 0, FALSE, TRUE));
  std::strcpy(szTitle, "W299");
  EXPECT_FALSE(SwitchToSession(szTitle, 0, 0, FALSE, TRUE));
  // The count returned and the one kept in the store both stop at the limit, though more windows
  // exist.
  EXPECT_EQ(FillSwitchList(), 256u);
  EXPECT_EQ(HotStore()->swlist.cswentry, 256u);
}

TEST_F(SessionActions, NoEntriesNoSwitch) {
  CHAR szTitle[HK_TITLESLOT] = "ANY";
  // The desktop may have entries of its own; none has this title.
  std::strcpy(szTitle, "NO SUCH WINDOW TITLE");
  EXPECT_FALSE(SwitchToSession(szTitle, 0, 0, FALSE, FALSE));
  CHAR szEmpty[HK_TITLESLOT] = "";
  CreateFrame("Editor");
  // An empty string is contained in every title, so without a rule of its own it would switch to
  // the first window in the list.
  EXPECT_FALSE(SwitchToSession(szEmpty, 0, 0, FALSE, FALSE));
}

// ---- FindRingPosition ------------------------------------------------------------

TEST_F(SessionActions, RingPositionArithmetic) {
  std::vector<std::string> all32;
  // T100 to T131 all have the same length, so none is contained in another. With T1 and T10 a
  // partial match would stop at the wrong slot.
  for (int i = 0; i < 32; i++) all32.push_back("T" + std::to_string(100 + i));
  struct Case {
    const char* what;
    std::vector<std::string> ring;  // slots from 0; "" leaves a slot empty
    std::string active;
    ULONG direction;
    ULONG position;
    bool setsReturn;
  };
  // Forward takes the next slot, or 0 if that one is empty: from Mail in slot 1, with slot 2
  // empty, NEWS in slot 3 is not reached. Backward from slot 0 takes the highest filled slot, even
  // across a gap, so it gives 4 in the fifth case. Searching for the active window stops at the
  // first empty slot, and forward it also leaves out slot 31.
  const Case cases[] = {
      {"forward from the last of two", {"CLOCK", "MAIL"}, "Mail - Inbox", RING_FORWARD, 0, false},
      {"forward from slot 0", {"CLOCK", "MAIL"}, "Clock", RING_FORWARD, 1, false},
      {"backward from slot 1", {"CLOCK", "MAIL"}, "Mail - Inbox", RING_BACKWARD, 0, false},
      {"backward from slot 0 to the highest", {"CLOCK", "MAIL", "NEWS"}, "Clock", RING_BACKWARD, 2, false},
      {"backward from slot 0 over a gap", {"CLOCK", "MAIL", "", "", "NEWS"}, "Clock", RING_BACKWARD, 4, false},
      {"backward from slot 0, ring of one", {"CLOCK"}, "Clock", RING_BACKWARD, 0, false},
      {"forward ends at the first empty slot", {"CLOCK", "MAIL", "", "NEWS"}, "Mail", RING_FORWARD, 0, false},
      {"outside the ring, forward", {"CLOCK", "MAIL"}, "Editor", RING_FORWARD, 0, true},
      {"outside the ring, backward", {"CLOCK", "MAIL"}, "Editor", RING_BACKWARD, 0, true},
      {"behind an empty slot counts as outside", {"CLOCK", "", "NEWS"}, "News", RING_FORWARD, 0, true},
      {"empty ring", {}, "Editor", RING_FORWARD, 0, true},
      {"forward from slot 30", all32, "T130", RING_FORWARD, 31, false},
      {"forward never looks at slot 31", all32, "T131", RING_FORWARD, 0, true},
      {"backward sees slot 31", all32, "T131", RING_BACKWARD, 30, false},
      {"trailing blanks and underscores are trimmed", {"CLOCK  __", "MAIL"}, "Clock", RING_FORWARD, 1, false},
      {"ring titles match in any case", {"clock", "mail"}, "CLOCK", RING_FORWARD, 1, false},
  };
  for (const Case& c : cases) {
    ResetDesk();
    HotKeyStore* pStore = HotStore();
    // A marker that tells whether the call wrote the return title: it must survive when the active
    // window is in the ring and be replaced when it is not.
    StoreSetTitle(pStore->rettitle, "PREVIOUS");
    StoreSetUShort(&pStore->exacflag[0], 1);  // the lookup is partial whatever exacflag says
    SetRing(c.ring);
    HWND hwndActive = CreateFrame(c.active);
    ASSERT_TRUE(WaitActive(hwndActive)) << c.what;
    EXPECT_EQ(FindRingPosition(c.direction), c.position) << c.what;
    std::string upper = c.active;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // The active window's title is remembered in upper case, and its handle with it, whether or
    // not the ring contains it.
    EXPECT_EQ(Title(pStore->acttitle), upper) << c.what;
    EXPECT_EQ(pStore->actentry.hwnd, hwndActive) << c.what;
    EXPECT_EQ(Title(pStore->rettitle), c.setsReturn ? upper : "PREVIOUS") << c.what;
  }
}

TEST_F(SessionActions, TrimmingAndUpperCasingHappenInTheRingSlots) {
  HotKeyStore* pStore = HotStore();
  SetRing({"clock __ ", "mail\t"});
  HWND hwnd = CreateFrame("Clock");
  ASSERT_TRUE(WaitActive(hwnd));
  EXPECT_EQ(FindRingPosition(RING_FORWARD), 1u);
  EXPECT_EQ(Title(pStore->togname[0]), "CLOCK");
  // Slot 0 was compared with the active window and so became upper case. Slot 1 only had to prove
  // that it is not empty, for which trimming is enough.
  EXPECT_EQ(Title(pStore->togname[1]), "mail") << "slot 1 is trimmed, then only looked at";
  EXPECT_EQ(pStore->togname[0][5], 0) << "a NUL after the last kept character";
}

// ---- StepRing --------------------------------------------------------------------

// One step round the ring from the active window, in either direction: to
// the next slot from inside the ring, round from its ends, from slot 0 when
// the active window is in no slot, remembering where the ring was entered.
struct RingStep {
  const char* name;
  std::vector<std::string> frames;  // made in this order
  std::vector<std::string> ring;
  const char* from;
  ULONG direction;
  const char* to;
  const char* returnTitle;  // where the ring was entered; nullptr: not looked at
};

// googletest finds this overload by its name and prints the case's name in messages instead of the
// bytes of the struct.
void PrintTo(const RingStep& c, std::ostream* os) { *os << c.name; }

// A ring of two goes from slot 1 forward to slot 0. From outside the ring both directions land on
// slot 0, so backward does not start at the highest slot there, and EDITOR is kept as the title to
// return to.
const RingStep kRingSteps[] = {
    {"ForwardFromTheLastSlotGoesRoundToSlot0", {"Clock", "Mail - Inbox"}, {"CLOCK", "MAIL"}, "Mail - Inbox",
     RING_FORWARD, "Clock", nullptr},
    {"ForwardFromSlot0GoesToSlot1", {"Clock", "Mail - Inbox"}, {"CLOCK", "MAIL"}, "Clock", RING_FORWARD,
     "Mail - Inbox", nullptr},
    {"BackwardFromSlot0GoesToTheHighestSlot", {"Clock", "Mail", "News"}, {"CLOCK", "MAIL", "NEWS"}, "Clock",
     RING_BACKWARD, "News", nullptr},
    {"ForwardFromOutsideTheRingStartsAtSlot0", {"Clock", "Mail", "Editor"}, {"CLOCK", "MAIL"}, "Editor",
     RING_FORWARD, "Clock", "EDITOR"},
    {"BackwardFromOutsideTheRingStartsAtSlot0", {"Clock", "Mail", "Editor"}, {"CLOCK", "MAIL"}, "Editor",
     RING_BACKWARD, "Clock", "EDITOR"},
};

// Takes the desk handling and helpers from SessionActions and adds only the parameter.
class RingSteps : public SessionActions, public testing::WithParamInterface<RingStep> {};

TEST_P(RingSteps, GoToTheNextSlotInTheirDirection) {
  const RingStep& c = GetParam();
  // Windows are found again by title, so the titles within one case must differ, and from and to
  // must be among the frames or at() throws.
  std::map<std::string, HWND> frames;
  for (const std::string& title : c.frames) frames[title] = CreateFrame(title.c_str());
  SetRing(c.ring);
  // The frame made last need not be the one to start from, so the start is activated explicitly.
  WinSetActiveWindow(HWND_DESKTOP, frames.at(c.from));
  ASSERT_TRUE(WaitActive(frames.at(c.from)));
  EXPECT_TRUE(StepRing(c.direction));
  EXPECT_TRUE(WaitActive(frames.at(c.to)));
  if (c.returnTitle) EXPECT_EQ(Title(HotStore()->rettitle), c.returnTitle);
}

// The case's name becomes part of the test's name, so names must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SessionActions, RingSteps, testing::ValuesIn(kRingSteps),
                         [](const testing::TestParamInfo<RingStep>& info) { return std::string(info.param.name); });

TEST_F(SessionActions, SkipMinimizedPassesOverMinimizedRingWindows) {
  StoreSetULong(&HotStore()->skipflag, 1);
  HWND hwndClock = CreateFrame("Clock");
  CreateFrame(FrameSetup{.title = "Mail", .minimized = true});
  CreateFrame(FrameSetup{.title = "Mail hidden", .hidden = true});
  HWND hwndNews = CreateFrame("News");
  // Slot 1 matches the minimized Mail and would also match the hidden one. Both are passed over,
  // so the step from slot 0 goes on to NEWS in slot 2.
  SetRing({"CLOCK", "MAIL", "NEWS"});
  WinSetActiveWindow(HWND_DESKTOP, hwndClock);
  ASSERT_TRUE(WaitActive(hwndClock));
  EXPECT_TRUE(StepRing(RING_FORWARD));
  EXPECT_TRUE(WaitActive(hwndNews));
  // Without the flag the minimized window is taken.
  StoreSetULong(&HotStore()->skipflag, 0);
  WinSetActiveWindow(HWND_DESKTOP, hwndClock);
  ASSERT_TRUE(WaitActive(hwndClock));
  EXPECT_TRUE(StepRing(RING_FORWARD));
  PumpPending();
  // With the flag off the step takes slot 1. The test only asks that it neither went on to News
  // nor stayed on Clock.
  EXPECT_NE(ActiveWindow(), hwndNews);
  EXPECT_NE(ActiveWindow(), hwndClock);
}

TEST_F(SessionActions, EveryRingWindowMinimizedEndsOnSlot0MadeVisible) {
  // Both directions have to end the same way. The first run makes Clock visible, so the desk is
  // built again for the second.
  for (ULONG direction : {RING_FORWARD, RING_BACKWARD}) {
    ResetDesk();
    HotKeyStore* pStore = HotStore();
    StoreSetULong(&pStore->skipflag, 1);
    HWND hwndClock = CreateFrame(FrameSetup{.title = "Clock", .minimized = true, .hidden = true});
    CreateFrame(FrameSetup{.title = "Mail", .minimized = true});
    HWND hwndEdit = CreateFrame("Editor");
    SetRing({"CLOCK", "MAIL"});
    ASSERT_TRUE(WaitActive(hwndEdit));
    // No slot holds a window that may be taken, so the step falls back on slot 0 and switches
    // there in spite of the flag, showing the hidden window. Mail in slot 1 is not used even when
    // going backward.
    EXPECT_TRUE(StepRing(direction)) << direction;
    EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == hwndClock && !IsHidden(hwndClock); })) << direction;
  }
}

TEST_F(SessionActions, AnEmptyRingSwitchesNowhere) {
  HWND hwndEdit = CreateFrame("Editor");
  ASSERT_TRUE(WaitActive(hwndEdit));
  // With no ring the position is 0, and the empty title in that slot matches no window, so the
  // step fails in either direction.
  EXPECT_FALSE(StepRing(RING_FORWARD));
  EXPECT_FALSE(StepRing(RING_BACKWARD));
  PumpPending();
  EXPECT_EQ(ActiveWindow(), hwndEdit);
}

TEST_F(SessionActions, TheRingMaximizeFlagMaximizesOnArrival) {
  // Entry 0 of sessflag belongs to the ring as a whole, not to one of its slots.
  StoreSetUShort(&HotStore()->sessflag[0], 1);
  HWND hwndClock = CreateFrame("Clock");
  HWND hwndEdit = CreateFrame("Editor");
  SetRing({"CLOCK"});
  ASSERT_TRUE(WaitActive(hwndEdit));
  EXPECT_TRUE(StepRing(RING_FORWARD));
  EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == hwndClock && IsMaximized(hwndClock); }));
}

// ---- ApplyToRing / ApplyToAll ------------------------------------------------------

TEST_F(SessionActions, ToggleMinimizeHidesEveryRingWindowAndReturns) {
  HWND hwndClock1 = CreateFrame("Clock");
  // Matches CLOCK as well and is invisible in the switch list. Unlike SwitchToSession, ApplyToRing
  // treats every matching window, including one like this.
  HWND hwndClock2 = CreateFrame(FrameSetup{.title = "Second clock", .visibility = SWL_INVISIBLE});
  HWND hwndMail = CreateFrame("Mail");
  HWND hwndEdit = CreateFrame("Editor");
  SetRing({"CLOCK", "MAIL"});
  ASSERT_TRUE(WaitActive(hwndEdit));
  FindRingPosition(RING_FORWARD);  // a ring step begun outside the ring sets the return title
  ASSERT_EQ(Title(HotStore()->rettitle), "EDITOR");
  EXPECT_TRUE(ApplyToRing(SC_MINIMIZE));
  for (HWND hwnd : {hwndClock1, hwndClock2, hwndMail}) {
    EXPECT_TRUE(PumpUntil([&] { return IsMinimized(hwnd) && IsHidden(hwnd); })) << hwnd;
    // The order counts: each window is minimized first and then hidden.
    EXPECT_EQ(SysCommandsOf(hwnd), (std::vector<ULONG>{SC_MINIMIZE, SC_HIDE}));
  }
  // Once the ring windows are gone, the return title set by the step above brings Editor back to
  // the front.
  EXPECT_TRUE(WaitActive(hwndEdit));
  EXPECT_FALSE(IsMinimized(hwndEdit));
  EXPECT_TRUE(SysCommandsOf(hwndEdit).empty());
}

TEST_F(SessionActions, ToggleMaximizeAndRestoreTouchOnlyRingWindowsNotAlreadyThere) {
  HWND hwndClock = CreateFrame(FrameSetup{.title = "Clock", .maximized = true});
  HWND hwndMail = CreateFrame("Mail");
  HWND hwndEdit = CreateFrame("Editor");
  SetRing({"CLOCK", "MAIL"});
  EXPECT_TRUE(ApplyToRing(SC_MAXIMIZE));
  EXPECT_TRUE(PumpUntil([&] { return IsMaximized(hwndMail); }));
  // Clock was maximized from the start, so it must get no command at all rather than one without
  // effect.
  EXPECT_TRUE(SysCommandsOf(hwndClock).empty());
  EXPECT_TRUE(SysCommandsOf(hwndEdit).empty());
  EXPECT_TRUE(ApplyToRing(SC_RESTORE));
  EXPECT_TRUE(PumpUntil([&] { return !IsMaximized(hwndMail) && !IsMaximized(hwndClock); }));
  EXPECT_TRUE(SysCommandsOf(hwndEdit).empty());
}

TEST_F(SessionActions, ExactRingMatchingTreatsOnlyWholeTitles) {
  // Entry 0 of exacflag is the ring's. Without it CLOCK would also be found in Big Clock, and that
  // window would be maximized too.
  StoreSetUShort(&HotStore()->exacflag[0], 1);
  HWND hwndClock = CreateFrame("clock");
  HWND hwndBig = CreateFrame("Big Clock");
  SetRing({"CLOCK"});
  EXPECT_TRUE(ApplyToRing(SC_MAXIMIZE));
  EXPECT_TRUE(PumpUntil([&] { return IsMaximized(hwndClock); }));
  // The wait above ends as soon as the first window is done. The remaining messages are handled
  // before checking that the other window got none.
  PumpPending();
  EXPECT_TRUE(SysCommandsOf(hwndBig).empty());
}

TEST_F(SessionActions, MinimizeAllPostsToEveryWindowThenGoesToTheDesktop) {
  // The first window whose title contains DESKTOP: the desktop's own, if it
  // has one in the switch list, else ours.
  HWND hwndOurs = CreateFrame("My Desktop");
  // Refreshes the snapshot that the loop below searches. The frames made later have no DESKTOP in
  // their titles, so they cannot change which window is found.
  FillSwitchList();
  HWND hwndDesktop = hwndOurs;
  HotKeyStore* pStore = HotStore();
  for (ULONG i = 0; i < pStore->swlist.cswentry; i++) {
    std::string title = pStore->swlist.aswentry[i].swctl.szSwtitle;
    // The snapshot may still hold titles as the windows wrote them, so the search makes its own
    // upper case copy.
    std::transform(title.begin(), title.end(), title.begin(), ::toupper);
    if (title.find("DESKTOP") != std::string::npos) {
      hwndDesktop = pStore->swlist.aswentry[i].swctl.hwnd;
      break;
    }
  }
  HWND hwndA = CreateFrame("Alpha");
  HWND hwndMin = CreateFrame(FrameSetup{.title = "Beta", .minimized = true});
  HWND hwndHidden = CreateFrame(FrameSetup{.title = "Gamma", .visibility = SWL_INVISIBLE, .hidden = true});
  // Alpha is minimized and hidden like a ring window. Beta is already minimized and Gamma already
  // hidden, so neither may receive a command.
  EXPECT_TRUE(ApplyToAll(SC_MINIMIZE));
  EXPECT_TRUE(PumpUntil([&] { return IsMinimized(hwndA) && IsHidden(hwndA); }));
  PumpPending();
  EXPECT_EQ(SysCommandsOf(hwndA), (std::vector<ULONG>{SC_MINIMIZE, SC_HIDE}));
  EXPECT_TRUE(SysCommandsOf(hwndMin).empty());
  EXPECT_TRUE(SysCommandsOf(hwndHidden).empty());
  EXPECT_EQ(ActiveWindow(), hwndDesktop);
}

TEST_F(SessionActions, MaximizeAllPassesOverMaximizedWindows) {
  HWND hwndMax = CreateFrame(FrameSetup{.title = "Alpha", .maximized = true});
  HWND hwndB = CreateFrame("Beta");
  // Being invisible in the switch list does not exempt a window: Gamma must be maximized like
  // Beta.
  HWND hwndC = CreateFrame(FrameSetup{.title = "Gamma", .visibility = SWL_INVISIBLE});
  EXPECT_TRUE(ApplyToAll(SC_MAXIMIZE));
  EXPECT_TRUE(PumpUntil([&] { return IsMaximized(hwndB) && IsMaximized(hwndC); }));
  PumpPending();
  EXPECT_TRUE(SysCommandsOf(hwndMax).empty());
  EXPECT_EQ(SysCommandsOf(hwndB), std::vector<ULONG>{SC_MAXIMIZE});
}

TEST_F(SessionActions, RestoreAllRestoresMaximizedAndMinimizedWindows) {
  HWND hwndMax = CreateFrame(FrameSetup{.title = "Alpha", .maximized = true});
  HWND hwndMin = CreateFrame(FrameSetup{.title = "Beta", .minimized = true});
  // One command brings windows back from both states, so Alpha loses its maximized state and Beta
  // its minimized one.
  EXPECT_TRUE(ApplyToAll(SC_RESTORE));
  EXPECT_TRUE(PumpUntil([&] { return !IsMaximized(hwndMax) && !IsMinimized(hwndMin); }));
}

}  // namespace
