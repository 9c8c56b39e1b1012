// The input hook called in this process, as the window system calls it, with
// messages built here: filtering, matching and the action table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "HookTestDesk.h"
#include "SESSACT.H"
#include "ZORVHOOK.H"

namespace {

using namespace hooktest;

// Gives each test a fresh store and a frame MAIN published through HotSetHwnd, so that requests
// posted by the hook land in a log the test can read.
class HotKeyHookTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDesk();
    hwndMain_ = CreateFrame(FrameSetup{.title = "MAIN", .inSwitchList = false});
    HotSetHwnd(hwndMain_, Hab(), 0);
  }
  void TearDown() override { ResetDesk(); }

  // Takes the message by value, so the hook works on a copy and the caller's message stays as
  // built.
  BOOL Hook(QMSG qmsg, ULONG fs = PM_REMOVE) { return HotKeyHook(Hab(), &qmsg, fs); }

  // The private messages the main frame got, after the queue is drained.
  std::vector<ULONG> MainMessages() {
    // Posted messages are logged only when dispatched, hence the pump. The list holds everything
    // since the last ResetDesk, not since the last call.
    PumpPending();
    return UserMessagesOf(hwndMain_);
  }

  HWND hwndMain_ = NULLHANDLE;
};

TEST_F(HotKeyHookTest, InitialBindingsSwallowOnlyShiftCtrlZero) {
  // Sends the key of every table entry once. An entry that shared its code with shift-ctrl-0 would
  // return TRUE as well and fail here.
  for (LONG i = 0; i < HK_KEYCOUNT; i++) {
    USHORT usCode = hksInitial.keycodes[i];
    USHORT fs = (usCode & 4 ? KC_SHIFT : 0) | (usCode & 2 ? KC_CTRL : 0) | (usCode & 1 ? KC_ALT : 0);
    EXPECT_EQ(Hook(CharMsg((UCHAR)(usCode >> 8), fs)), i == HK_INDEX_SHOWMAIN ? TRUE : FALSE)
        << KeyNameFromIndex(i);
  }
  EXPECT_EQ(MainMessages(), std::vector<ULONG>{UM_SHOWMAIN});
}

TEST_F(HotKeyHookTest, HotSetHwndPublishesTheThreeHandles) {
  // The values are made up and only read back. Nothing may be posted through them; ResetDesk
  // clears them after the test.
  HotSetHwnd(0x1234, 0x55, 0x77);
  HotKeyStore* pStore = HotStore();
  EXPECT_EQ(StoreGetULong(&pStore->hwndMain), 0x1234u);
  EXPECT_EQ(StoreGetULong(&pStore->habMain), 0x55u);
  EXPECT_EQ(StoreGetULong(&pStore->hmodLib), 0x77u);
}

// Which messages reach the search, with ctrl-f5 and right-ctrl bound to the
// show request, so that a message that gets through is seen as TRUE.
TEST_F(HotKeyHookTest, FilteringBeforeTheSearch) {
  Bind("ctrl-f5", ACT_SHOWMAIN);
  Bind("right-ctrl", ACT_SHOWMAIN);
  Bind("alt-prtsc-enh", ACT_SHOWMAIN);
  // With alt-a as 0x1E01 and shift-a as 0x1E04 in KeyDown's layout, alt-shift-a would be 0x1E05.
  // Both neighbours are bound to show that the shift bits must match as a whole: a search that
  // accepted either bit alone would return TRUE.
  Bind("alt-a", ACT_SHOWMAIN);
  Bind("shift-a", ACT_SHOWMAIN);
  struct Case {
    const char* what;
    ULONG msg;
    UCHAR scan;
    USHORT fs;
    USHORT vk;
    BOOL handled;
  };
  const Case cases[] = {
      {"ctrl-f5 key-down", WM_CHAR, 0x3F, KC_CTRL, VK_F5, TRUE},
      {"ctrl-f5 without the virtual-key flag's key", WM_CHAR, 0x3F, KC_CTRL, 0, TRUE},
      {"ctrl-f5 auto-repeat", WM_CHAR, 0x3F, KC_CTRL | KC_PREVDOWN, VK_F5, TRUE},
      {"ctrl-f5 key-up", WM_CHAR, 0x3F, KC_CTRL | KC_KEYUP | KC_PREVDOWN, VK_F5, FALSE},
      {"not a WM_CHAR", WM_MOUSEMOVE, 0x3F, KC_CTRL, VK_F5, FALSE},
      {"not a WM_CHAR either", WM_CHAR + 1, 0x3F, KC_CTRL, VK_F5, FALSE},
      // A lone modifier passes without a search, even where its scan code
      // and flags would spell a bound code.
      {"VK_SHIFT", WM_CHAR, 0x3F, KC_CTRL, VK_SHIFT, FALSE},
      {"VK_ALT", WM_CHAR, 0x3F, KC_CTRL, VK_ALT, FALSE},
      {"VK_CAPSLOCK", WM_CHAR, 0x3F, KC_CTRL, VK_CAPSLOCK, FALSE},
      {"VK_NUMLOCK", WM_CHAR, 0x3F, KC_CTRL, VK_NUMLOCK, FALSE},
      {"left ctrl", WM_CHAR, 0x1D, KC_CTRL, VK_CTRL, FALSE},
      {"VK_CTRL on another scan code", WM_CHAR, 0x3F, KC_CTRL, VK_CTRL, FALSE},
      {"right ctrl alone", WM_CHAR, 0x5B, KC_CTRL, VK_CTRL, TRUE},
      {"right ctrl released", WM_CHAR, 0x5B, KC_CTRL | KC_KEYUP, VK_CTRL, FALSE},
      {"right ctrl without its ctrl bit", WM_CHAR, 0x5B, 0, VK_CTRL, FALSE},
      {"right ctrl with alt but no ctrl bit", WM_CHAR, 0x5B, KC_ALT, VK_CTRL, FALSE},
      {"alt-prtsc-enh reports 0x54", WM_CHAR, 0x54, KC_ALT, VK_PRINTSCRN, TRUE},
      {"alt with PrtSc's own 0x5D is no entry", WM_CHAR, 0x5D, KC_ALT, VK_PRINTSCRN, FALSE},
      {"alt-shift-a is no entry", WM_CHAR, 0x1E, KC_ALT | KC_SHIFT, 0, FALSE},
      {"alt-a", WM_CHAR, 0x1E, KC_ALT, 0, TRUE},
  };
  int cHandled = 0;
  for (const Case& c : cases) {
    QMSG qmsg = CharMsg(c.scan, c.fs, c.vk, c.msg);
    EXPECT_EQ(Hook(qmsg), c.handled) << c.what;
    cHandled += c.handled ? 1 : 0;
  }
  // Six cases are handled, so exactly six requests are expected; a message that was refused but
  // still posted one would show up here.
  EXPECT_EQ(MainMessages(), std::vector<ULONG>(cHandled, UM_SHOWMAIN));
}

// The hook acts on a peek as well as on a removal, so a key that is first peeked at and then
// removed triggers its action twice.
TEST_F(HotKeyHookTest, TheRemoveFlagIsNotLookedAt) {
  Bind("ctrl-f5", ACT_SHOWMAIN);
  EXPECT_TRUE(Hook(KeyDown("ctrl-f5"), PM_NOREMOVE));
  EXPECT_TRUE(Hook(KeyDown("ctrl-f5"), PM_REMOVE));
  EXPECT_EQ(MainMessages(), (std::vector<ULONG>{UM_SHOWMAIN, UM_SHOWMAIN}));
}

TEST_F(HotKeyHookTest, TheHookNeverChangesTheMessage) {
  Bind("ctrl-f5", ACT_SHOWMAIN);
  QMSG qmsg = KeyDown("ctrl-f5");
  QMSG before = qmsg;
  // Calls HotKeyHook directly, because the fixture's Hook would pass a copy and hide a change.
  HotKeyHook(Hab(), &qmsg, PM_REMOVE);
  EXPECT_EQ(std::memcmp(&qmsg, &before, sizeof qmsg), 0);
}

TEST_F(HotKeyHookTest, ActionCodesAboveTheLastPassAndDoNothing) {
  // 44 is the first code past the table. 0xFFFF would be -1 in a signed 16-bit comparison and slip
  // under an upper limit.
  for (USHORT usAction : {USHORT(44), USHORT(100), USHORT(0xFFFF)}) {
    Bind("ctrl-f5", usAction);
    EXPECT_FALSE(Hook(KeyDown("ctrl-f5"))) << usAction;
  }
  Bind("ctrl-f5", ACT_NONE);
  EXPECT_FALSE(Hook(KeyDown("ctrl-f5")));
  EXPECT_TRUE(MainMessages().empty());
}

TEST_F(HotKeyHookTest, ShowAndShutdownRequestsArePostedToTheMainWindow) {
  Bind("ctrl-f5", ACT_SHOWMAIN);
  Bind("ctrl-f6", ACT_SHUTDOWN);
  EXPECT_TRUE(Hook(KeyDown("ctrl-f6")));
  EXPECT_TRUE(Hook(KeyDown("ctrl-f5")));
  // Requests arrive in the order of the keys, here ctrl-f6 before ctrl-f5.
  EXPECT_EQ(MainMessages(), (std::vector<ULONG>{UM_SHUTDOWN, UM_SHOWMAIN}));
}

TEST_F(HotKeyHookTest, BeforeHotSetHwndTheRequestsAreSwallowedAndGoNowhere) {
  HotSetHwnd(NULLHANDLE, NULLHANDLE, NULLHANDLE);
  HWND hwndApp = CreateFrame("EDITOR");
  Bind("ctrl-f5", ACT_SHUTDOWN);
  // This key needs no Bind, as the initial image already binds it to the show request. Both keys
  // return TRUE although there is no window to post to.
  EXPECT_TRUE(Hook(KeyDown("shift-ctrl-0")));
  EXPECT_TRUE(Hook(KeyDown("ctrl-f5")));
  PumpPending();
  EXPECT_TRUE(UserMessagesOf(hwndApp).empty());
  EXPECT_TRUE(UserMessagesOf(hwndMain_).empty());
}

TEST_F(HotKeyHookTest, AnEditOfDefsTakesEffectFromTheNextKey) {
  EXPECT_FALSE(Hook(KeyDown("ctrl-f5")));
  Bind("ctrl-f5", ACT_SHOWMAIN);
  EXPECT_TRUE(Hook(KeyDown("ctrl-f5")));
  Bind("ctrl-f5", ACT_NONE);
  EXPECT_FALSE(Hook(KeyDown("ctrl-f5")));
}

// The session actions through the hook: TRUE only when a window was found.
TEST_F(HotKeyHookTest, SessionDefinitionPassesWhenNoWindowHasTheTitle) {
  HotKeyStore* pStore = HotStore();
  HWND hwndMail = CreateFrame("Mail - Inbox");
  CreateFrame("Editor");
  // Code ACT_SESSIONFIRST + 3 picks sessname[3], but its flag is sessflag[4]: the flags are
  // numbered one higher than the titles. With that flag set to 1 the window comes up maximized.
  Bind("ctrl-f5", ACT_SESSIONFIRST + 3);
  StoreSetTitle(pStore->sessname[3], "CALENDAR");
  EXPECT_FALSE(Hook(KeyDown("ctrl-f5")));
  // MAIL finds "Mail - Inbox", so here the match ignores case and does not need the whole title.
  StoreSetTitle(pStore->sessname[3], "MAIL");
  StoreSetUShort(&pStore->sessflag[4], 1);
  EXPECT_TRUE(Hook(KeyDown("ctrl-f5")));
  // The hook's TRUE says only that a window was found; activation and maximizing may need further
  // messages, so the test pumps until both are seen.
  EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == hwndMail && IsMaximized(hwndMail); }));
}

TEST_F(HotKeyHookTest, EveryDefinitionCodeSelectsItsOwnSlot) {
  HotKeyStore* pStore = HotStore();
  std::vector<HWND> windows;
  for (int k = 0; k < HK_SESSIONS; k++) {
    // Starting at 100 keeps all titles the same length, so that none is the beginning of another.
    // With SESSION-1 and SESSION-10, a partial match could pick the wrong window.
    std::string title = "SESSION-" + std::to_string(100 + k);
    windows.push_back(CreateFrame(title));
    StoreSetTitle(pStore->sessname[k], title.c_str());
  }
  Bind("ctrl-f5", 0);
  // Tries both ends and two slots between them; an offset error of one would activate a
  // neighbouring window.
  for (int k : {0, 1, 17, 31}) {
    Bind("ctrl-f5", ACT_SESSIONFIRST + k);
    EXPECT_TRUE(Hook(KeyDown("ctrl-f5"))) << k;
    EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == windows[k]; })) << k;
  }
}

// Actions 2 to 9 reach the ring and all-window operations; the ring ones
// with an empty ring.
TEST_F(HotKeyHookTest, RingAndAllActionsResults) {
  CreateFrame("Editor");
  struct Case {
    USHORT action;
    BOOL result;
  };
  // With an empty ring, stepping forward or backward has no target and lets the key pass. The
  // ring's minimize, maximize and restore report TRUE even with nothing to do, as do the
  // all-window actions.
  const Case cases[] = {
      {ACT_TOGGLEFORWARD, FALSE}, {ACT_TOGGLEBACKWARD, FALSE}, {ACT_TOGGLEMINIMIZE, TRUE},
      {ACT_TOGGLEMAXIMIZE, TRUE}, {ACT_TOGGLERESTORE, TRUE},   {ACT_MAXIMIZEALL, TRUE},
      {ACT_RESTOREALL, TRUE},
  };
  for (const Case& c : cases) {
    Bind("ctrl-f5", c.action);
    EXPECT_EQ(Hook(KeyDown("ctrl-f5")), c.result) << c.action;
    PumpPending();
  }
}

}  // namespace
