// What only the desktop's shell calls: the desktop window itself, and the
// shell's objects as the desktop server keeps them.
#pragma once

#include <cstdint>
#include <vector>

#include "velmar/win.h"

extern "C" {
// Creates the full-screen desktop window of a registered class. The desktop
// server honours this for the shell it started, and keeps the window below
// every other top-level window.
HWND VelmarCreateDesktopWindow(PCSZ pszClass, PCSZ pszTitle);
}

// What the desktop tells the shell's desktop window about the shell's
// objects, which the desktop server keeps.
#define WM_SHELL_OBJECTSCHANGED 0x0F00  // objects were created or changed: show them anew
#define WM_SHELL_OPENOBJECT 0x0F01      // mp1: the handle of an object to open, as a double-click would

namespace velmar::protocol {
struct ObjectInfo;
}

namespace velmar::shell {
// Every object of the shell, folders before what lies in them.
std::vector<protocol::ObjectInfo> queryObjects();
}
