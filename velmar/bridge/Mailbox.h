// What the bridge's two threads hand each other. The host thread owns the X
// display; the desktop thread owns the stand-in windows and their queue.
// The host thread publishes what changed on the host, the combinations it
// holds grabbed and its Lockup presses, and posts UM_HOSTCHANGED to the
// desktop thread's object window; the desktop thread queues requests for
// the host and wakes the host thread through an eventfd.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>
#include <sys/eventfd.h>

#include "bridge/HostChanges.h"
#include "prefix/Fd.h"

namespace velmar::bridge {

// Private messages of the bridge's object window.
inline constexpr std::uint32_t UM_HOSTCHANGED = 0x1101;  // the host's changes or a Lockup press are waiting

struct HostRequest {
  enum class Kind { Activate, Iconify, Maximize, Restore, Close, PassOn, Stop };
  Kind kind = Kind::Stop;
  HostXid xid = 0;
  std::uint16_t keyCode = 0;  // PassOn: the combination's key code
};

class Mailbox {
 public:
  Mailbox() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // ---- from the desktop thread to the host thread
  void ask(const HostRequest& r) {
    {
      std::lock_guard lock(m_);
      requests_.push_back(r);
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  }
  int wakeFd() const { return wake_.get(); }
  std::deque<HostRequest> takeRequests() {
    std::uint64_t count;
    [[maybe_unused]] auto n = ::read(wake_.get(), &count, sizeof count);
    std::lock_guard lock(m_);
    return std::exchange(requests_, {});
  }

  // ---- from the host thread to the desktop thread
  // Changes the desktop thread has not taken yet gather: it takes them all at once.
  void publish(HostChanges&& changes) {
    std::lock_guard lock(m_);
    if (changes_) changes_->merge(std::move(changes));
    else changes_ = std::move(changes);
  }
  // The key codes of the combinations grabbed on the host now.
  void grabbedAre(std::set<std::uint16_t> keyCodes) {
    std::lock_guard lock(m_);
    grabbed_ = std::move(keyCodes);
  }
  void lockupPressed() {
    std::lock_guard lock(m_);
    ++lockups_;
  }
  // What changed since the last look, if the host thread published anything
  // since (the first time: everything open at the start, maybe nothing).
  std::optional<HostChanges> takeChanges() {
    std::lock_guard lock(m_);
    return std::exchange(changes_, std::nullopt);
  }
  // Whether the host holds this key code grabbed: only such a key is the
  // host's to have again when no hot key took it.
  bool grabbed(std::uint16_t keyCode) {
    std::lock_guard lock(m_);
    return grabbed_.count(keyCode) > 0;
  }
  int takeLockups() {
    std::lock_guard lock(m_);
    return std::exchange(lockups_, 0);
  }

  // The desktop thread has made the host's active window the desktop's.
  void activeFollowed(HostXid active) {
    {
      std::lock_guard lock(m_);
      followed_ = active;
    }
    cv_.notify_all();
  }
  // The host thread waits, before it hands a key to the desktop, until the
  // desktop's activation follows the host's: the key must reach the stand-in
  // of the window the person sees active (or at most `most`, for a desktop
  // thread that is busy).
  // False when it waited in vain.
  bool waitFollowed(HostXid active, std::chrono::milliseconds most) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, most, [&] { return followed_ == active; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  HostXid followed_ = 0;
  std::deque<HostRequest> requests_;
  std::optional<HostChanges> changes_;
  std::set<std::uint16_t> grabbed_;
  int lockups_ = 0;
  prefix::Fd wake_;
};

}  // namespace velmar::bridge
