// An event semaphore's state, in a page of memory the desktop shares with
// each process that created or opened the semaphore: posting, resetting and
// waiting are done there, with a futex to sleep and wake, and need no request
// to the desktop. The desktop keeps what must outlive a process - the name,
// who holds the semaphore, its end when the last holder goes - and marks the
// word gone then, which wakes every waiter.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "velmar/dos.h"

namespace velmar::protocol::event {

// One 32-bit word: the futex word itself.
inline constexpr std::uint32_t kGone = 1u << 31;    // the last holder closed it
inline constexpr std::uint32_t kPosted = 1u << 30;  // posted, not reset since
inline constexpr std::uint32_t kCount = kPosted - 1;  // posts since the last reset (stops at the top)

// The size the desktop gives the area: a page.
inline constexpr std::size_t kAreaSize = 4096;

using Word = std::atomic<std::uint32_t>;
static_assert(sizeof(Word) == sizeof(std::uint32_t) && Word::is_always_lock_free);

inline long futex(Word& w, int op, std::uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&w), op, value, timeout, nullptr, 0);
}

// Wakes everybody who waits on the word, in any process.
inline void wakeAll(Word& w) { futex(w, FUTEX_WAKE, 0x7FFFFFFF, nullptr); }

inline std::uint32_t post(Word& w) {
  std::uint32_t old = w.load(std::memory_order_relaxed);
  std::uint32_t now = 0;
  do {
    if (old & kGone) return ERROR_INVALID_HANDLE;
    std::uint32_t count = old & kCount;
    now = kPosted | (count == kCount ? count : count + 1);
  } while (!w.compare_exchange_weak(old, now, std::memory_order_release, std::memory_order_relaxed));
  if (old & kPosted) return ERROR_ALREADY_POSTED;
  wakeAll(w);
  return NO_ERROR;
}

inline std::uint32_t reset(Word& w, std::uint32_t& count) {
  std::uint32_t old = w.load(std::memory_order_relaxed);
  do {
    count = old & kCount;
    if (old & kGone) return ERROR_INVALID_HANDLE;
    if (!(old & kPosted)) return ERROR_ALREADY_RESET;
  } while (!w.compare_exchange_weak(old, 0, std::memory_order_acq_rel, std::memory_order_relaxed));
  return NO_ERROR;
}

inline std::uint32_t query(const Word& w, std::uint32_t& count) {
  std::uint32_t now = w.load(std::memory_order_acquire);
  count = now & kCount;
  return (now & kGone) ? ERROR_INVALID_HANDLE : NO_ERROR;
}

// Until the word is posted, gone, or `timeoutMs` has passed
// (SEM_INDEFINITE_WAIT: no limit, SEM_IMMEDIATE_RETURN: only a look).
inline std::uint32_t wait(Word& w, std::uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::uint32_t now = w.load(std::memory_order_acquire);
    if (now & kGone) return ERROR_INVALID_HANDLE;
    if (now & kPosted) return NO_ERROR;
    if (timeoutMs == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
    timespec left{};
    const timespec* limit = nullptr;
    if (timeoutMs != SEM_INDEFINITE_WAIT) {
      auto rest = until - Clock::now();
      if (rest <= Clock::duration::zero()) return ERROR_TIMEOUT;
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
      left.tv_sec = static_cast<time_t>(ns / 1000000000);
      left.tv_nsec = static_cast<long>(ns % 1000000000);
      limit = &left;
    }
    // Sleeps only while the word is still what was read: a post in between
    // changes it, and the call returns at once. Woken, timed out or
    // interrupted, it looks again.
    futex(w, FUTEX_WAIT, now, limit);
  }
}

}  // namespace velmar::protocol::event
