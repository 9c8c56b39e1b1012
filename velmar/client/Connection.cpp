/*
 * Gives the process one shared connection to its desktop server, over a Unix socket in the
 * prefix's run directory. The first successful connect starts the server if allowed, exchanges
 * greetings on the calling thread and only then hands the socket to a detached reader thread. From
 * there callers write requests directly, while the reader routes replies to the pending calls by
 * serial and events to the process's queues, hooks and windows. When reading ends, waiting calls
 * fail and the queues get WM_QUIT.
 */
#include "client/Connection.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <thread>
#include <unistd.h>

#include "client/Queue.h"
#include "prefix/Prefix.h"

extern char** environ;

namespace velmar::client {

using namespace velmar::protocol;
namespace fs = std::filesystem;

namespace {

// Guards the two globals below and is held through the whole attempt, so other callers, existing()
// included, wait while a server comes up.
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
  // Descriptor 1 must be opened on the log before it is duplicated onto 2, so that errors land in
  // the same file.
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

// Asks the loader which object contains this function and resolves symlinks, so the result is the
// real directory. Falls back to "." when either step fails.
std::string libraryDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) && info.dli_fname) {
    std::error_code ec;
    fs::path p = fs::canonical(info.dli_fname, ec);
    if (!ec) return p.parent_path().string();
  }
  return ".";
}

// Empty when the prefix cannot be opened.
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
  // A connection that was lost later stays here: get() does not reconnect, and start() on it
  // returns null.
  if (gConnection || gConnectFailed) return gConnection;
  // The connection lives as long as the process; the reader thread is
  // detached and ends with it.
  auto* c = new Connection();
  if (!c->open(startIfNeeded)) {
    delete c;
    // Only a failed attempt that was allowed to start the server is final for the process. After a
    // failed getRunning(), get() may still try; after a failed get(), both return null at once.
    gConnectFailed = startIfNeeded;
    return nullptr;
  }
  gConnection = c;
  return gConnection;
}

Connection::~Connection() = default;

bool Connection::open(bool startIfNeeded) {
  // Process-wide: writing to a socket the server has closed then returns an error instead of
  // killing the program.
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
    // The new server needs time to create its socket, so connecting is retried every 5 ms for up
    // to 10 seconds.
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
  hooks_ = hello_.hooks;
  // Set before the thread starts; set afterwards, it could overwrite the false that lost() stores
  // when the server goes away at once.
  alive_ = true;
  reader_ = std::thread([this, first = std::move(in)]() mutable {
    // Bytes that came with the greeting belong to the stream that follows.
    while (auto f = first.next()) route(*f);
    (void)first;
    readLoop();
  });
  reader_.detach();
  return true;
}

// Any thread may send, so the lock keeps the bytes of two frames from mixing.
bool Connection::write(const Bytes& frame) {
  std::lock_guard lock(writeMutex_);
  return sendFrame(fd_.get(), frame);
}

void Connection::readLoop() {
  FrameAssembler in;
  for (;;) {
    long n = receiveInto(fd_.get(), in);
    if (n <= 0) break;
    while (auto f = in.next()) route(*f);
  }
  lost();
}

void Connection::lost() {
  // Cleared before the swap: start() tests it under pendingMutex_, so a call is either registered
  // in time to be failed here or refused.
  alive_ = false;
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending;
  {
    std::lock_guard lock(pendingMutex_);
    pending.swap(pending_);
  }
  for (auto& [serial, p] : pending) {
    {
      std::lock_guard lock(p->m);
      p->done = true;
      p->failed = true;
    }
    p->cv.notify_all();
    if (p->wake) p->wake->cv.notify_all();
  }
  // Without its desktop a program has nothing left to do: every queue gets
  // the quit message, as at a shut-down.
  for (auto& q : Process::get().queues()) {
    QMSG quit{};
    quit.msg = WM_QUIT;
    q->pushPosted(quit);
  }
}

// Events still reach the real queues and windows of this process; replies match nothing, as no
// call is pending.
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
      // No call waits under this serial, for instance because start() withdrew it after a failed
      // write.
      if (it == pending_.end()) return;
      p = it->second;
      pending_.erase(it);
    }
    {
      std::lock_guard lock(p->m);
      // The whole frame is moved, descriptor included, so that finish() can pass the descriptor
      // on. done is set under the same lock the waiter tests it with.
      p->reply = std::move(frame);
      p->done = true;
    }
    p->cv.notify_all();
    // Taking and releasing the queue's mutex closes a gap: a thread that tested done under that
    // mutex is asleep by the time of the notify, so the wake-up is not missed.
    if (p->wake) {
      { std::lock_guard qlock(p->wake->m); }
      p->wake->cv.notify_all();
    }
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
    case Kind::InputEvent: {
      InputEvent ev;
      if (!decode(frame.payload, ev)) return;
      auto q = proc.queue(ev.hmq);
      // Input for a queue that is gone is reported done under its own serial, rather than dropped
      // silently like a posted message.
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
        // A nonzero token marks a send that expects a result, so a missing queue answers 0; with
        // token 0 nothing is sent back.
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
      // hooks() copies the list under this lock from other threads.
      std::lock_guard lock(hooksMutex_);
      hooks_ = std::move(ev.hooks);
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
