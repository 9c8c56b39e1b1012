#include "client/connection/PeerChannel.h"

#include <sys/mman.h>
#include <unistd.h>

#include "client/connection/PendingCall.h"

namespace velmar::client {

using namespace velmar::protocol;
namespace rng = velmar::protocol::ring;

namespace {

// How long an answer waits for room in a full ring: the sender reads while
// it waits for it. A post or a send does not wait: it goes through the
// desktop instead, which keeps it behind what waits in the ring.
constexpr int kRoomWaitMs = 2000;

}  // namespace

PeerChannel::PeerChannel(std::uint32_t id, std::uint32_t side, std::uint64_t program, UniqueFd memory,
                         rng::Layout* map)
    : id(id), side(side), program(program), memory_(std::move(memory)), map_(map), writer_(*map, side),
      reader_(*map, side) {}

PeerChannel::~PeerChannel() { ::munmap(map_, rng::kSize); }

bool PeerChannel::write(const rng::Entry& e, int timeoutMs) {
  bool wake = false;
  rng::Writer::Push r;
  {
    std::lock_guard lock(writeMutex_);
    if (closed()) return false;
    r = writer_.push(e, wake, timeoutMs);
  }
  if (r != rng::Writer::Push::kDone) return false;
  if (wake) {
    std::uint64_t one = 1;
    (void)!::write(peerBell_.get(), &one, sizeof one);
  }
  return true;
}

namespace {

rng::Entry messageEntry(std::uint32_t kind, std::uint32_t hwnd, std::uint32_t msg, std::uint64_t mp1,
                        std::uint64_t mp2, std::uint32_t after) {
  rng::Entry e;
  e.kind = kind;
  e.hwnd = hwnd;
  e.msg = msg;
  e.after = after;
  e.mp1 = mp1;
  e.mp2 = mp2;
  return e;
}

}  // namespace

bool PeerChannel::post(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2,
                       std::uint32_t after) {
  return write(messageEntry(rng::kPost, hwnd, msg, mp1, mp2, after), 0);
}

std::shared_ptr<ChannelCall> PeerChannel::startSend(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t mp1,
                                                    std::uint64_t mp2, std::uint32_t after) {
  auto call = std::make_shared<ChannelCall>();
  call->waiter = Waiter::current();
  rng::Entry e = messageEntry(rng::kSend, hwnd, msg, mp1, mp2, after);
  {
    std::lock_guard lock(callsMutex_);
    if (closed()) return nullptr;
    e.call = nextCall_++;
    calls_[e.call] = call;
  }
  if (!write(e, 0)) {
    std::lock_guard lock(callsMutex_);
    calls_.erase(e.call);
    return nullptr;
  }
  return call;
}

void PeerChannel::reply(std::uint64_t call, std::uint64_t result, std::uint32_t rc, std::uint32_t after,
                        bool wait) {
  rng::Entry e;
  e.kind = rng::kReply;
  e.msg = rc;
  e.after = after;
  e.mp1 = result;
  e.call = call;
  // The sender reads while it waits for this, so room comes unless it has
  // stopped reading altogether.
  write(e, wait ? 5 * kRoomWaitMs : 0);
}

void PeerChannel::failCalls() { failAll(calls_, callsMutex_); }

}  // namespace velmar::client
