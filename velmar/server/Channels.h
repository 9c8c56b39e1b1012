// The desktop's record of the channels between programs (the mechanism is
// described in protocol/MessageRing.h): which two programs each joins, its
// memory, and each program's doorbell. The desktop maps every channel's
// memory to move its fences and to see what waits in its rings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "protocol/Channel.h"
#include "protocol/MessageRing.h"
#include "protocol/Protocol.h"
#include "server/Client.h"

namespace velmar::server {

struct ChannelRecord {
  std::uint32_t id = 0;
  std::uint64_t client[2] = {0, 0};  // side 0 asked for it
  protocol::UniqueFd memory;
  protocol::ring::Layout* map = nullptr;

  ChannelRecord() = default;
  ChannelRecord(const ChannelRecord&) = delete;
  ChannelRecord& operator=(const ChannelRecord&) = delete;
  ~ChannelRecord();
  std::uint32_t sideOf(std::uint64_t c) const { return client[0] == c ? 0 : 1; }
  std::uint64_t peerOf(std::uint64_t c) const { return client[0] == c ? client[1] : client[0]; }
};

class ChannelTable {
 public:
  // A new channel between two programs with its memory made and mapped;
  // null when the memory cannot be had.
  ChannelRecord* create(std::uint64_t asker, std::uint64_t peer);
  ChannelRecord* between(std::uint64_t a, std::uint64_t b);
  ChannelRecord* find(std::uint32_t id);
  // The channels a program is a side of (few: at most ring::kMaxChannels).
  const std::vector<ChannelRecord*>& of(std::uint64_t c) const;
  std::size_t countOf(std::uint64_t c) const { return of(c).size(); }
  // Marks every channel of a program closed and forgets it; the survivors,
  // to be told.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> closeAll(std::uint64_t c);

  // A program's doorbell, made on first need.
  int bell(std::uint64_t c);
  // Rings it (the fence moved for an entry its reader waits on).
  void ring(std::uint64_t c);

 private:
  std::map<std::uint32_t, std::unique_ptr<ChannelRecord>> channels_;
  std::map<std::uint64_t, std::vector<ChannelRecord*>> byClient_;
  std::map<std::uint64_t, protocol::UniqueFd> bells_;
  std::uint32_t next_ = 1;
};

class Server;

// The owner: opens channels for the programs that ask, moves their fences
// as the desktop handles and writes what the programs asked of it, and
// closes a program's channels when it ends.
class Channels {
 public:
  explicit Channels(Server& server) : server_(server) {}

  std::optional<protocol::ChannelReply> handle(Client&, const protocol::OpenChannel&, std::uint32_t);
  // After a request of `c` was handled and what it made for others written:
  // the fences of its channels move.
  void afterRequest(Client& c, std::uint32_t serial);
  // Everything waiting for `c` is on its socket: the fences into it move.
  void drained(Client& c);
  // Before the request of `speaker` makes the desktop write to `to`: the
  // marker that has `to` take first the entries the speaker wrote to it
  // before the request; none when there are none.
  std::optional<protocol::ChannelDrainEvent> markerBefore(const Client& to, std::uint64_t speaker,
                                                          std::uint32_t speakerSerial);
  // The program's channels close; the programs on their other side hear of it.
  void removeClient(const Client& c);

 private:
  Server& server_;
  ChannelTable table_;
};

}  // namespace velmar::server
