/*
 * Joins pairs of programs by shared memory rings and decides when each may read what the other
 * wrote. The table owns the records, their mappings and one doorbell per program; the handler
 * opens a channel on request and sends both sides the descriptors. After that, fences advance at
 * two moments: after a writer's request when nothing waits for the reader, and when a reader's
 * waiting output has drained. Closing marks the shared memory first and then reports the surviving
 * programs.
 */
#include "server/Channels.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "server/Server.h"
#include "velmar/dos.h"

namespace velmar::server {

using namespace velmar::protocol;
namespace rng = velmar::protocol::ring;

// The map is null in a record that never received its memory, and there is nothing to unmap then.
ChannelRecord::~ChannelRecord() {
  if (map) ::munmap(map, rng::kSize);
}

ChannelRecord* ChannelTable::create(std::uint64_t asker, std::uint64_t peer) {
  UniqueFd memory(::memfd_create("velmar-channel", MFD_CLOEXEC));
  if (!memory || ::ftruncate(memory.get(), rng::kSize) != 0) return nullptr;
  void* p = ::mmap(nullptr, rng::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
  if (p == MAP_FAILED) return nullptr;
  // From here the record owns the mapping, and its destructor unmaps it. The descriptor is kept as
  // well, because both programs are sent duplicates of it.
  auto rec = std::make_unique<ChannelRecord>();
  rec->map = static_cast<rng::Layout*>(p);
  rng::initialize(*rec->map);
  rec->memory = std::move(memory);
  rec->id = next_++;
  rec->client[0] = asker;
  rec->client[1] = peer;
  ChannelRecord* raw = rec.get();
  channels_.emplace(raw->id, std::move(rec));
  // These lists borrow pointers that channels_ owns. The records live on the heap, so the pointers
  // survive changes to the map, but a record must leave both lists before it is erased.
  byClient_[asker].push_back(raw);
  byClient_[peer].push_back(raw);
  return raw;
}

ChannelRecord* ChannelTable::between(std::uint64_t a, std::uint64_t b) {
  for (ChannelRecord* r : of(a))
    if (r->peerOf(a) == b) return r;
  return nullptr;
}

ChannelRecord* ChannelTable::find(std::uint32_t id) {
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second.get();
}

const std::vector<ChannelRecord*>& ChannelTable::of(std::uint64_t c) const {
  // A shared empty list lets an unknown program be answered by reference too.
  static const std::vector<ChannelRecord*> none;
  auto it = byClient_.find(c);
  return it == byClient_.end() ? none : it->second;
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> ChannelTable::closeAll(std::uint64_t c) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> survivors;
  auto it = byClient_.find(c);
  if (it != byClient_.end()) {
    // The list is moved out first, so the loop can change byClient_ without disturbing what it
    // walks.
    std::vector<ChannelRecord*> gone = std::move(it->second);
    byClient_.erase(it);
    for (ChannelRecord* r : gone) {
      // The mark must come before channels_.erase, which destroys the record and unmaps its
      // memory.
      rng::close(*r->map);
      std::uint64_t peer = r->peerOf(c);
      survivors.emplace_back(peer, r->id);
      auto& list = byClient_[peer];
      std::erase(list, r);
      if (list.empty()) byClient_.erase(peer);
      channels_.erase(r->id);
    }
  }
  bells_.erase(c);
  return survivors;
}

// The returned descriptor stays the table's: callers duplicate it to pass it on. -1 means that
// none could be made.
int ChannelTable::bell(std::uint64_t c) {
  auto it = bells_.find(c);
  if (it != bells_.end()) return it->second.get();
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) return -1;
  int raw = fd.get();
  bells_.emplace(c, std::move(fd));
  return raw;
}

void ChannelTable::ring(std::uint64_t c) {
  auto it = bells_.find(c);
  if (it == bells_.end()) return;
  std::uint64_t one = 1;
  (void)!::write(it->second.get(), &one, sizeof one);
}

// ---- the owner -------------------------------------------------------------------

std::optional<ChannelReply> Channels::handle(Client& c, const OpenChannel& req, std::uint32_t) {
  Queue* q = server_.queues().ofWindow(req.hwnd);
  if (!q) return ChannelReply{ERROR_INVALID_HANDLE, 0, 0};
  Client* peer = server_.client(q->client);
  if (!peer) return ChannelReply{ERROR_INVALID_HANDLE, 0, 0};
  // A program's own windows are its own business; it never asks the desktop.
  if (peer->id == c.id) return ChannelReply{NO_ERROR, 0, peer->id};
  // The order of the two programs does not matter here, so a channel the other side asked for is
  // found and used again.
  if (ChannelRecord* r = table_.between(c.id, peer->id)) return ChannelReply{NO_ERROR, r->id, peer->id};
  if (!req.open) return ChannelReply{NO_ERROR, 0, peer->id};
  if (table_.countOf(c.id) >= rng::kMaxChannels || table_.countOf(peer->id) >= rng::kMaxChannels)
    return ChannelReply{ERROR_TOO_MANY_OPEN_FILES, 0, peer->id};
  // Read before create, which adds the channel to both lists. A program with no channel yet must
  // also be sent its own doorbell.
  bool askerNew = table_.countOf(c.id) == 0, peerNew = table_.countOf(peer->id) == 0;
  int askerBell = table_.bell(c.id), peerBell = table_.bell(peer->id);
  ChannelRecord* r = askerBell < 0 || peerBell < 0 ? nullptr : table_.create(c.id, peer->id);
  if (!r) return ChannelReply{ERROR_NOT_ENOUGH_MEMORY, 0, peer->id};
  // Everything the two programs asked for so far is on its way already:
  // each one's entries may follow what it asked before this.
  auto give = [&](Client& to, std::uint32_t side, std::uint64_t other, int otherBell, bool first) {
    const auto kind = static_cast<std::uint16_t>(Kind::ChannelEvent);
    // Each send gives away a duplicate, while the table keeps the original for later channels.
    if (first) server_.send(to, kind, 0, ChannelEvent{0, kChannelOwnBell, 0, 0}, UniqueFd(::dup(table_.bell(to.id))));
    server_.send(to, kind, 0, ChannelEvent{r->id, kChannelMemory, side, other}, UniqueFd(::dup(r->memory.get())));
    server_.send(to, kind, 0, ChannelEvent{r->id, kChannelPeerBell, side, other}, UniqueFd(::dup(otherBell)));
  };
  give(*peer, 1, c.id, askerBell, peerNew);
  give(c, 0, peer->id, peerBell, askerNew);
  // The fences start when each program has read this far (channelsDrained).
  return ChannelReply{NO_ERROR, r->id, peer->id};
}

void Channels::afterRequest(Client& c, std::uint32_t serial) {
  // Serial 0 marks a request without a number; the last numbered one then still sets the fence.
  if (serial) c.lastSerial = serial;
  for (ChannelRecord* r : table_.of(c.id)) {
    Client* peer = server_.client(r->peerOf(c.id));
    // The fence says what is on the reader's socket, not what waits here.
    if (!peer || !peer->out.empty()) continue;
    if (rng::advanceFence(*r->map, r->sideOf(c.id), c.lastSerial)) table_.ring(peer->id);
  }
}

void Channels::drained(Client& c) {
  for (ChannelRecord* r : table_.of(c.id)) {
    Client* writer = server_.client(r->peerOf(c.id));
    // The opposite direction to afterRequest: here `c` is the reader, and the fences move that
    // were held back while its output waited.
    if (writer && rng::advanceFence(*r->map, r->sideOf(writer->id), writer->lastSerial)) table_.ring(c.id);
  }
}

std::optional<ChannelDrainEvent> Channels::markerBefore(const Client& to, std::uint64_t speaker,
                                                        std::uint32_t speakerSerial) {
  if (!table_.countOf(to.id)) return std::nullopt;
  ChannelRecord* r = table_.between(speaker, to.id);
  if (!r) return std::nullopt;
  const rng::Direction& d = r->map->dir[r->sideOf(speaker)];
  std::uint32_t tail = d.tail.load(std::memory_order_acquire);
  std::uint32_t head = d.head.load(std::memory_order_acquire);
  // Equal ends mean an empty ring, which needs no marker. Otherwise the marker carries the tail as
  // it is now, so entries written later are not covered by it.
  if (tail == head) return std::nullopt;
  return ChannelDrainEvent{r->id, tail, speakerSerial};
}

void Channels::removeClient(const Client& c) {
  // closeAll has finished before the first event is sent, so the table no longer knows these
  // channels by then.
  for (auto [survivor, channel] : table_.closeAll(c.id)) server_.sendEvent(survivor, ChannelClosedEvent{channel});
}

}  // namespace velmar::server
