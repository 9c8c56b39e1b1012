#include "client/connection/Connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "client/windows/Process.h"
#include "draw/Font.h"
#include "prefix/Prefix.h"

extern char** environ;

namespace velmar::client {

using namespace velmar::protocol;
namespace fs = std::filesystem;
namespace snap = velmar::protocol::snapshot;

namespace {

std::mutex gConnectMutex;
Connection* gConnection = nullptr;
bool gConnectFailed = false;

std::string programName() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("?") : self.filename().string();
}

// Starts the desktop server of this prefix in a session of its own, so that
// it outlives the program that needed it.
bool startServer(const fs::path& runDir) {
  std::string server = libraryDirectory() + "/velmar-desktop";
  std::string logFile = (runDir / "desktop.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(server.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, server.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "velmar: cannot start the desktop server %s\n", server.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string libraryDirectory() {
  // The library does not move while it is loaded: found once, not at every
  // program a program starts.
  static const std::string directory = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) && info.dli_fname) {
      std::error_code ec;
      fs::path p = fs::canonical(info.dli_fname, ec);
      if (!ec) return p.parent_path().string();
    }
    return std::string(".");
  }();
  return directory;
}

std::string socketPath() {
  auto prefix = velmar::prefix::Prefix::open();
  if (!prefix) return "";
  return (prefix->runDir() / "desktop.sock").string();
}

Connection* Connection::existing() {
  std::lock_guard lock(gConnectMutex);
  return gConnection;
}

Connection* Connection::get() { return connect(true); }
Connection* Connection::getRunning() { return connect(false); }

Connection* Connection::connect(bool startIfNeeded) {
  std::lock_guard lock(gConnectMutex);
  if (gConnection || gConnectFailed) return gConnection;
  // The connection lives as long as the process; the reader thread is
  // detached and ends with it.
  auto* c = new Connection();
  if (!c->open(startIfNeeded)) {
    delete c;
    gConnectFailed = startIfNeeded;
    return nullptr;
  }
  gConnection = c;
  return gConnection;
}

Connection::~Connection() = default;

bool Connection::open(bool startIfNeeded) {
  std::signal(SIGPIPE, SIG_IGN);
  auto prefix = velmar::prefix::Prefix::open();
  if (!prefix) {
    std::fprintf(stderr, "velmar: %s\n", prefix.error().message.c_str());
    return false;
  }
  std::string path = (prefix->runDir() / "desktop.sock").string();
  auto fd = connectUnix(path);
  if (!fd) {
    if (!startIfNeeded || !startServer(prefix->runDir())) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fd && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fd = connectUnix(path);
    }
    if (!fd) {
      std::fprintf(stderr, "velmar: the desktop server did not come up (%s)\n", fd.error().message.c_str());
      return false;
    }
  }
  fd_ = std::move(*fd);

  // The greeting is answered before anything else arrives, so it is read
  // here, before the reader thread takes over the socket.
  Hello hello;
  hello.program = programName();
  if (!sendFrame(fd_.get(), encodeFrame(static_cast<std::uint16_t>(Kind::Hello), 0, hello))) return false;
  FrameAssembler in;
  std::optional<Frame> frame;
  while (!(frame = in.next())) {
    if (receiveInto(fd_.get(), in) <= 0) return false;
  }
  if (frame->header.kind != (static_cast<std::uint16_t>(Kind::Hello) | kReplyBit) ||
      !decode(frame->payload, hello_) || hello_.rc != 0)
    return false;
  hooks_ = std::make_shared<const std::vector<HookInfo>>(hello_.hooks);
  draw::Font::useFiles(hello_.fontFiles);
  if (frame->fd && hello_.snapshotSlot < snap::kClients) {
    void* p = ::mmap(nullptr, snap::kSize, PROT_READ, MAP_SHARED, frame->fd.get(), 0);
    if (p != MAP_FAILED && static_cast<const snap::Layout*>(p)->header.magic.load() == snap::kMagic) {
      snapshot_ = static_cast<const snap::Layout*>(p);
      snapshotSlot_ = hello_.snapshotSlot;
    }
  }
  peers_ = std::make_unique<PeerChannels>(*this);
  alive_ = true;
  // Bytes that came with the greeting belong to the stream that follows.
  in_ = std::move(in);
  while (auto f = in_.next()) route(*f);
  standby_ = std::thread([this] { standby(); });
  standby_.detach();
  return true;
}

namespace {
thread_local int tBatchDepth = 0;
}  // namespace

Connection::Batch::Batch() { ++tBatchDepth; }

Connection::Batch::~Batch() {
  if (--tBatchDepth == 0)
    if (Connection* c = Connection::existing()) c->flush();
}

bool Connection::flush() {
  std::lock_guard lock(writeMutex_);
  return flushLocked();
}

bool Connection::flushLocked() {
  if (batched_.empty()) return true;
  Bytes out;
  out.swap(batched_);
  return sendFrame(fd_.get(), out);
}

bool Connection::write(const Bytes& frame) {
  std::lock_guard lock(writeMutex_);
  // What waits in the batch goes first, in one write with this.
  if (!batched_.empty()) {
    batched_.insert(batched_.end(), frame.begin(), frame.end());
    return flushLocked();
  }
  return sendFrame(fd_.get(), frame);
}

bool Connection::writeNumbered(const std::function<Bytes(std::uint32_t)>& encode, bool oneWay, bool heldForNext) {
  std::lock_guard lock(writeMutex_);
  std::uint32_t serial = nextSerial_.fetch_add(1);
  if (serial == 0) serial = nextSerial_.fetch_add(1);  // 0 marks a request without a reply
  Bytes frame = encode(serial);
  if (frame.empty()) return false;
  if (oneWay && (tBatchDepth > 0 || heldForNext)) {
    batched_.insert(batched_.end(), frame.begin(), frame.end());
    return true;
  }
  if (!batched_.empty()) {
    batched_.insert(batched_.end(), frame.begin(), frame.end());
    return flushLocked();
  }
  return sendFrame(fd_.get(), frame);
}

// ---- the shared picture --------------------------------------------------------

bool Connection::pictureCurrent() const { return pictureShows(lastOneWay_.load(std::memory_order_relaxed)); }

bool Connection::pictureShows(std::uint32_t serial) const {
  if (!picture()) return false;
  return serial == 0 || snapshot_->processed[snapshotSlot_].load(std::memory_order_acquire) >= serial;
}

void Connection::await(const std::function<bool()>& ready) { awaitFor(ready, -1); }

bool Connection::awaitFor(const std::function<bool()>& ready, int timeoutMs) {
  const std::shared_ptr<Waiter>& me = Waiter::current();
  flush();  // nothing this thread asked for may wait behind its wait
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  // What is left of the time, in milliseconds; -1 for no limit, 0 once it is up.
  auto left = [&]() -> int {
    if (timeoutMs < 0) return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
  };
  for (;;) {
    {
      std::lock_guard lock(me->m_);
      me->woken_ = false;
    }
    if (ready()) return true;
    if (left() == 0) return false;
    if (alive_) {
      // The standby thread steps back once a thread of the program watches.
      watching_.fetch_add(1);
      watches_.fetch_add(1);
      if (standbyWatching_.load() && standbyWaiter_) standbyWaiter_->wake();
      readTurn(*me, left());
      watching_.fetch_sub(1);
      continue;
    }
    // The desktop has gone: only this process's threads can wake it.
    std::unique_lock lock(me->m_);
    if (timeoutMs < 0)
      me->cv_.wait(lock, [&] { return me->woken_; });
    else
      me->cv_.wait_for(lock, std::chrono::milliseconds(left()), [&] { return me->woken_; });
  }
}

void Connection::readArrived() {
  flush();
  if (alive_) readTurn(*Waiter::current(), 0);
}

namespace {

// How long a thread waits for the read lock awake before it sleeps on it:
// longer than a read and its routing take.
constexpr auto kReadWait = std::chrono::microseconds(20);

}  // namespace

void Connection::readTurn(Waiter& me, int timeoutMs) {
  // A look without waiting needs no waking; a wait can be ended by this
  // process's other threads through the event descriptor.
  const bool waits = timeoutMs != 0;
  if (waits) {
    std::lock_guard lock(me.m_);
    if (me.woken_) return;  // woken meanwhile: look again first
    if (!me.event_) me.event_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    me.polling_ = true;
  }
  // The channels' doorbell beside the socket; what waits in a channel
  // already is taken without sleeping.
  PeerChannels* peers = peers_.get();
  const int bell = peers ? peers->bell() : -1;
  pollfd fds[3] = {{fd_.get(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  int eventAt = -1, bellAt = -1;
  if (waits && me.event_) {
    eventAt = static_cast<int>(count);
    fds[count++].fd = me.event_.get();
  }
  if (bell >= 0) {
    bellAt = static_cast<int>(count);
    fds[count++].fd = bell;
  }
  int timeout = timeoutMs;
  PeerChannels::Fences fences;
  if (peers) {
    std::lock_guard read(readMutex_);
    if (peers->ready()) timeout = 0;
    fences = peers->preload();
  }
  int n;
  do {
    n = ::poll(fds, count, timeout);
  } while (n < 0 && errno == EINTR);
  if (waits) {
    std::lock_guard lock(me.m_);
    me.polling_ = false;
  }
  if (eventAt >= 0 && (fds[eventAt].revents & POLLIN)) {
    std::uint64_t events;
    (void)!::read(me.event_.get(), &events, sizeof events);
  }
  // Other threads may have watched the same socket and read what woke this
  // one; under the lock, what is left is read without waiting. The lock is
  // held for a read and its routing only, so a thread that finds it taken
  // waits for it awake: asleep, it would need a second wake-up for what the
  // holder routes to it. It yields rather than spins, since the holder,
  // woken by the same write, may have been put on this very CPU.
  std::unique_lock read(readMutex_, std::try_to_lock);
  if (!read.owns_lock()) {
    const auto until = std::chrono::steady_clock::now() + kReadWait;
    do {
      ::sched_yield();
    } while (!read.try_lock() && std::chrono::steady_clock::now() < until);
    if (!read.owns_lock()) read.lock();
  }
  if (!alive_) return;
  turns_.fetch_add(1, std::memory_order_relaxed);
  if (bellAt >= 0 && (fds[bellAt].revents & POLLIN)) peers->clearBell();
  bool socketIn = fds[0].revents & (POLLIN | POLLHUP | POLLERR);
  // What an entry of a channel waits for (its fence) is read and routed
  // before the entry: a fence loaded before the socket showed nothing more
  // covers what was read already; one loaded later needs the socket read
  // after it.
  if (peers) {
    if (socketIn) {
      peers->mark();
    } else if (peers->needsSecondLook(fences)) {
      peers->mark();
      pollfd again{fd_.get(), POLLIN, 0};
      socketIn = ::poll(&again, 1, 0) > 0 && (again.revents & (POLLIN | POLLHUP | POLLERR));
    }
  }
  if (socketIn) {
    long got = receiveInto(fd_.get(), in_, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      lost();
      return;
    }
    while (auto f = in_.next()) route(*f);
  }
  if (peers) peers->takeMarked();
}

// A program whose threads are all busy elsewhere still hears its desktop:
// once no thread has watched the socket for a while, this one does, until a
// thread of the program watches again.
void Connection::standby() {
  const std::shared_ptr<Waiter>& me = Waiter::current();
  standbyWaiter_ = me;
  std::uint64_t seen = ~std::uint64_t{0};
  while (alive_) {
    {
      std::unique_lock lock(me->m_);
      me->cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return me->woken_; });
      me->woken_ = false;
    }
    std::uint64_t turns = turns_.load();
    if (watching_.load() > 0 || turns != seen) {
      seen = turns;
      continue;
    }
    standbyWatching_.store(true);
    // Until another thread starts to watch, however briefly it does (none
    // watched when this one started).
    const std::uint64_t watches = watches_.load();
    while (alive_ && watches_.load() == watches) {
      readTurn(*me);
      std::lock_guard lock(me->m_);
      me->woken_ = false;
    }
    standbyWatching_.store(false);
    seen = turns_.load();
  }
}

void Connection::lost() {
  alive_ = false;
  if (peers_) peers_->closeAll();
  failAll(pending_, pendingMutex_);
  // Without its desktop a program has nothing left to do: every queue gets
  // the quit message, as at a shut-down.
  for (auto& q : Process::get().queues()) {
    QMSG quit{};
    quit.msg = WM_QUIT;
    q->pushPosted(quit);
  }
}

void Connection::receiveForTesting(std::span<const std::uint8_t> bytes) {
  Connection unconnected;
  FrameAssembler in;
  if (!in.feed(bytes)) return;
  while (auto frame = in.next()) unconnected.route(*frame);
}

void Connection::route(Frame& frame) {
  std::uint16_t kind = frame.header.kind;
  if (kind & kReplyBit) {
    std::shared_ptr<PendingCall> p;
    {
      std::lock_guard lock(pendingMutex_);
      auto it = pending_.find(frame.header.serial);
      if (it == pending_.end()) return;
      p = it->second;
      pending_.erase(it);
    }
    std::shared_ptr<Waiter> waiter;
    {
      std::lock_guard lock(p->m);
      p->reply = std::move(frame);
      p->done = true;
      waiter = p->waiter;
    }
    if (waiter) waiter->wake();
    return;
  }
  Process& proc = Process::get();
  switch (static_cast<Kind>(kind)) {
    case Kind::PostedEvent: {
      PostedEvent ev;
      if (!decode(frame.payload, ev)) return;
      auto q = proc.queue(ev.hmq);
      if (!q) return;
      QMSG m{};
      m.hwnd = ev.hwnd;
      m.msg = ev.msg;
      m.mp1 = reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(ev.mp1));
      m.mp2 = reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(ev.mp2));
      m.time = ev.time;
      q->pushPosted(m);
      return;
    }
    case Kind::PaintEvent: {
      PaintEvent ev;
      if (!decode(frame.payload, ev)) return;
      auto q = proc.queue(ev.hmq);
      if (!q) return;
      if (auto w = proc.window(ev.hwnd)) w->notePaint({ev.x, ev.y, ev.cx, ev.cy});
      QMSG m{};
      m.hwnd = ev.hwnd;
      m.msg = WM_PAINT;
      m.time = ev.time;
      q->pushPosted(m);
      return;
    }
    case Kind::InputEvent: {
      InputEvent ev;
      if (!decode(frame.payload, ev)) return;
      auto q = proc.queue(ev.hmq);
      if (!q) {
        post(InputDone{ev.serial});
        return;
      }
      InputItem item;
      item.serial = ev.serial;
      item.qmsg.hwnd = ev.hwnd;
      item.qmsg.msg = ev.msg;
      item.qmsg.mp1 = reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(ev.mp1));
      item.qmsg.mp2 = reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(ev.mp2));
      item.qmsg.time = ev.time;
      item.qmsg.ptl = {ev.x, ev.y};
      q->pushInput(item);
      return;
    }
    case Kind::SentEvent: {
      SentEvent ev;
      if (!decode(frame.payload, ev)) return;
      auto q = proc.queue(ev.hmq);
      if (!q) {
        if (ev.token) post(SendReturn{ev.token, 0});
        return;
      }
      SentItem item;
      item.token = ev.token;
      item.qmsg.hwnd = ev.hwnd;
      item.qmsg.msg = ev.msg;
      item.qmsg.mp1 = reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(ev.mp1));
      item.qmsg.mp2 = reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(ev.mp2));
      q->pushSent(std::move(item));
      return;
    }
    case Kind::HooksEvent: {
      HooksEvent ev;
      if (!decode(frame.payload, ev)) return;
      auto hooks = std::make_shared<const std::vector<HookInfo>>(std::move(ev.hooks));
      std::lock_guard lock(hooksMutex_);
      hooks_ = std::move(hooks);
      return;
    }
    case Kind::ChannelEvent: {
      ChannelEvent ev;
      if (peers_ && decode(frame.payload, ev)) peers_->onEvent(ev, std::move(frame.fd));
      return;
    }
    case Kind::ChannelDrainEvent: {
      ChannelDrainEvent ev;
      if (peers_ && decode(frame.payload, ev)) peers_->onDrain(ev);
      return;
    }
    case Kind::ChannelClosedEvent: {
      ChannelClosedEvent ev;
      if (peers_ && decode(frame.payload, ev)) peers_->onClosed(ev);
      return;
    }
    case Kind::WindowsGoneEvent: {
      WindowsGoneEvent ev;
      if (!decode(frame.payload, ev)) return;
      for (std::uint32_t h : ev.hwnds) proc.removeWindow(h);
      return;
    }
    default:
      return;
  }
}

}  // namespace velmar::client
