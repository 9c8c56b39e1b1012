// The programs' message queues: one per thread that asked for one, each
// window belonging to one. What the desktop posts or sends to a window goes
// to the program that owns its queue.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "protocol/Protocol.h"
#include "server/Client.h"

namespace velmar::server {

class Server;
struct Window;

struct Queue {
  std::uint32_t hmq = 0;
  std::uint64_t client = 0;
  std::uint32_t pid = 0;
  std::uint32_t tid = 0;
  bool cancelShutdown = false;
};

class Queues {
 public:
  explicit Queues(Server& server) : server_(server) {}

  std::optional<protocol::HandleReply> handle(Client&, const protocol::CreateQueue&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::DestroyQueue&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::CancelShutdown&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::PostMsg&, std::uint32_t);
  // The program's queues go.
  void removeClient(const Client& c);

  const std::map<std::uint32_t, Queue>& all() const { return queues_; }
  // The queue `hmq` when it is one of the program's own.
  Queue* of(const Client& c, std::uint32_t hmq);
  Queue* ofWindow(std::uint32_t hwnd);
  // Posts to the window's queue; nothing when it has none.
  void postToWindow(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2);
  // What the desktop tells a window at once (a sent message without an answer).
  void notifyWindow(const Window& w, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2);
  // WM_QUIT to the queue.
  void postQuit(const Queue& q);

 private:
  Server& server_;
  std::map<std::uint32_t, Queue> queues_;
  std::uint32_t next_ = 0x10001u;
};

}  // namespace velmar::server
