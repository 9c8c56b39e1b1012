// Named shared memory of the desktop: each area a memory file under a name
// matched without regard to case, mapped by every process that allocates or
// gets it. An area goes when its last process does, but a module's data
// (allocated to be opened by every process that loads the module) lives as
// long as the desktop.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "protocol/Protocol.h"
#include "server/Client.h"

namespace velmar::server {

class Server;

class SharedMemory {
 public:
  explicit SharedMemory(Server& server) : server_(server) {}

  std::optional<protocol::SharedMemReply> handle(Client&, const protocol::AllocSharedMem&, std::uint32_t);
  std::optional<protocol::SharedMemReply> handle(Client&, const protocol::GetSharedMem&, std::uint32_t);
  // The process lets go of every area it holds.
  void removeClient(const Client& c);

 private:
  struct Area {
    protocol::UniqueFd fd;
    std::uint32_t size = 0;
    bool moduleData = false;  // lives as long as the desktop
    std::set<std::uint32_t> pids;
  };
  using Areas = std::map<std::string, Area>;
  // The area goes to the process with a descriptor of its own.
  void hand(Client& c, protocol::Kind kind, std::uint32_t serial, protocol::SharedMemReply rep, Area& area);

  Server& server_;
  Areas areas_;
};

}  // namespace velmar::server
