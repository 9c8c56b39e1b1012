// One program connected to the desktop: its socket, what it has sent that
// is not yet a whole request, and what waits to be written to it. What the
// program made on the desktop (windows, queues, hooks, semaphores, shared
// memory, channels, sends) each owner keeps under the program's id or pid,
// and removes when the program ends (Server::endProcess).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "protocol/Channel.h"
#include "protocol/Snapshot.h"
#include "server/EventLoop.h"

namespace velmar::server {

struct Client {
  enum class Read { Some, Closed, Broken };
  enum class Write { Drained, Full, Failed };

  // Takes what the socket holds into `in`.
  Read receive();
  // Queues a frame with the descriptor it carries, if any; true when
  // nothing waited before it.
  bool queue(protocol::Bytes frame, protocol::UniqueFd fd);
  // Writes what waits, as far as the socket takes it.
  Write flush();

  struct Outgoing {
    protocol::Bytes frame;
    protocol::UniqueFd fd;
    std::size_t sent = 0;
  };

  std::uint64_t id = 0;
  protocol::UniqueFd fd;
  std::uint32_t pid = 0;
  bool hello = false;
  std::string program;
  protocol::FrameAssembler in;
  std::deque<Outgoing> out;
  std::size_t outBytes = 0;
  std::uint32_t snapshotSlot = protocol::snapshot::kClients;
  std::uint32_t lastSerial = 0;  // of its last numbered request handled
  EventLoop::SourceId source = 0;
};

}  // namespace velmar::server
