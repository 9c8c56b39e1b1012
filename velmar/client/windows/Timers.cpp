// Timers: one thread of the process watches every timer and posts WM_TIMER
// to the window's queue when one runs out. A timer whose message still
// waits in the queue posts no second one, as the target coalesces them.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "client/windows/Messages.h"
#include "client/windows/Process.h"
#include "client/windows/Timers.h"

using namespace velmar::client;

namespace velmar::client {

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  std::weak_ptr<MsgQueue> queue;
  std::chrono::milliseconds period{0};
  Clock::time_point due;
};

class Timers {
 public:
  static Timers& get() {
    static Timers* t = new Timers();  // its thread runs until the process ends
    return *t;
  }

  void start(HWND hwnd, ULONG id, std::shared_ptr<MsgQueue> q, ULONG ms) {
    std::lock_guard lock(m_);
    Timer& t = timers_[{hwnd, id}];
    t.queue = q;
    // A timer of no length runs as often as the queue takes its messages.
    t.period = std::chrono::milliseconds(std::max<ULONG>(ms, 1));
    t.due = Clock::now() + t.period;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    cv_.notify_all();
  }

  bool stop(HWND hwnd, ULONG id) {
    std::lock_guard lock(m_);
    return timers_.erase({hwnd, id}) > 0;
  }

  void forgetWindow(HWND hwnd) {
    std::lock_guard lock(m_);
    for (auto it = timers_.begin(); it != timers_.end();)
      it = it->first.first == hwnd ? timers_.erase(it) : std::next(it);
  }

  ULONG freeId(HWND hwnd) {
    std::lock_guard lock(m_);
    ULONG id = 1;
    while (timers_.count({hwnd, id})) ++id;
    return id;
  }

 private:
  Timers() = default;

  static void fire(MsgQueue& q, HWND hwnd, ULONG id) {
    {
      // The look for a waiting one and the post are one step: a timer that
      // runs out meanwhile cannot slip a second one in.
      std::lock_guard lock(q.m);
      for (const QMSG& m : q.posted)
        if (m.msg == WM_TIMER && m.hwnd == hwnd && LONGFROMMP(m.mp1) == id) return;
      QMSG m{};
      m.hwnd = hwnd;
      m.msg = WM_TIMER;
      m.mp1 = MPFROMLONG(id);
      m.time = msNow();
      q.posted.push_back(m);
      ++q.arrivals;
    }
    // As any posted message: it wakes a thread that waits for its queue,
    // wherever that thread waits.
    q.cv.notify_all();
    q.owner->wake();
  }

  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      auto now = Clock::now();
      auto next = now + std::chrono::hours(1);
      for (auto it = timers_.begin(); it != timers_.end();) {
        auto q = it->second.queue.lock();
        // A window that has gone takes its timers with it.
        HWND hwnd = it->first.first;
        if (!q || q->destroyed || (hwnd && !Process::get().window(hwnd))) {
          it = timers_.erase(it);
          continue;
        }
        if (it->second.due <= now) {
          fire(*q, hwnd, it->first.second);
          // Missed periods are not made up: the next one counts from now.
          it->second.due = now + it->second.period;
        }
        next = std::min(next, it->second.due);
        ++it;
      }
      cv_.wait_until(lock, next);
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::pair<HWND, ULONG>, Timer> timers_;
  std::thread thread_;
};

}  // namespace

void forgetWindowTimers(HWND hwnd) { Timers::get().forgetWindow(hwnd); }

}  // namespace velmar::client

extern "C" {

ULONG APIENTRY WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  std::shared_ptr<MsgQueue> q;
  if (hwnd) {
    auto w = Process::get().window(hwnd);
    if (!w) return 0;
    q = w->queue;
  } else {
    q = currentQueue();
    if (!q) return 0;
    // A timer of the queue gets an id of its own choosing.
    idTimer = Timers::get().freeId(0);
  }
  if (!idTimer) return 0;
  Timers::get().start(hwnd, idTimer, q, dtTimeout);
  return idTimer;
}

BOOL APIENTRY WinStopTimer(HAB, HWND hwnd, ULONG idTimer) { return Timers::get().stop(hwnd, idTimer) ? TRUE : FALSE; }

}  // extern "C"
