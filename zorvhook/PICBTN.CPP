// Picture push buttons: the library's pointer whose id is the button's id,
// drawn over the button each time the button has painted itself, one pixel
// right and down while it is held.
//
// The Part keeps one saved procedure for every picture button in the shared
// store; an address means something in one process only, so each button
// keeps the procedure it replaced in a window word of its own.
#include "HOTSTORE.H"
#include "ZORVHOOK.H"

namespace {

// Draws the button's pointer with its lower-left corner at (x, y) of the button.
void DrawPicture(HWND hwnd, LONG x, LONG y) {
  HPOINTER hptr = (HPOINTER)(std::uintptr_t)WinQueryWindowPtr(hwnd, QWL_USER);
  if (!hptr) return;
  HPS hps = WinGetPS(hwnd);
  WinDrawPointer(hps, x, y, hptr, DP_NORMAL);
  WinReleasePS(hps);
}

PFNWP SavedProc(HWND hwnd) { return (PFNWP)WinQueryWindowPtr(hwnd, QWP_BTNPROC); }

}  // namespace

MRESULT EXPENTRY SubButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFNWP btnproc = SavedProc(hwnd);
  if (!btnproc) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_PAINT:
    case BM_SETDEFAULT:
      btnproc(hwnd, msg, mp1, mp2);
      DrawPicture(hwnd, 3, 3);
      return 0;
    case BM_SETHILITE: {
      btnproc(hwnd, msg, mp1, mp2);
      LONG lDown = SHORT1FROMMP(mp1) ? 1 : 0;
      DrawPicture(hwnd, 3 + lDown, 3 - lDown);
      return 0;
    }
    case WM_DESTROY: {
      HPOINTER hptr = (HPOINTER)(std::uintptr_t)WinQueryWindowPtr(hwnd, QWL_USER);
      if (hptr) WinDestroyPointer(hptr);
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      return btnproc(hwnd, msg, mp1, mp2);
    }
    default:
      return btnproc(hwnd, msg, mp1, mp2);
  }
}

PFNWP EXPENTRY SubButton(HWND hwndDialog, USHORT id) {
  HWND hwndButton = WinWindowFromID(hwndDialog, id);
  if (!hwndButton) return 0;
  HPOINTER hptr = WinLoadPointer(HWND_DESKTOP, HotStore()->hmodLib, id);
  if (!hptr) return 0;
  WinSetWindowPtr(hwndButton, QWL_USER, (PVOID)(std::uintptr_t)hptr);
  PFNWP pfnOld = WinSubclassWindow(hwndButton, SubButtonProc);
  WinSetWindowPtr(hwndButton, QWP_BTNPROC, (PVOID)pfnOld);
  return pfnOld;
}
