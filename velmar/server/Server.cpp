#include "server/Server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// A client that stops reading is dropped once this much waits for it.
constexpr std::size_t kMaxPendingOut = 64u << 20;
// The loop wakes at least this often, to see the end asked for by a signal.
constexpr int kLongestSleepMs = 200;

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void log(const char* fmt, const std::string& a = "", const std::string& b = "") {
  std::fprintf(stderr, fmt, a.c_str(), b.c_str());
  std::fputc('\n', stderr);
}

}  // namespace

Server::Server(Options options)
    : options_(std::move(options)),
      start_(std::chrono::steady_clock::now()),
      windows_(*this, options_.screen),
      session_(*this, options_.screen, options_.bootDrive),
      queues_(*this),
      sends_(*this),
      input_(*this),
      hooks_(*this),
      semaphores_(*this),
      sharedMemory_(*this),
      painting_(*this),
      shell_(*this, {options_.shellProgram, options_.objectsFile, options_.refuseObjectClasses}),
      lock_(*this, options_.checkPassword),
      channels_(*this),
      display_(*this, loop_, options_.holdFramesWhile) {}

Server::~Server() = default;

std::uint64_t Server::nowMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

// ---- connection plumbing ------------------------------------------------------

Client* Server::client(std::uint64_t id) {
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second.get();
}

std::uint64_t Server::addClient(UniqueFd fd, std::uint32_t pid) {
  auto c = std::make_unique<Client>();
  c->id = nextClient_++;
  c->fd = std::move(fd);
  c->pid = pid;
  std::uint64_t id = c->id;
  Client* raw = c.get();
  raw->source = loop_.add({raw->fd.get(),
                           [this, id](short revents) {
                             if (Client* c = client(id); c && (revents & (POLLIN | POLLHUP | POLLERR))) readClient(*c);
                             if (Client* c = client(id); c && (revents & POLLOUT)) writeClient(*c);
                           },
                           [raw] { return !raw->out.empty(); },
                           {}});
  clients_.emplace(id, std::move(c));
  return id;
}

void Server::queueFrame(Client& c, Bytes frame, UniqueFd fd) {
  if (speaker_ && speaker_ != c.id)
    if (auto marker = channels_.markerBefore(c, speaker_, speakerSerial_))
      push(c, encodeFrame(static_cast<std::uint16_t>(Kind::ChannelDrainEvent), 0, *marker), {});
  push(c, std::move(frame), std::move(fd));
}

void Server::push(Client& c, Bytes frame, UniqueFd fd) {
  if (c.queue(std::move(frame), std::move(fd))) fresh_.push_back(c.id);
}

std::vector<std::uint64_t> Server::acceptClients() {
  std::vector<std::uint64_t> accepted;
  for (;;) {
    int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return accepted;
    UniqueFd owned(fd);
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only the desktop's owner may reach it; the 0700 run directory keeps
    // others out, and the peer's credentials are checked all the same.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      log("refused a connection from another user");
      continue;
    }
    accepted.push_back(addClient(std::move(owned), static_cast<std::uint32_t>(cred.pid)));
  }
}

bool Server::receive(std::uint64_t id) {
  Client* c = client(id);
  if (!c) return false;
  readClient(*c);
  return client(id) != nullptr;
}

bool Server::feed(std::uint64_t id, std::span<const std::uint8_t> bytes) {
  Client* c = client(id);
  if (!c) return false;
  if (!c->in.feed(bytes)) {
    drop(id, "oversized frame");
    return false;
  }
  while (Client* live = client(id)) {
    auto frame = live->in.next();
    if (!frame) break;
    dispatch(*live, *frame);
  }
  return client(id) != nullptr;
}

void Server::readClient(Client& c) {
  std::uint64_t id = c.id;
  if (std::find(spoke_.begin(), spoke_.end(), id) == spoke_.end()) spoke_.push_back(id);
  if (Client::Read r = c.receive(); r != Client::Read::Some) {
    drop(id, r == Client::Read::Closed ? "closed" : "bad stream");
    return;
  }
  while (Client* live = client(id)) {
    auto frame = live->in.next();
    if (!frame) break;
    speaker_ = id;
    speakerSerial_ = frame->header.serial;
    dispatch(*live, *frame);
    speaker_ = 0;
    writeToOthers(id);
    if (Client* still = client(id)) channels_.afterRequest(*still, frame->header.serial);
  }
}

void Server::writeToOthers(std::uint64_t speaker) {
  // What a request produced for other programs - a switch's activation, a
  // sent message, a post - goes out before the rest of the speaker's
  // requests are handled: they wait for it, the speaker does not.
  if (fresh_.empty()) return;
  std::vector<std::uint64_t> others;
  std::erase_if(fresh_, [&](std::uint64_t id) {
    if (id == speaker) return false;
    others.push_back(id);
    return true;
  });
  for (std::uint64_t id : others)
    if (Client* c = client(id)) writeClient(*c);
}

void Server::writeClient(Client& c) {
  switch (c.flush()) {
    case Client::Write::Drained: channels_.drained(c); return;
    case Client::Write::Full: return;
    case Client::Write::Failed: drop(c.id, "write failed"); return;
  }
}

void Server::writeWaiting() {
  // A failed write drops its client, so the table is not walked while writing.
  std::vector<std::uint64_t> waiting, slow;
  for (auto& [id, c] : clients_)
    if (!c->out.empty()) waiting.push_back(id);
  // Programs that only wait go first: one that has just spoken is busy and
  // hears the answers to its own requests last. A program woken by a write
  // may take this CPU at once, so the first write is the one that gets out
  // without delay - for a hot key, the switch's target rather than the
  // program whose hook asked for it.
  std::stable_partition(waiting.begin(), waiting.end(), [this](std::uint64_t id) {
    return std::find(spoke_.begin(), spoke_.end(), id) == spoke_.end();
  });
  spoke_.clear();
  fresh_.clear();
  for (std::uint64_t id : waiting)
    if (Client* c = client(id)) writeClient(*c);
  for (auto& [id, c] : clients_)
    if (c->outBytes > kMaxPendingOut) slow.push_back(id);
  for (std::uint64_t id : slow) drop(id, "not reading");
}

void Server::drop(std::uint64_t id, const char* why) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  Client& c = *it->second;
  if (std::strcmp(why, "closed") != 0) log("dropped %s: %s", c.program.empty() ? "a client" : c.program, why);
  std::size_t windowsBefore = desktop().windowCount();
  endProcess(c);
  snapshot_.releaseSlot(c.snapshotSlot);
  loop_.remove(c.source);
  clients_.erase(it);
  painting_.changes();
  snapshot_.publish(desktop());
  // A command that only looked leaves the screen as it was.
  if (desktop().windowCount() != windowsBefore) display_.mayHaveChanged(Kind::None);
}

void Server::dispatch(Client& c, Frame& frame) {
  if (!c.hello && frame.header.kind != static_cast<std::uint16_t>(Kind::Hello)) {
    drop(c.id, "request before hello");
    return;
  }
  const std::uint32_t slot = c.snapshotSlot;
  const std::uint32_t serial = frame.header.serial;
  switch (static_cast<Kind>(frame.header.kind)) {
#define VELMAR_DISPATCH(req, rep, tr, owner) \
  case Kind::req:                        \
    dispatchOne<req>(owner(), c, frame); \
    break;
    VELMAR_REQUESTS(VELMAR_DISPATCH)
#undef VELMAR_DISPATCH
    default:
      drop(c.id, "unknown request");
  }
  painting_.changesAfter(static_cast<Kind>(frame.header.kind));
  display_.mayHaveChanged(static_cast<Kind>(frame.header.kind));
  // The shared picture shows the request before the program hears that it
  // was handled, and before any answer goes out.
  snapshot_.publish(desktop());
  snapshot_.processed(slot, serial);
}

template <class Req, class Owner>
void Server::dispatchOne(Owner& owner, Client& c, Frame& frame) {
  Req req;
  if (!decode(frame.payload, req)) {
    drop(c.id, "malformed request");
    return;
  }
  using Rep = typename KindOf<Req>::Reply;
  std::uint64_t id = c.id;
  if constexpr (std::is_same_v<Rep, NoReply>) {
    owner.handle(c, req, frame.header.serial);
  } else {
    std::optional<Rep> rep = owner.handle(c, req, frame.header.serial);
    // A one-way request's sender waits for nothing.
    if (rep && !(frame.header.flags & kFlagOneWay)) reply<Req>(id, frame.header.serial, *rep);
  }
  if constexpr ((traitsOf(KindOf<Req>::value) & kSecret) != 0) {
    // The handler took its own copy; none stays behind here.
    wipeSecret(req);
    if (!frame.payload.empty()) ::explicit_bzero(frame.payload.data(), frame.payload.size());
    wipeStackBelow();
  }
}

void Server::endProcess(const Client& c) {
  // Everything the program made goes, each owner's part by that owner, in
  // the order the other programs hear of it: answers to what waited on the
  // program first, then the hook table, then its channels' end.
  windows_.removeClient(c);
  queues_.removeClient(c);
  semaphores_.removeClient(c);
  sharedMemory_.removeClient(c);
  sends_.removeClient(c);
  input_.removeClient(c);
  shell_.removeClient(c);
  hooks_.removeClient(c);
  channels_.removeClient(c);
  display_.removeClient(c);
}

UniqueFd Server::listenAt(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    log("socket path too long: %s", path);
    return {};
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  ::unlink(path.c_str());
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 64) != 0) {
    log("cannot listen on %s: %s", path, std::strerror(errno));
    return {};
  }
  ::chmod(path.c_str(), 0600);
  return fd;
}

void Server::listenOn(UniqueFd listener) {
  listener_ = std::move(listener);
  loop_.add({listener_.get(), [this](short) { acceptClients(); }, {}, {}});
}

void Server::serveFramesToTheEnd() { display_.serveToTheEnd(); }

void Server::settle() {
  painting_.changes();
  display_.mayHaveChanged(Kind::None);
  snapshot_.publish(desktop());
}

int Server::run() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  input_.watchTimeout(loop_);
  if (!options_.socketPath.empty()) {
    UniqueFd socket = listenAt(options_.socketPath);
    if (!socket) return 1;
    listenOn(std::move(socket));
  }
  lock_.watch(loop_);
  session_.findFonts();
  shell_.start(loop_);

  // One thread serves every request and owns every piece of the desktop's
  // state; the render thread and the lock-up's password checker work only
  // on what this thread hands them, and hand back through their sources.
  while (!gStop) {
    if (session_.advanceShutdown()) break;
    // What the turn produced goes out last, right before the server sleeps:
    // a program woken by it gets this CPU as soon as the server leaves it.
    writeWaiting();
    // Viewers' frames after the programs' answers: composing the screen
    // must not hold up a message; the frames go out on the next turn.
    display_.answerWaiters();
    if (!loop_.turn(nowMs(), kLongestSleepMs, input_.lookAwakeUntil())) break;
  }
  shell_.stop();
  if (!options_.socketPath.empty()) ::unlink(options_.socketPath.c_str());
  return 0;
}

}  // namespace velmar::server
