// What the desktop's own programs (E.EXE, VIEW.EXE) do with their one
// window: a sizable frame in the window list, shown with the focus on its
// client, its messages taken until it is closed.
#pragma once

#include <cstdio>
#include <string>

#include "velmar.h"

namespace velmar::apps {

// Registers the client class, makes the frame titled `title` (put in
// *frame as soon as it exists, for the window procedure) and runs the
// program's message loop; then ends the anchor block and queue. Returns
// the program's exit code.
inline int runMainWindow(HAB hab, HMQ hmq, PCSZ className, PFNWP proc, const std::string& title, HWND* frame) {
  WinRegisterClass(hab, className, proc, CS_SIZEREDRAW, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_SHELLPOSITION;
  HWND client = 0;
  *frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, className, title.c_str(), 0, 0, 0, &client);
  if (!*frame) return 1;
  SWCNTRL sw{};
  sw.hwnd = *frame;
  WinQueryWindowProcess(*frame, &sw.idProcess, nullptr);
  sw.uchVisibility = SWL_VISIBLE;
  sw.fbJump = SWL_JUMPABLE;
  std::snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "%s", title.c_str());
  HSWITCH hsw = WinAddSwitchEntry(&sw);
  WinSetWindowPos(*frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  WinSetFocus(HWND_DESKTOP, client);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  if (hsw) WinRemoveSwitchEntry(hsw);
  WinDestroyWindow(*frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}

}  // namespace velmar::apps
