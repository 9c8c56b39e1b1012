// This program's ends of its channels to other programs (the mechanism is
// described in protocol/MessageRing.h): which windows' messages go through
// a channel, writing to the channels, and taking what the other programs
// wrote - by whichever thread holds the desktop's socket, as it reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol/Channel.h"
#include "protocol/MessageRing.h"
#include "protocol/Protocol.h"

namespace velmar::client {

class Connection;
class Waiter;

// A send through a channel, waiting for its reply.
struct ChannelCall {
  std::mutex m;
  bool done = false;
  bool failed = false;
  std::uint64_t result = 0;
  std::shared_ptr<Waiter> waiter;
};

class PeerChannel {
 public:
  PeerChannel(std::uint32_t id, std::uint32_t side, std::uint64_t program, protocol::UniqueFd memory,
              protocol::ring::Layout* map);
  ~PeerChannel();
  PeerChannel(const PeerChannel&) = delete;
  PeerChannel& operator=(const PeerChannel&) = delete;

  const std::uint32_t id;
  const std::uint32_t side;
  const std::uint64_t program;  // the other end, as the desktop names it

  // Writes a post or a send (its reply comes to `call`) if the ring has
  // room; false (null) when it is full or the channel has closed.
  bool post(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2, std::uint32_t after);
  std::shared_ptr<ChannelCall> startSend(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2,
                                         std::uint32_t after);
  // The answer to a send the other end made. It waits a while for room (the
  // sender reads while it waits), unless `wait` is false.
  void reply(std::uint64_t call, std::uint64_t result, std::uint32_t rc, std::uint32_t after, bool wait = true);
  bool closed() const { return closed_.load(std::memory_order_acquire); }

 private:
  friend class PeerChannels;
  bool write(const protocol::ring::Entry& e, int timeoutMs);
  void failCalls();

  protocol::UniqueFd memory_;
  protocol::ring::Layout* map_;
  protocol::UniqueFd peerBell_;
  std::mutex writeMutex_;  // one writer at a time, of this program's threads
  protocol::ring::Writer writer_;
  protocol::ring::Reader reader_;  // used under the connection's read lock
  std::uint32_t fenceSeen_ = 0;    // the fence loaded before the socket was last read
  bool broken_ = false;            // the other end wrote nonsense: read no more
  std::atomic<bool> open_{false};  // both parts are here
  std::atomic<bool> closed_{false};
  std::mutex callsMutex_;
  std::map<std::uint64_t, std::shared_ptr<ChannelCall>> calls_;
  std::uint64_t nextCall_ = 1;
};

class PeerChannels {
 public:
  explicit PeerChannels(Connection& connection) : connection_(connection) {}

  // ---- the sender's side, any thread
  // The channel that messages to another program's window go through, or
  // null when they go through the desktop: after a few messages to the
  // window, the desktop is asked for a channel to its program. (Either way
  // keeps the order: see protocol/MessageRing.h.)
  std::shared_ptr<PeerChannel> channelFor(std::uint32_t hwnd);

  // ---- what the desktop says, in the stream (the thread holding the socket)
  void onEvent(const protocol::ChannelEvent& ev, protocol::UniqueFd fd);
  void onDrain(const protocol::ChannelDrainEvent& ev);
  void onClosed(const protocol::ChannelClosedEvent& ev);
  // The desktop has gone: every channel with it.
  void closeAll();

  // ---- reading (by the thread whose turn it is at the socket, under the
  // connection's read lock)
  // The doorbell to poll beside the socket; -1 while there is none.
  int bell() const { return bell_.load(std::memory_order_acquire); }
  void clearBell();
  // Whether an entry can be taken now; asks to be rung for one that waits
  // for its fence.
  bool ready();
  // Every channel's fence, loaded before the socket is looked at (polled).
  // The thread that polls keeps them: several threads may poll at once.
  using Fences = std::vector<std::pair<std::shared_ptr<PeerChannel>, std::uint32_t>>;
  Fences preload();
  // After a poll that found nothing on the socket: whether an entry waits
  // whose fence passed only after `before` was loaded (or in a channel
  // opened since), so that the socket must be looked at again; if not, the
  // preloaded fences hold (what they cover was read already).
  bool needsSecondLook(const Fences& before);
  // Loads every channel's fence, before the socket is read; true when an
  // entry waits in some ring.
  bool mark();
  // Takes the entries that have passed the fences loaded by mark().
  void takeMarked();

 private:
  std::vector<std::shared_ptr<PeerChannel>> openChannels();
  // Hands one entry of `ch` to this program's queue or to the waiting send.
  void deliver(const std::shared_ptr<PeerChannel>& ch, const protocol::ring::Entry& e);
  std::shared_ptr<PeerChannel> ask(std::uint32_t hwnd);

  Connection& connection_;
  std::atomic<int> bell_{-1};
  protocol::UniqueFd bellFd_;
  std::mutex m_;
  std::map<std::uint32_t, std::shared_ptr<PeerChannel>> channels_;  // by id, open or being opened
  std::unordered_map<std::uint64_t, std::shared_ptr<PeerChannel>> byProgram_;
  struct Route {
    std::uint64_t program = 0;  // 0: not asked yet
    std::uint32_t messages = 0;  // until it is asked
  };
  std::unordered_map<std::uint32_t, Route> routes_;  // by window
  std::atomic<bool> any_{false};                     // some channel is open
};

}  // namespace velmar::client
