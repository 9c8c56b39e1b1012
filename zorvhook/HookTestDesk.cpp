/*
 * Runs one message queue on a private test desktop for the whole test program and builds frame
 * windows whose traffic it logs. A global test environment sets up the desktop, the anchor block
 * and the queue before the first test and takes them down after the last. CreateFrame puts
 * RecordingFrameProc in front of each frame's own procedure; posted messages reach its log only
 * once a pump function has dispatched them. ResetDesk empties the shared log and puts the hot-key
 * store back, so tests do not see each other's frames or bindings.
 */
#include "HookTestDesk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "DesktopFixture.h"

namespace hooktest {
namespace {

struct Recorded {
  PFNWP pfnFrame = nullptr;
  std::vector<ULONG> sysCommands;
  std::vector<ULONG> userMessages;
};

std::map<HWND, Recorded> recorded;
std::vector<HWND> frames;
HAB hab = NULLHANDLE;
HMQ hmq = NULLHANDLE;

MRESULT EXPENTRY RecordingFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Recorded& r = recorded[hwnd];
  // Logged and still passed on, so the frame carries the command out as well.
  if (msg == WM_SYSCOMMAND) {
    r.sysCommands.push_back(SHORT1FROMMP(mp1));
  }
  // Private messages end here; the log is their only effect.
  if (msg >= WM_USER) {
    r.userMessages.push_back(msg);
    return MRFROMLONG(0);
  }
  return r.pfnFrame(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class DeskEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    desktop_ = std::make_unique<scenario::Desktop>();
    // The prefix must be in the environment before WinInitialize makes this process a program on
    // that desktop.
    setenv("VELMAR_PREFIX", desktop_->prefix().c_str(), 1);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE) << "no message queue on the test desktop";
    WinRegisterClass(hab, "HookTestClient", ClientProc, 0, 0);
  }
  void TearDown() override {
    ResetDesk();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    // With its queue gone this process no longer holds the desktop up.
    desktop_.reset();
  }

 private:
  std::unique_ptr<scenario::Desktop> desktop_;
};

// Static initialization registers the environment before the tests run; gtest owns the object and
// deletes it.
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new DeskEnvironment);

}  // namespace

HAB Hab() { return hab; }

void ResetDesk() {
  for (HWND hwnd : frames) {
    HSWITCH hsw = WinQuerySwitchHandle(hwnd, 0);
    if (hsw != NULLHANDLE) WinRemoveSwitchEntry(hsw);
    WinDestroyWindow(hwnd);
  }
  frames.clear();
  recorded.clear();
  PumpPending();
  StoreCopyIn(HotStore(), &hksInitial, sizeof(HotKeyStore));
}

HWND CreateFrame(const FrameSetup& setup) {
  ULONG flCreate = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER;
  HWND hwndClient = NULLHANDLE;
  HWND hwnd = WinCreateStdWindow(HWND_DESKTOP, setup.hidden ? 0 : WS_VISIBLE, &flCreate, "HookTestClient",
                                 setup.title.c_str(), 0, NULLHANDLE, 0, &hwndClient);
  EXPECT_NE(hwnd, NULLHANDLE) << setup.title;
  frames.push_back(hwnd);
  // Keeps the old procedure at once, because the moves below already send messages through the
  // recorder.
  recorded[hwnd].pfnFrame = WinSubclassWindow(hwnd, RecordingFrameProc);
  // Staggers the frames: the first stands at x = 15, the second at 20.
  WinSetWindowPos(hwnd, HWND_TOP, 10 + 5 * (LONG)frames.size(), 10, 300, 200,
                  SWP_MOVE | SWP_SIZE | SWP_ZORDER | (setup.hidden ? 0 : SWP_SHOW));
  if (setup.minimized) WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
  if (setup.maximized) WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
  if (setup.inSwitchList) {
    SWCNTRL swctl{};
    swctl.hwnd = hwnd;
    TID tid = 0;
    WinQueryWindowProcess(hwnd, &swctl.idProcess, &tid);
    swctl.uchVisibility = setup.visibility;
    swctl.fbJump = setup.jump;
    std::snprintf(swctl.szSwtitle, sizeof swctl.szSwtitle, "%s", setup.title.c_str());
    EXPECT_NE(WinAddSwitchEntry(&swctl), NULLHANDLE) << setup.title;
  }
  PumpPending();
  return hwnd;
}

HWND CreateFrame(const std::string& title) {
  FrameSetup setup;
  setup.title = title;
  return CreateFrame(setup);
}

// Tests cond after each full drain and before the clock, so it is tried at least once even with a
// zero timeout.
bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
      WinDispatchMsg(hab, &qmsg);
    }
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

void PumpPending() {
  QMSG qmsg;
  while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
    WinDispatchMsg(hab, &qmsg);
  }
}

ULONG PositionFlags(HWND hwnd) {
  SWP swp{};
  WinQueryWindowPos(hwnd, &swp);
  return swp.fl;
}
bool IsMinimized(HWND hwnd) { return (PositionFlags(hwnd) & SWP_MINIMIZE) != 0; }
bool IsMaximized(HWND hwnd) { return (PositionFlags(hwnd) & SWP_MAXIMIZE) != 0; }
bool IsHidden(HWND hwnd) { return !WinIsWindowVisible(hwnd); }
HWND ActiveWindow() { return WinQueryActiveWindow(HWND_DESKTOP); }

std::vector<ULONG> SysCommandsOf(HWND hwnd) { return recorded[hwnd].sysCommands; }
std::vector<ULONG> UserMessagesOf(HWND hwnd) { return recorded[hwnd].userMessages; }

QMSG CharMsg(UCHAR uchScan, USHORT fsFlags, USHORT usVk, ULONG msg) {
  QMSG qmsg{};
  qmsg.hwnd = ActiveWindow();
  qmsg.msg = msg;
  // Flags fill the low word, a repeat count of 1 the third byte, the scan code the top byte: 0x3F
  // gives 0x3F010000 plus flags.
  qmsg.mp1 = MPFROMLONG((ULONG)(fsFlags | KC_SCANCODE) | (1UL << 16) | ((ULONG)uchScan << 24));
  qmsg.mp2 = MPFROM2SHORT(0, usVk);
  if (usVk != 0) qmsg.mp1 = MPFROMLONG(LONGFROMMP(qmsg.mp1) | KC_VIRTUALKEY);
  return qmsg;
}

QMSG KeyDown(PCSZ pszKeyName) {
  LONG i = KeyIndexFromName(pszKeyName);
  EXPECT_GE(i, 0) << pszKeyName;
  // A code holds the scan code above the shift bits, so 0x3F02 means scan 0x3F with ctrl. An
  // unknown name fails the test and falls back to entry 0, never a negative index.
  USHORT usCode = hksInitial.keycodes[i < 0 ? 0 : i];
  USHORT fs = 0;
  if (usCode & 4) fs |= KC_SHIFT;
  if (usCode & 2) fs |= KC_CTRL;
  if (usCode & 1) fs |= KC_ALT;
  return CharMsg((UCHAR)(usCode >> 8), fs);
}

void Bind(PCSZ pszKeyName, USHORT usAction) {
  LONG i = KeyIndexFromName(pszKeyName);
  // A failed assertion leaves only Bind; the calling test goes on with the key unbound.
  ASSERT_GE(i, 0) << pszKeyName;
  StoreSetUShort(&HotStore()->defs[i], usAction);
}

std::string Title(const CHAR* pchSlot) {
  CHAR sz[HK_TITLESLOT];
  StoreGetTitle(pchSlot, HK_TITLESLOT, sz, sizeof sz);
  return sz;
}

}  // namespace hooktest
