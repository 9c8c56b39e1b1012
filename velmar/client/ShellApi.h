// What only the desktop's shell calls: the desktop window itself.
#pragma once

#include "velmar/win.h"

extern "C" {
// Creates the full-screen desktop window of a registered class. The desktop
// server honours this for the shell it started, and keeps the window below
// every other top-level window.
HWND VelmarCreateDesktopWindow(PCSZ pszClass, PCSZ pszTitle);
}
