// DESKTOP.EXE: the desktop's shell. It owns the window titled "Desktop" that
// lies under every program and stands in the switch list, so that switching
// "to the desktop" has somewhere to go and keys typed there still pass
// through the input hooks of this process.
#include <cstring>

#include "client/ShellApi.h"
#include "velmar.h"

namespace {

MRESULT EXPENTRY DesktopWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_SYSCOMMAND:
      // The desktop can be neither minimized, maximized, hidden nor closed.
      return nullptr;
    case WM_CLOSE:
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

int main() {
  HAB hab = WinInitialize(0);
  if (!hab) return 1;
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return 1;
  // The shell ends after the programs: the desktop server tells it when.
  WinCancelShutdown(hmq, TRUE);
  WinRegisterClass(hab, "VelmarDesktop", DesktopWndProc, 0, 0);
  HWND hwnd = VelmarCreateDesktopWindow("VelmarDesktop", "Desktop");
  if (!hwnd) return 1;
  SWCNTRL sw{};
  sw.hwnd = hwnd;
  WinQueryWindowProcess(hwnd, &sw.idProcess, nullptr);
  sw.uchVisibility = SWL_VISIBLE;
  sw.fbJump = SWL_JUMPABLE;
  std::strcpy(sw.szSwtitle, "Desktop");
  WinAddSwitchEntry(&sw);
  WinSetActiveWindow(HWND_DESKTOP, hwnd);

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(hwnd);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
