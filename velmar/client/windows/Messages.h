// What the parts of the library share of the message machinery: the calling
// thread's anchor, the clock messages carry, message parameters on the
// wire, and running a window's procedure or waiting while serving the
// messages sent to the thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/windows/LocalWindow.h"
#include "velmar/win.h"

namespace velmar::client {

HAB habOfThread();
std::uint32_t msNow();

MPARAM toMp(std::uint64_t v);
std::uint64_t fromMp(MPARAM mp);

// Runs a window's procedure in the calling thread.
MRESULT callWindowProc(const std::shared_ptr<LocalWindow>& w, ULONG msg, MPARAM mp1, MPARAM mp2);

// Answers the messages sent to this thread while it waits for `done`.
void waitServing(const std::function<bool()>& done);
// Blocks the calling thread until ready() holds (see Connection::await).
void waitUntil(const std::function<bool()>& ready);

}  // namespace velmar::client
