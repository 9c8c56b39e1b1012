// Where the window system's default processing hands help requests to the
// help manager.
#pragma once

#include "velmar/win.h"

namespace velmar::client::help {

// Called first by WinDefWindowProc. Takes WM_HELP, WM_COMMAND of the help
// items SC_HELPKEYS..SC_HELPEXTENDED, the F1 key (a WM_CHAR key-down, turned
// into WM_HELP for the window's frame) and the help manager's notifications
// arriving at a frame (passed on to its client). True when it handled the
// message; `result` is then the answer.
bool handleHelpRequest(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT& result);

// F1 on a highlighted menu item: the item's panel through the subtable of
// the window's help table row, as for any other item, also for the help
// items themselves (whose choosing carries them out instead). False when
// no help instance serves the window.
bool menuItemHelp(HWND hwnd, USHORT item);

}  // namespace velmar::client::help
