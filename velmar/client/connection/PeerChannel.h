// One channel to another program, this program's end of it: a ring each
// way in memory both map (protocol/MessageRing.h), written here and read by
// PeerChannels, and the sends through it that wait for their replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "protocol/Channel.h"
#include "protocol/MessageRing.h"

namespace velmar::client {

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

}  // namespace velmar::client
