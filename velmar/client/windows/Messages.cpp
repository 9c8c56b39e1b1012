// Anchor blocks, message queues, posting, sending and the message loop.
#include <chrono>
#include <optional>

#include "client/connection/Connection.h"
#include "client/connection/DesktopView.h"
#include "client/connection/PeerChannels.h"
#include "client/controls/Controls.h"
#include "client/windows/FrameControls.h"
#include "client/windows/InputHooks.h"
#include "client/windows/Messages.h"
#include "client/windows/Process.h"
#include "velmar/dos.h"

using namespace velmar::client;
using namespace velmar::protocol;

namespace velmar::client {

HAB habOfThread() { return 0x10000u | currentTid(); }

std::uint32_t msNow() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

MPARAM toMp(std::uint64_t v) { return reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(v)); }
std::uint64_t fromMp(MPARAM mp) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(mp)); }

MRESULT callWindowProc(const std::shared_ptr<LocalWindow>& w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFNWP proc = w->proc;
  if (!proc) return nullptr;
  return proc(w->hwnd, msg, mp1, mp2);
}

namespace {

void answer(SentItem& item, MRESULT result) {
  if (item.slot) {
    {
      std::lock_guard lock(item.slot->m);
      item.slot->done = true;
      item.slot->result = result;
    }
    item.slot->cv.notify_all();
    item.slot->waiter->wake();
  } else if (item.channel) {
    std::uint32_t after = 0;
    if (Connection* c = Connection::existing()) after = c->lastSerial();
    item.channel->reply(item.channelCall, fromMp(result), 0, after);
  } else if (item.token) {
    if (Connection* c = Connection::existing()) c->post(SendReturn{item.token, fromMp(result)});
  }
}

// Waits until the queue has had something new since `seen`, or ready().
void awaitArrival(MsgQueue& q, std::uint64_t seen, const std::function<bool()>& ready = {}) {
  waitUntil([&] {
    if (ready && ready()) return true;
    std::lock_guard lock(q.m);
    return q.arrivals != seen;
  });
}

void serve(SentItem& item) {
  // The desktop asks for a control's state, to be answered with the record.
  if (item.token && item.qmsg.msg == controls::kDescribeControl && !item.qmsg.mp1) {
    answerDescribe(item.qmsg.hwnd, item.token);
    return;
  }
  MRESULT result = nullptr;
  if (auto w = Process::get().window(item.qmsg.hwnd)) result = callWindowProc(w, item.qmsg.msg, item.qmsg.mp1, item.qmsg.mp2);
  answer(item, result);
}

// The thread is back for its next message: the input it took last is done.
void ackInput(MsgQueue& q) {
  std::uint32_t serial = 0;
  {
    std::lock_guard lock(q.m);
    serial = q.inputToAck;
    q.inputToAck = 0;
  }
  if (serial)
    if (Connection* c = Connection::existing()) c->post(InputDone{serial});
}

bool isInside(HWND hwnd, HWND ancestor) {
  for (auto w = Process::get().window(hwnd); w; w = Process::get().window(w->parent))
    if (w->hwnd == ancestor) return true;
  return false;
}

bool matches(const QMSG& m, HWND hwndFilter, ULONG first, ULONG last) {
  if (hwndFilter && m.hwnd != hwndFilter && !isInside(m.hwnd, hwndFilter)) return false;
  if (first == 0 && last == 0) return true;
  return m.msg >= first && m.msg <= last;
}

bool takeMessage(MsgQueue& q, QMSG& out, HWND hwndFilter, ULONG first, ULONG last, ULONG fl, bool wait) {
  ackInput(q);
  std::unique_lock lock(q.m);
  bool lookedAtSocket = false;
  for (;;) {
    if (!q.sent.empty()) {
      SentItem item = std::move(q.sent.front());
      q.sent.pop_front();
      lock.unlock();
      serve(item);
      lock.lock();
      continue;
    }
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!matches(*it, hwndFilter, first, last) && it->msg != WM_QUIT) continue;
      out = *it;
      if (fl & PM_REMOVE) q.posted.erase(it);
      return true;
    }
    if (!q.input.empty() && matches(q.input.front().qmsg, hwndFilter, first, last)) {
      InputItem item = q.input.front();
      lock.unlock();
      bool discard = false;
      // What the hooks ask of the desktop without waiting goes in one write,
      // and so does the word that a key they took is done: the desktop
      // handles a hot key's switch and its end in one turn.
      std::optional<Connection::Batch> batch(std::in_place);
      discard = callInputHooks(item.qmsg, fl & PM_REMOVE);
      // A frame's menu in keyboard mode and its accelerators take their keys
      // here, before anything is dispatched.
      if (!discard && (fl & PM_REMOVE)) discard = ui::translateFrameKeys(item.qmsg);
      if (!discard) batch.reset();
      lock.lock();
      bool stillFront = !q.input.empty() && q.input.front().serial == item.serial;
      if (discard) {
        if (stillFront) q.input.pop_front();
        lock.unlock();
        if (Connection* c = Connection::existing()) c->post(InputDone{item.serial});
        batch.reset();
        lock.lock();
        continue;
      }
      out = item.qmsg;
      if ((fl & PM_REMOVE) && stillFront) {
        q.input.pop_front();
        q.inputToAck = item.serial;
      }
      return true;
    }
    if (!wait) {
      // A peek sees what the desktop has sent so far, as a wait would.
      if (lookedAtSocket) return false;
      lookedAtSocket = true;
      std::uint64_t seen = q.arrivals;
      lock.unlock();
      if (Connection* c = Connection::existing()) c->readArrived();
      lock.lock();
      if (q.arrivals == seen) return false;
      continue;
    }
    std::uint64_t seen = q.arrivals;
    lock.unlock();
    awaitArrival(q, seen);
    lock.lock();
  }
}

}  // namespace

void waitServing(const std::function<bool()>& done) {
  auto q = currentQueue();
  if (!q) {
    waitUntil(done);
    return;
  }
  std::unique_lock lock(q->m);
  while (!done()) {
    if (!q->sent.empty()) {
      SentItem item = std::move(q->sent.front());
      q->sent.pop_front();
      lock.unlock();
      serve(item);
      lock.lock();
      continue;
    }
    std::uint64_t seen = q->arrivals;
    lock.unlock();
    awaitArrival(*q, seen, done);
    lock.lock();
  }
}

void waitUntil(const std::function<bool()>& ready) {
  if (Connection* c = Connection::existing()) {
    c->await(ready);
    return;
  }
  // No desktop: only threads of this process can bring what is awaited.
  const std::shared_ptr<Waiter>& me = Waiter::current();
  while (!ready()) me->park();
}

}  // namespace velmar::client

extern "C" {

HAB APIENTRY WinInitialize(ULONG) {
  if (!desktop()) return 0;
  return habOfThread();
}

BOOL APIENTRY WinTerminate(HAB hab) { return hab != 0; }

HMQ APIENTRY WinCreateMsgQueue(HAB, LONG) {
  if (currentQueue()) return 0;
  Connection* c = desktop();
  if (!c) return 0;
  auto rep = c->call(CreateQueue{currentTid()});
  if (!rep || rep->rc) return 0;
  Process::get().addQueue(std::make_shared<MsgQueue>(rep->handle, currentTid()));
  return rep->handle;
}

BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq) {
  auto q = Process::get().queue(hmq);
  if (!q) return FALSE;
  // The queue's windows go with it.
  std::vector<HWND> own;
  for (HWND h : Process::get().childrenOf(HWND_DESKTOP))
    if (auto w = Process::get().window(h); w && w->queue == q) own.push_back(h);
  for (HWND h : own) WinDestroyWindow(h);
  ackInput(*q);
  if (Connection* c = Connection::existing()) c->call(DestroyQueue{hmq});
  Process::get().removeQueue(hmq);
  std::deque<SentItem> unanswered;
  std::deque<InputItem> untaken;
  {
    std::lock_guard lock(q->m);
    q->destroyed = true;
    unanswered.swap(q->sent);
    untaken.swap(q->input);
  }
  for (auto& item : unanswered) answer(item, nullptr);
  for (auto& item : untaken)
    if (Connection* c = Connection::existing()) c->post(InputDone{item.serial});
  return TRUE;
}

BOOL APIENTRY WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
  auto q = currentQueue();
  if (!q || !pqmsg) return FALSE;
  takeMessage(*q, *pqmsg, hwndFilter, first, last, PM_REMOVE, true);
  return pqmsg->msg != WM_QUIT;
}

BOOL APIENTRY WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
  auto q = currentQueue();
  if (!q || !pqmsg) return FALSE;
  return takeMessage(*q, *pqmsg, hwndFilter, first, last, fl, false);
}

MRESULT APIENTRY WinDispatchMsg(HAB, PQMSG pqmsg) {
  if (!pqmsg || !pqmsg->hwnd) return nullptr;
  auto w = Process::get().window(pqmsg->hwnd);
  if (!w) return nullptr;
  return callWindowProc(w, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QMSG m{};
  m.hwnd = hwnd;
  m.msg = msg;
  m.mp1 = mp1;
  m.mp2 = mp2;
  m.time = msNow();
  if (!hwnd) {
    auto q = currentQueue();
    if (!q) return FALSE;
    q->pushPosted(m);
    return TRUE;
  }
  if (auto w = Process::get().window(hwnd)) {
    w->queue->pushPosted(m);
    return TRUE;
  }
  DesktopView* view = DesktopView::get();
  if (!view) return FALSE;
  Connection& c = view->connection();
  const auto outcome = view->takes(hwnd);
  // A program this one talks to often is reached through their channel;
  // while its ring is full, through the desktop, which delivers what
  // waits in the ring first. A post never waits for the other program.
  if (outcome == DesktopView::Outcome::taken)
    if (auto channel = c.peers().channelFor(hwnd)) {
      if (channel->post(hwnd, msg, fromMp(mp1), fromMp(mp2), c.lastSerial())) return TRUE;
      if (channel->closed()) return FALSE;
    }
  return view->request(PostMsg{hwnd, 0, msg, fromMp(mp1), fromMp(mp2)}, outcome) == NO_ERROR;
}

BOOL APIENTRY WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QMSG m{};
  m.msg = msg;
  m.mp1 = mp1;
  m.mp2 = mp2;
  m.time = msNow();
  if (auto q = Process::get().queue(hmq)) {
    q->pushPosted(m);
    return TRUE;
  }
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(PostMsg{0, hmq, msg, fromMp(mp1), fromMp(mp2)});
  return rep && rep->rc == 0;
}

MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (auto w = Process::get().window(hwnd)) {
    if (w->queue->tid == currentTid()) return callWindowProc(w, msg, mp1, mp2);
    auto slot = std::make_shared<SentItem::Slot>();
    slot->wake = currentQueue();
    SentItem item;
    item.qmsg.hwnd = hwnd;
    item.qmsg.msg = msg;
    item.qmsg.mp1 = mp1;
    item.qmsg.mp2 = mp2;
    item.slot = slot;
    w->queue->pushSent(std::move(item));
    auto done = [&] {
      std::lock_guard lock(slot->m);
      return slot->done;
    };
    waitServing(done);
    std::lock_guard lock(slot->m);
    return slot->result;
  }
  DesktopView* view = DesktopView::get();
  if (!view) return nullptr;
  Connection* c = &view->connection();
  if (view->takes(hwnd) == DesktopView::Outcome::taken && msg != controls::kDescribeControl) {
    if (auto channel = c->peers().channelFor(hwnd)) {
      // A full ring leaves the send to the desktop, as for a post.
      if (auto call = channel->startSend(hwnd, msg, fromMp(mp1), fromMp(mp2), c->lastSerial())) {
        // Served meanwhile: what is sent to this thread's windows, the
        // other program's sends among it.
        waitServing([&] {
          std::lock_guard lock(call->m);
          return call->done;
        });
        std::lock_guard lock(call->m);
        return call->failed ? nullptr : toMp(call->result);
      }
      if (channel->closed()) return nullptr;
    }
  }
  auto pending = c->start(SendMsg{hwnd, msg, fromMp(mp1), fromMp(mp2)});
  if (!pending) return nullptr;
  // The thread keeps serving messages sent to its own windows meanwhile.
  waitServing([&] {
    std::lock_guard lock(pending->m);
    return pending->done;
  });
  auto rep = c->finish<SendMsg>(*pending);
  if (!rep || rep->rc) return nullptr;
  return toMp(rep->result);
}

HMQ APIENTRY WinQueryWindowQueue(HWND hwnd) {
  if (auto w = Process::get().window(hwnd)) return w->queue->hmq;
  DesktopView* view = DesktopView::get();
  auto info = view ? view->info(hwnd) : std::nullopt;
  return info ? info->hmq : 0;
}

BOOL APIENTRY WinCancelShutdown(HMQ hmq, BOOL fCancelAlways) {
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(CancelShutdown{hmq, fCancelAlways ? 1u : 0u});
  return rep && rep->rc == 0;
}

}  // extern "C"
