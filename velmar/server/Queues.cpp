/*
 * Keeps the programs' message queues and turns messages into events for the client that owns the
 * queue. A queue is reached by its handle, by handle and owner, or through a window, whose hmq
 * names it. Where a queue or window cannot be found, requests get ERROR_INVALID_HANDLE and the
 * server's own calls that look one up do nothing.
 */
#include "server/Queues.h"

#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

std::optional<HandleReply> Queues::handle(Client& c, const CreateQueue& req, std::uint32_t) {
  Queue q;
  q.hmq = next_++;
  q.client = c.id;
  q.pid = c.pid;
  q.tid = req.tid;
  queues_[q.hmq] = q;
  return HandleReply{NO_ERROR, q.hmq};
}

std::optional<Status> Queues::handle(Client& c, const DestroyQueue& req, std::uint32_t) {
  if (!of(c, req.hmq)) return Status{ERROR_INVALID_HANDLE};
  queues_.erase(req.hmq);
  return Status{NO_ERROR};
}

std::optional<Status> Queues::handle(Client& c, const CancelShutdown& req, std::uint32_t) {
  Queue* q = of(c, req.hmq);
  if (!q) return Status{ERROR_INVALID_HANDLE};
  q->cancelShutdown = req.cancel != 0;
  return Status{NO_ERROR};
}

std::optional<Status> Queues::handle(Client&, const PostMsg& req, std::uint32_t) {
  std::uint32_t hmq = req.hmq;
  // A window handle outranks the queue handle sent with it: req.hmq counts when hwnd is 0.
  if (req.hwnd) {
    const Window* w = server_.desktop().find(req.hwnd);
    if (!w) return Status{ERROR_INVALID_HANDLE};
    hmq = w->hmq;
  }
  auto q = queues_.find(hmq);
  if (q == queues_.end()) return Status{ERROR_INVALID_HANDLE};
  server_.sendEvent(q->second.client, PostedEvent{hmq, req.hwnd, req.msg, req.mp1, req.mp2,
                                                  static_cast<std::uint32_t>(server_.nowMs())});
  return Status{NO_ERROR};
}

void Queues::removeClient(const Client& c) {
  // Matched by client id, so queues of another client with the same pid stay.
  std::erase_if(queues_, [&](const auto& kv) { return kv.second.client == c.id; });
}

Queue* Queues::of(const Client& c, std::uint32_t hmq) {
  auto it = queues_.find(hmq);
  // A queue of another client looks the same to the caller as a missing one.
  return it == queues_.end() || it->second.client != c.id ? nullptr : &it->second;
}

Queue* Queues::ofWindow(std::uint32_t hwnd) {
  const Window* w = server_.desktop().find(hwnd);
  if (!w) return nullptr;
  auto it = queues_.find(w->hmq);
  return it == queues_.end() ? nullptr : &it->second;
}

void Queues::postToWindow(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2) {
  Queue* q = ofWindow(hwnd);
  if (!q) return;
  server_.sendEvent(q->client, PostedEvent{q->hmq, hwnd, msg, mp1, mp2, static_cast<std::uint32_t>(server_.nowMs())});
}

void Queues::notifyWindow(const Window& w, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2) {
  // Takes the queue from w itself with no look at the desktop, unlike postToWindow.
  auto it = queues_.find(w.hmq);
  if (it == queues_.end()) return;
  server_.sendEvent(it->second.client, SentEvent{w.hmq, 0, w.hwnd, msg, mp1, mp2});
}

void Queues::postQuit(const Queue& q) {
  // The window is 0, since the message is for the queue as a whole.
  server_.sendEvent(q.client, PostedEvent{q.hmq, 0, WM_QUIT, 0, 0, static_cast<std::uint32_t>(server_.nowMs())});
}

}  // namespace velmar::server
