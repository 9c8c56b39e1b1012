// A thread's message queue and the process's table of its own windows.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/Connection.h"
#include "velmar/win.h"

namespace velmar::client {

struct PendingCall;
class MsgQueue;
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

// A window of this process: what only its owner knows.
struct LocalWindow {
  HWND hwnd = 0;
  HWND parent = 0;
  // Given when the window is made and never changed afterwards.
  HWND owner = 0;
  ULONG id = 0;
  PFNWP proc = nullptr;
  std::shared_ptr<MsgQueue> queue;
  std::string className;
  bool isFrame = false;
  ULONG frameFlags = 0;
  std::map<LONG, std::uintptr_t> words;
  // What the window's class keeps for it (a menu's items, a list box's
  // items, a message box's buttons): made by the class, gone with the window.
  std::shared_ptr<void> instance;
  // Presentation parameters by PP_* id, as their bytes.
  std::map<ULONG, std::string> presParams;
  // WinEnableWindowUpdate(FALSE): what it draws is not shown until turned on.
  bool updateOff = false;
  // The help instance this window is associated with (WinAssociateHelpInstance).
  HWND helpInstance = 0;
  // The window's text as the desktop keeps it, known here since this program
  // set it; good while no other program has set it since (textSetElsewhere
  // in the desktop's shared picture still reads `textSeen`).
  std::optional<std::string> text;
  std::uint32_t textSeen = 0;
  // What this process knows to be invalid in the window and has not begun
  // to paint (window coordinates): the whole window when it is made, and
  // each area the desktop names with its WM_PAINT. The next paint takes it
  // without asking the desktop which area is invalid; whatever else is
  // invalid by then, the desktop asks for with another WM_PAINT. Noted by
  // whichever thread reads the desktop's events, taken by the owner's.
  struct PaintArea {
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  };
  void notePaint(const PaintArea& a) {
    // Only an area the desktop takes back in a paint of its own choosing
    // (it names no other); a paint of anything else asks it what is invalid.
    auto near = [](std::int32_t v) { return v > -protocol::kFarCoordinate && v < protocol::kFarCoordinate; };
    auto sane = [&](const PaintArea& r) { return r.cx > 0 && r.cy > 0 && near(r.x) && near(r.y) && near(r.cx) && near(r.cy); };
    std::lock_guard lock(paintMutex);
    if (!sane(a)) {
      paintKnown = false;
      return;
    }
    if (!paintKnown) {
      paintArea = a;
    } else {
      // Within the bounds above, none of these sums can overflow.
      std::int32_t right = std::max(paintArea.x + paintArea.cx, a.x + a.cx);
      std::int32_t top = std::max(paintArea.y + paintArea.cy, a.y + a.cy);
      paintArea.x = std::min(paintArea.x, a.x);
      paintArea.y = std::min(paintArea.y, a.y);
      paintArea.cx = right - paintArea.x;
      paintArea.cy = top - paintArea.y;
    }
    paintKnown = sane(paintArea);
  }
  std::optional<PaintArea> takePaint() {
    std::lock_guard lock(paintMutex);
    if (!std::exchange(paintKnown, false)) return std::nullopt;
    return paintArea;
  }

 private:
  std::mutex paintMutex;
  PaintArea paintArea;
  bool paintKnown = false;
};

// The process's registry: queues by handle, windows by handle, classes.
class Process {
 public:
  static Process& get();

  std::shared_ptr<MsgQueue> queue(HMQ hmq);
  void addQueue(std::shared_ptr<MsgQueue> q);
  void removeQueue(HMQ hmq);
  std::vector<std::shared_ptr<MsgQueue>> queues();

  std::shared_ptr<LocalWindow> window(HWND hwnd);
  void addWindow(std::shared_ptr<LocalWindow> w);
  void removeWindow(HWND hwnd);
  std::vector<HWND> childrenOf(HWND hwnd);
  // The child of `parent` with this id, without walking every window.
  HWND childWithId(HWND parent, ULONG id);
  // Moves a window of this process under another parent (WinSetParent).
  void reparent(HWND hwnd, HWND parent);

  struct WindowClass {
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG cbWindowData = 0;
  };
  bool registerClass(const std::string& name, const WindowClass& cls);
  bool findClass(const std::string& name, WindowClass& out);

 private:
  std::mutex m_;
  std::map<HMQ, std::shared_ptr<MsgQueue>> queues_;
  std::map<HWND, std::shared_ptr<LocalWindow>> windows_;
  std::map<HWND, std::vector<HWND>> children_;  // by parent, in the order made
  std::multimap<std::pair<HWND, ULONG>, HWND> byId_;  // by parent and id
  std::map<std::string, WindowClass> classes_;
};

// The calling thread's queue, if it made one.
std::shared_ptr<MsgQueue> currentQueue();
TID currentTid();

}  // namespace velmar::client
