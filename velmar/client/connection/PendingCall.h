// A call on its way to the other end (the desktop, or another program over
// a channel), and ending every such call when the other end has gone.
#pragma once

#include <memory>
#include <mutex>

#include "client/connection/Waiter.h"
#include "protocol/Channel.h"

namespace velmar::client {

// Ends every call of `calls` (a map to shared calls with a mutex `m`, the
// flags `done` and `failed`, and their `waiter`) unanswered, because the
// other end has gone, and wakes the threads that wait for them. The map is
// emptied under `guard`; each call is ended under its own lock.
template <class Calls>
void failAll(Calls& calls, std::mutex& guard) {
  Calls taken;
  {
    std::lock_guard lock(guard);
    taken.swap(calls);
  }
  for (auto& [key, call] : taken) {
    std::shared_ptr<Waiter> waiter;
    {
      std::lock_guard lock(call->m);
      call->done = true;
      call->failed = true;
      waiter = call->waiter;
    }
    if (waiter) waiter->wake();
  }
}

// A request on its way: the reply lands here, and the thread that waits for
// it is woken.
struct PendingCall {
  std::mutex m;
  bool done = false;
  bool failed = false;
  protocol::Frame reply;
  std::shared_ptr<Waiter> waiter;
};

}  // namespace velmar::client
