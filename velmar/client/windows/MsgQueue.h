// A thread's message queue: what was posted to it, what was sent to its
// windows and is to be answered, and the input the desktop handed it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "client/connection/Connection.h"
#include "velmar/win.h"

namespace velmar::client {

class PeerChannel;

// A message sent to a window of this thread, from another thread of this
// process (answered through `slot`), from another process (answered to the
// server under `token`, or through the channel it came by as `channelCall`),
// or a notification of the desktop (no answer).
struct SentItem {
  QMSG qmsg{};
  std::uint64_t token = 0;
  std::shared_ptr<PeerChannel> channel;
  std::uint64_t channelCall = 0;
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    MRESULT result = nullptr;
    std::shared_ptr<MsgQueue> wake;  // the sender's queue, which it serves while it waits
    std::shared_ptr<Waiter> waiter = Waiter::current();  // the sender
  };
  std::shared_ptr<Slot> slot;
};

struct InputItem {
  QMSG qmsg{};
  std::uint32_t serial = 0;
};

class MsgQueue {
 public:
  // Made by the thread that owns it, which is woken when a message comes.
  MsgQueue(HMQ hmq, TID tid) : hmq(hmq), tid(tid), owner(Waiter::current()) {}

  const HMQ hmq;
  const TID tid;
  const std::shared_ptr<Waiter> owner;

  std::mutex m;
  std::condition_variable cv;
  std::deque<QMSG> posted;
  std::deque<SentItem> sent;
  std::deque<InputItem> input;
  // Counts what arrived, so that a waiting owner sees that something did.
  std::uint64_t arrivals = 0;
  // The input message this thread took last; the desktop hands out the next
  // one when the thread comes back for more.
  std::uint32_t inputToAck = 0;
  bool destroyed = false;

  void pushPosted(const QMSG& q) {
    {
      std::lock_guard lock(m);
      posted.push_back(q);
      ++arrivals;
    }
    arrived();
  }
  void pushSent(SentItem item) {
    {
      std::lock_guard lock(m);
      sent.push_back(std::move(item));
      ++arrivals;
    }
    arrived();
  }
  // A window that has just painted what the desktop held invalid has no
  // WM_PAINT left to wait for: whatever is invalid after that paint, the
  // desktop asks for afresh.
  void dropPaints(HWND hwnd) {
    std::lock_guard lock(m);
    std::erase_if(posted, [&](const QMSG& q) { return q.hwnd == hwnd && q.msg == WM_PAINT; });
  }
  void pushInput(const InputItem& item) {
    {
      std::lock_guard lock(m);
      input.push_back(item);
      ++arrivals;
    }
    arrived();
  }

 private:
  void arrived() {
    cv.notify_all();
    owner->wake();
  }
};

}  // namespace velmar::client
