// The input hooks installed for the whole desktop, called by the thread
// that takes a message from the system input queue.
#pragma once

#include "velmar/win.h"

namespace velmar::client {

// Calls the input hooks for a message taken from the system input queue;
// true when one of them discards it.
bool callInputHooks(QMSG& qmsg, ULONG fs);

}  // namespace velmar::client
