// The process's one connection to its desktop server. Any thread may make
// requests; a reader thread hands replies to their callers and the server's
// events to the message queues of this process.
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

#include "protocol/Channel.h"
#include "protocol/Protocol.h"

namespace velmar::client {

class MsgQueue;

// A request on its way: the reply lands here. A thread that must keep
// serving sent messages while it waits names its queue, which is woken too.
struct PendingCall {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool failed = false;
  protocol::Frame reply;
  std::shared_ptr<MsgQueue> wake;
};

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

  template <class Req>
  std::shared_ptr<PendingCall> start(const Req& req, std::shared_ptr<MsgQueue> wake) {
    std::uint32_t serial = nextSerial_.fetch_add(1);
    auto pending = std::make_shared<PendingCall>();
    pending->wake = std::move(wake);
    {
      std::lock_guard lock(pendingMutex_);
      if (!alive_) return nullptr;
      pending_[serial] = pending;
    }
    if (!write(protocol::encodeFrame(static_cast<std::uint16_t>(protocol::KindOf<Req>::value), serial, req))) {
      std::lock_guard lock(pendingMutex_);
      pending_.erase(serial);
      return nullptr;
    }
    return pending;
  }

  template <class Req>
  std::optional<typename protocol::KindOf<Req>::Reply> finish(PendingCall& pending, protocol::UniqueFd* fd = nullptr) {
    std::unique_lock lock(pending.m);
    pending.cv.wait(lock, [&] { return pending.done; });
    if (pending.failed) return std::nullopt;
    typename protocol::KindOf<Req>::Reply rep;
    if (!protocol::decode(pending.reply.payload, rep)) return std::nullopt;
    if (fd) *fd = std::move(pending.reply.fd);
    return rep;
  }

  // A request that is not answered.
  template <class Req>
  bool post(const Req& req) {
    return write(protocol::encodeFrame(static_cast<std::uint16_t>(protocol::KindOf<Req>::value), 0, req));
  }

  std::vector<protocol::HookInfo> hooks() const {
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
  void readLoop();
  void route(protocol::Frame& frame);
  void lost();

  protocol::UniqueFd fd_;
  std::mutex writeMutex_;
  std::mutex pendingMutex_;
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending_;
  std::atomic<std::uint32_t> nextSerial_{1};
  std::atomic<bool> alive_{false};
  protocol::HelloReply hello_;
  mutable std::mutex hooksMutex_;
  std::vector<protocol::HookInfo> hooks_;
  std::thread reader_;
};

// Where this process's desktop lives: the server's socket, and the server
// program next to this library.
std::string socketPath();
std::string libraryDirectory();

}  // namespace velmar::client
