// Event semaphores of the desktop: named ones ("\SEM32\...") shared by every
// process, and unnamed ones used within one. Each process holds references;
// a semaphore goes when its last reference does. The state itself is a word
// in memory shared with the holders (protocol/EventWord.h), where they post,
// reset and wait without the desktop; the desktop marks it gone at the end.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "protocol/Channel.h"
#include "protocol/EventWord.h"
#include "protocol/Protocol.h"
#include "server/Client.h"

namespace velmar::server {

class Server;

class Semaphores {
 public:
  explicit Semaphores(Server& server) : server_(server) {}
  ~Semaphores();
  Semaphores(const Semaphores&) = delete;
  Semaphores& operator=(const Semaphores&) = delete;

  // Each gives the holder a descriptor of the semaphore's shared word in `area`.
  std::uint32_t create(std::uint32_t pid, const std::string& name, bool posted, std::uint32_t& hev,
                       protocol::UniqueFd& area);
  std::uint32_t open(std::uint32_t pid, const std::string& name, std::uint32_t hevIn, std::uint32_t& hev,
                     protocol::UniqueFd& area);
  std::uint32_t close(std::uint32_t pid, std::uint32_t hev);
  // Drops a process's references; what nobody holds any more ends, and
  // whoever still waits on it is woken.
  void removeProcess(std::uint32_t pid);
  bool nameExists(const std::string& name) const;

  std::optional<protocol::HandleReply> handle(Client&, const protocol::CreateEventSem&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::OpenEventSem&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::CloseEventSem&, std::uint32_t);
  void removeClient(const Client& c) { removeProcess(c.pid); }

  // Canonical form of a semaphore name, or "" when it is not a valid one.
  static std::string canonicalName(const std::string& name);

 private:
  struct Sem {
    std::string name;
    protocol::UniqueFd fd;
    protocol::event::Word* word = nullptr;
    std::map<std::uint32_t, std::uint32_t> refs;  // pid -> open count
  };
  using Sems = std::map<std::uint32_t, Sem>;
  Sems::iterator end(Sems::iterator it);
  static protocol::UniqueFd share(const Sem& s);

  Server& server_;
  Sems sems_;
  std::uint32_t next_ = 0x300001u;
};

}  // namespace velmar::server
