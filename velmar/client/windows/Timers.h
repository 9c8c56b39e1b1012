// The timers of this process's windows.
#pragma once

#include "velmar/win.h"

namespace velmar::client {

// Stops the timers of a window that is being destroyed.
void forgetWindowTimers(HWND hwnd);

}  // namespace velmar::client
