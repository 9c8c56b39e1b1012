// The process's one connection to its desktop server. Any thread may make
// requests. Every thread that waits - for its reply, or for a message in
// its queue - watches the socket itself, so that what it waits for wakes it
// directly, with no hand-off between threads, however many of the
// process's threads wait at once; only the reading of what arrived is taken
// in turns, and what a thread reads for others it routes to them. A
// standby thread watches when no thread of the program has waited for a
// while.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "client/connection/PeerChannels.h"
#include "client/connection/PendingCall.h"
#include "client/connection/Waiter.h"
#include "protocol/Channel.h"
#include "protocol/Protocol.h"
#include "protocol/Snapshot.h"

namespace velmar::client {

class MsgQueue;

class Connection {
 public:
  // The connection, made on first use; the desktop server is started when
  // the prefix has none running. Null when the desktop cannot be reached.
  static Connection* get();
  // Connects only to a desktop that runs already (for commands that must
  // not start one).
  static Connection* getRunning();
  // The connection if one has been made already; never connects.
  static Connection* existing();

  ~Connection();

  const protocol::HelloReply& hello() const { return hello_; }
  bool alive() const { return alive_.load(); }

  // Sends a request and waits for its reply. An empty result means the
  // desktop went away.
  template <class Req>
  std::optional<typename protocol::KindOf<Req>::Reply> call(const Req& req, protocol::UniqueFd* fd = nullptr) {
    auto pending = start(req, nullptr);
    if (!pending) return std::nullopt;
    return finish<Req>(*pending, fd);
  }

  // Sends a request whose reply the calling thread collects with finish().
  // (The queue argument is no longer needed: the caller is woken whatever it
  // waits on.)
  template <class Req>
  std::shared_ptr<PendingCall> start(const Req& req, std::shared_ptr<MsgQueue> = nullptr) {
    auto pending = std::make_shared<PendingCall>();
    pending->waiter = Waiter::current();
    bool sent = writeNumbered([&](std::uint32_t serial) {
      std::lock_guard lock(pendingMutex_);
      if (!alive_) return protocol::Bytes{};
      pending_[serial] = pending;
      return protocol::encodeFrame(static_cast<std::uint16_t>(protocol::KindOf<Req>::value), serial, req);
    });
    if (!sent) {
      std::lock_guard lock(pendingMutex_);
      for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->second == pending) {
          pending_.erase(it);
          break;
        }
      return nullptr;
    }
    return pending;
  }

  template <class Req>
  std::optional<typename protocol::KindOf<Req>::Reply> finish(PendingCall& pending, protocol::UniqueFd* fd = nullptr) {
    {
      std::lock_guard lock(pending.m);
      pending.waiter = Waiter::current();
    }
    await([&] {
      std::lock_guard lock(pending.m);
      return pending.done;
    });
    std::lock_guard lock(pending.m);
    if (pending.failed) return std::nullopt;
    typename protocol::KindOf<Req>::Reply rep;
    if (!protocol::decode(pending.reply.payload, rep)) return std::nullopt;
    if (fd) *fd = std::move(pending.reply.fd);
    return rep;
  }

  // A request that is not answered. It is numbered all the same, so that a
  // channel's entries written after it can wait for what it does.
  template <class Req>
  bool post(const Req& req) {
    return writeNumbered([&](std::uint32_t serial) {
      return protocol::encodeFrame(static_cast<std::uint16_t>(protocol::KindOf<Req>::value), serial, req);
    });
  }
  // The serial of the last request this program numbered (written, or in a
  // batch to be written).
  std::uint32_t lastSerial() const { return nextSerial_.load() - 1; }
  // The channels to other programs (PeerChannels.h).
  PeerChannels& peers() { return *peers_; }
  // A request whose answer nobody waits for: the server sends none. One
  // that shows in the shared picture leaves the picture old until the
  // server has handled it; one the picture does not show at all says so in
  // `inPicture` (DesktopView::request decides which requests go this way).
  // `numbered`, when given, gets the request's serial. One that is
  // `heldForNext` waits for whatever this program writes next and goes in
  // the same write, or goes when a thread waits or looks at what has
  // arrived: the start of a paint, whose drawing follows it at once.
  template <class Req>
  bool postOneWay(const Req& req, bool inPicture = true, std::uint32_t* numbered = nullptr, bool heldForNext = false) {
    return writeNumbered(
        [&](std::uint32_t serial) {
          if (inPicture) lastOneWay_.store(serial, std::memory_order_relaxed);
          if (numbered) *numbered = serial;
          return protocol::encodeFrame(static_cast<std::uint16_t>(protocol::KindOf<Req>::value), serial, req,
                                       protocol::kFlagOneWay);
        },
        true, heldForNext);
  }

  // While one lives on a thread, that thread's one-way requests gather and
  // go to the desktop in one write: at its end, or with the next request
  // that is not one-way, or when a thread waits. The input hooks run in one.
  class Batch {
   public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
  };
  bool flush();

  // ---- the desktop's shared picture (protocol/Snapshot.h), which
  // DesktopView reads: null when none was mapped or the desktop has gone.
  const protocol::snapshot::Layout* picture() const { return alive_ ? snapshot_ : nullptr; }
  // True when the picture shows every one-way request this program has made.
  bool pictureCurrent() const;
  // True when the picture shows this program's requests up to `serial`.
  bool pictureShows(std::uint32_t serial) const;

  // Blocks the calling thread until ready() holds, reading and routing
  // what arrives meanwhile. ready() is checked whenever the thread is
  // woken; it must not wait itself.
  void await(const std::function<bool()>& ready);
  // The same for at most timeoutMs (-1: no limit); false when the time ran out first.
  bool awaitFor(const std::function<bool()>& ready, int timeoutMs);
  // Reads and routes what has arrived, without waiting (for a thread that
  // only peeks at its queue); what it held for its next write goes first.
  void readArrived();

  // The list is replaced, never changed, when the desktop sends a new one,
  // so that a key takes it without copying it.
  std::shared_ptr<const std::vector<protocol::HookInfo>> hooks() const {
    std::lock_guard lock(hooksMutex_);
    return hooks_;
  }

  // Bytes as if the desktop had sent them, cut into frames and handled as
  // the reader thread handles what arrives: the entry of the fuzz target
  // for the client's handling of server events. Nothing is connected; what
  // the handling answers goes nowhere.
  static void receiveForTesting(std::span<const std::uint8_t> bytes);

 private:
  Connection() = default;
  static Connection* connect(bool startIfNeeded);
  bool open(bool startIfNeeded);
  bool write(const protocol::Bytes& frame);
  // Numbers and writes a request under the write lock, so that serials go
  // out in order; encode(serial) makes the frame (empty: send nothing).
  bool writeNumbered(const std::function<protocol::Bytes(std::uint32_t)>& encode, bool oneWay = false,
                     bool heldForNext = false);
  bool flushLocked();
  // One turn at the socket: waits (at most timeoutMs, -1 for no limit)
  // until something arrives or the thread is woken, then reads and routes
  // what has arrived.
  void readTurn(Waiter& me, int timeoutMs = -1);
  void standby();
  void route(protocol::Frame& frame);
  void lost();

  protocol::UniqueFd fd_;
  std::mutex writeMutex_;
  protocol::Bytes batched_;  // one-way requests of a batch, not yet written
  std::mutex pendingMutex_;
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending_;
  std::atomic<std::uint32_t> nextSerial_{1};
  std::atomic<bool> alive_{false};
  protocol::HelloReply hello_;
  mutable std::mutex hooksMutex_;
  std::shared_ptr<const std::vector<protocol::HookInfo>> hooks_ =
      std::make_shared<const std::vector<protocol::HookInfo>>();

  // Any number of threads watch the socket at once; one at a time reads
  // what arrived and routes it, under readMutex_, which is held for no
  // longer than that.
  std::mutex readMutex_;
  protocol::FrameAssembler in_;  // under readMutex_
  std::atomic<std::uint64_t> turns_{0};  // turns at the socket so far
  std::atomic<int> watching_{0};         // threads of the program watching it now
  std::atomic<std::uint64_t> watches_{0};  // waits at the socket begun so far
  std::atomic<bool> standbyWatching_{false};
  std::shared_ptr<Waiter> standbyWaiter_;
  std::thread standby_;

  std::unique_ptr<PeerChannels> peers_;
  const protocol::snapshot::Layout* snapshot_ = nullptr;
  std::uint32_t snapshotSlot_ = 0;
  std::atomic<std::uint32_t> lastOneWay_{0};
};

// The connection for a call that needs the desktop; null when there is none.
inline Connection* desktop() { return Connection::get(); }

// Where this process's desktop lives: the server's socket, and the server
// program next to this library.
std::string socketPath();
std::string libraryDirectory();

}  // namespace velmar::client
