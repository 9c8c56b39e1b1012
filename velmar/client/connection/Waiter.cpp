/*
 * Gives each thread one Waiter, whose flag under the mutex remembers a wake that comes before the
 * wait.
 */
#include "client/connection/Waiter.h"

#include <cstdint>
#include <unistd.h>

namespace velmar::client {

const std::shared_ptr<Waiter>& Waiter::current() {
  thread_local const std::shared_ptr<Waiter> mine = std::make_shared<Waiter>();
  return mine;
}

void Waiter::wake() {
  std::lock_guard lock(m_);
  woken_ = true;
  if (polling_) {
    std::uint64_t one = 1;
    (void)!::write(event_.get(), &one, sizeof one);
  } else {
    cv_.notify_one();
  }
}

void Waiter::park() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return woken_; });
  // Uses up the wake; several before one park count once.
  woken_ = false;
}

}  // namespace velmar::client
