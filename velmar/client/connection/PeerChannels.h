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

#include "client/connection/PeerChannel.h"
#include "protocol/Channel.h"
#include "protocol/MessageRing.h"
#include "protocol/Protocol.h"

namespace velmar::client {

class Connection;
class Waiter;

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
