// The desktop's hook table: the input hooks installed by module and
// procedure. Every program holds a copy, sent with its greeting and again
// whenever the table changes, and calls the hooks itself in the thread that
// takes an input message.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/Protocol.h"
#include "server/Client.h"

namespace velmar::server {

class Server;

class Hooks {
 public:
  explicit Hooks(Server& server) : server_(server) {}

  const std::vector<protocol::HookInfo>& all() const { return hooks_; }

  std::optional<protocol::Status> handle(Client&, const protocol::SetHook&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::ReleaseHook&, std::uint32_t);
  // The process's hooks go; the other programs hear of it.
  void removeClient(const Client& c);

 private:
  // Every program that has greeted the desktop, but `except`, gets the table.
  void broadcast(std::uint64_t except = 0);

  Server& server_;
  std::vector<protocol::HookInfo> hooks_;
  std::uint32_t next_ = 1;
};

}  // namespace velmar::server
