// SubButton and SubButtonProc of ZORVHOOK.DLL, called by the test itself as
// a program of a private desktop, on push buttons of a frame of its own:
// what SubButton refuses, where the picture lies in the button's drawing
// after each of the messages that redraw it, and that the button's pointer
// goes with the button.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "ZORVHOOK.H"
#include "velmar.h"

using scenario::Desktop;

namespace {

struct Program {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HMODULE hmodLib = 0;
  HWND frame = 0;
  Program() {
    DosQueryModuleHandle("ZORVHOOK.DLL", &hmodLib);
    ULONG fcf = FCF_TITLEBAR | FCF_DLGBORDER;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, nullptr, "Buttons", 0, 0, 1, nullptr);
    // SubButton loads the pictures from the module HotSetHwnd published.
    HotSetHwnd(frame, hab, hmodLib);
  }
  ~Program() {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  HWND button(ULONG id, LONG x) {
    return WinCreateWindow(frame, WC_BUTTON, "   Cancel", WS_VISIBLE | BS_PUSHBUTTON, x, 10, 80, 30, frame,
                           HWND_TOP, id, nullptr, nullptr);
  }
  void pump() {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  }
};

// The operations of the button's kept drawing, in order: the pointer's
// place, or ("", 0, 0) for anything else.
std::vector<std::pair<int, int>> pointersIn(const Desktop& d, HWND button, bool& lastIsPointer) {
  std::vector<std::pair<int, int>> out;
  nlohmann::json draws = d.velmar({"draws", std::to_string(button)}).json();
  lastIsPointer = false;
  for (const auto& op : draws["ops"]) {
    lastIsPointer = op["op"] == "pointer";
    if (lastIsPointer) out.push_back({op["x"], op["y"]});
  }
  return out;
}

}  // namespace

TEST(PictureButton, SubButtonRefusesAMissingControlOrPictureAndLeavesTheButtonAlone) {
  Desktop d;
  Program p;
  ASSERT_TRUE(p.hmodLib);
  HWND plain = p.button(77, 10);  // the library has no pointer 77
  ASSERT_TRUE(plain);
  PFNWP before = WinSubclassWindow(plain, WinDefWindowProc);
  WinSubclassWindow(plain, before);
  EXPECT_EQ(SubButton(p.frame, 555), nullptr) << "no control 555";
  EXPECT_EQ(SubButton(p.frame, 77), nullptr) << "no pointer 77";
  EXPECT_EQ(WinQueryWindowPtr(plain, QWL_USER), nullptr);
  EXPECT_EQ(WinSubclassWindow(plain, before), before) << "the procedure is the button's own still";
}

TEST(PictureButton, ThePictureIsDrawnAfterEveryRedrawAndMovesWhileHeld) {
  Desktop d;
  Program p;
  HWND cancel = p.button(DID_CANCEL, 100);
  ASSERT_TRUE(cancel);
  PFNWP pushProc = SubButton(p.frame, DID_CANCEL);
  ASSERT_NE(pushProc, nullptr);
  EXPECT_NE(pushProc, reinterpret_cast<PFNWP>(SubButtonProc)) << "it returns the procedure it replaced";
  EXPECT_NE(WinQueryWindowPtr(cancel, QWL_USER), nullptr) << "the button holds its pointer";
  struct Step {
    ULONG msg;
    ULONG mp1;
    std::pair<int, int> at;
  };
  const Step steps[] = {
      {WM_PAINT, 0, {3, 3}},       // after the button has painted itself
      {BM_SETHILITE, 1, {4, 2}},   // held: one right, one down
      {BM_SETHILITE, 0, {3, 3}},   // let go: back
      {BM_SETDEFAULT, 1, {3, 3}},  // after the button has drawn its new border
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.msg) + " " + std::to_string(s.mp1));
    if (s.msg == WM_PAINT) {
      WinInvalidateRect(cancel, nullptr, FALSE);
      EXPECT_TRUE(d.waitUntil([&] {
        p.pump();
        bool last = false;
        return !pointersIn(d, cancel, last).empty();
      }));
    } else {
      WinSendMsg(cancel, s.msg, MPFROMLONG(s.mp1), nullptr);
    }
    // The newest picture lies on top of the button's own drawing.
    bool last = false;
    EXPECT_TRUE(d.waitUntil([&] {
      auto pics = pointersIn(d, cancel, last);
      return last && !pics.empty() && pics.back() == s.at;
    })) << pointersIn(d, cancel, last).back().first;
  }
}

TEST(PictureButton, ClosingTheDialogDestroysTheButtonsPointerOnce) {
  Desktop d;
  Program p;
  HWND ok = p.button(DID_OK, 10);
  HWND help = p.button(404, 100);
  ASSERT_TRUE(ok && help);
  ASSERT_NE(SubButton(p.frame, DID_OK), nullptr);
  ASSERT_NE(SubButton(p.frame, 404), nullptr);
  auto okPointer = static_cast<HPOINTER>(reinterpret_cast<std::uintptr_t>(WinQueryWindowPtr(ok, QWL_USER)));
  auto helpPointer = static_cast<HPOINTER>(reinterpret_cast<std::uintptr_t>(WinQueryWindowPtr(help, QWL_USER)));
  ASSERT_TRUE(okPointer && helpPointer);
  EXPECT_NE(okPointer, helpPointer) << "each button owns a pointer of its own";
  ASSERT_TRUE(WinDestroyWindow(p.frame));
  // Both are gone already: destroying them again fails.
  EXPECT_FALSE(WinDestroyPointer(okPointer));
  EXPECT_FALSE(WinDestroyPointer(helpPointer));
}
