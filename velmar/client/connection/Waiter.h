// How a thread that waits is woken.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "protocol/Channel.h"

namespace velmar::client {

// How a thread that waits is woken: on its condition variable, or through
// its event descriptor while it watches the desktop's socket.
class Waiter {
 public:
  // The calling thread's.
  static const std::shared_ptr<Waiter>& current();
  // Ends the thread's present (or next) wait, from any thread.
  void wake();
  // Waits until woken (or woken already since the last wait).
  void park();

 private:
  friend class Connection;
  std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool polling_ = false;
  protocol::UniqueFd event_;  // made when the thread first watches the socket
};

}  // namespace velmar::client
