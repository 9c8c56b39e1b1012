// The store has no lock: the hook runs on several threads while another
// thread edits bindings and titles in place and reads the last keys. Built
// with -DVELMAR_TSAN=ON, ThreadSanitizer checks that every one of those
// accesses is well defined; in any build the test checks that the store
// keeps its invariants.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "HookTestDesk.h"
#include "LASTKEYS.H"
#include "ZORVHOOK.H"

namespace {

using namespace hooktest;

void HookThread(std::atomic<int>* pcDone, int cRounds) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  const QMSG messages[] = {
      KeyDown("ctrl-f5"),  // session definition 3
      KeyDown("ctrl-f6"),  // toggle forward
      KeyDown("ctrl-f7"),  // toggle backward
      KeyDown("ctrl-f8"),  // toggle maximize
      KeyDown("a"),
      CharMsg(0x3F, KC_CTRL | KC_KEYUP, VK_F5),
      CharMsg(0x5B, KC_CTRL, VK_CTRL),
  };
  for (int i = 0; i < cRounds; i++) {
    for (QMSG qmsg : messages) {
      HotKeyHook(hab, &qmsg, PM_REMOVE);
    }
    QMSG qmsgIn;
    while (WinPeekMsg(hab, &qmsgIn, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsgIn);
  }
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  pcDone->fetch_add(1);
}

TEST(StoreRaces, EditsWhileTheHookRunsOnOtherThreads) {
  ResetDesk();
  HotKeyStore* pStore = HotStore();
  CreateFrame("Mail - Inbox");
  CreateFrame("Clock");
  CreateFrame("Editor");
  Bind("ctrl-f5", ACT_SESSIONFIRST + 3);
  Bind("ctrl-f6", ACT_TOGGLEFORWARD);
  Bind("ctrl-f7", ACT_TOGGLEBACKWARD);
  Bind("ctrl-f8", ACT_TOGGLEMAXIMIZE);
  Bind("right-ctrl", ACT_NONE);

  const int cThreads = 3;
  std::atomic<int> cDone{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < cThreads; t++) threads.emplace_back(HookThread, &cDone, 60);

  // The editing thread, as the keyboard definitions dialog in the main
  // program: bindings and titles change under the hook's feet.
  const char* titles[] = {"MAIL", "mail box   ", "CLOCK__", "", "Editor", "x"};
  int n = 0;
  while (cDone.load() < cThreads) {
    const char* psz = titles[n % 6];
    StoreSetTitle(pStore->sessname[3], psz);
    StoreSetTitle(pStore->togname[n % 3], titles[(n + 1) % 6]);
    StoreSetUShort(&pStore->defs[KeyIndexFromName("ctrl-f5")], n % 2 ? ACT_SESSIONFIRST + 3 : ACT_NONE);
    StoreSetUShort(&pStore->defs[KeyIndexFromName("right-ctrl")], n % 3 ? ACT_NONE : 44);
    StoreSetUShort(&pStore->exacflag[4], n % 2);
    StoreSetUShort(&pStore->exacflag[0], (n / 2) % 2);
    StoreSetULong(&pStore->skipflag, (n / 3) % 2);
    // The last keys are read while the hook threads write them: what is
    // read is whole and in order, or left out.
    LASTKEY alk[LK_ENTRIES];
    ULONG c = ReadLastKeys(alk);
    for (ULONG i = 1; i < c; i++) EXPECT_LT(alk[i - 1].ulNumber, alk[i].ulNumber);
    for (ULONG i = 0; i < c; i++) EXPECT_EQ(alk[i].usKeyCode, hksInitial.keycodes[alk[i].usKeyIndex]);
    n++;
    PumpPending();
  }
  for (std::thread& t : threads) t.join();
  PumpPending();

  for (int k = 0; k < HK_SESSIONS; k++) EXPECT_EQ(pStore->sessname[k][HK_MAXTITLE], 0) << k;
  for (int k = 0; k < HK_RINGSLOTS; k++) EXPECT_EQ(pStore->togname[k][HK_MAXTITLE], 0) << k;
  EXPECT_EQ(pStore->acttitle[HK_MAXTITLE], 0);
  EXPECT_EQ(pStore->rettitle[HK_MAXTITLE], 0);
  EXPECT_LE(pStore->swlist.cswentry, (ULONG)HK_SWLISTMAX);
  EXPECT_EQ(std::memcmp(pStore->keycodes, hksInitial.keycodes, sizeof pStore->keycodes), 0);
}

}  // namespace
