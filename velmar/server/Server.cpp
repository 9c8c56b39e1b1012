#include "server/Server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "draw/Font.h"
#include "velmar/dos.h"
#include "velmar/win.h"

extern char** environ;

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// How long the input queue waits for a thread that took an input message and
// does not come back for the next one before input moves on without it.
constexpr std::uint64_t kInputTimeoutMs = 3000;
// A client that stops reading is dropped once this much waits for it.
constexpr std::size_t kMaxPendingOut = 64u << 20;
// After the last program has gone, the shell gets this long to end.
constexpr std::uint64_t kShellGraceMs = 3000;

// Waits as poll() does, but until `awakeUntil` looks without sleeping,
// giving the CPU to whatever else is ready there in between (the program
// whose answer is awaited may have been woken on this very CPU).
int pollAwakeUntil(std::vector<pollfd>& fds, int timeoutMs, std::chrono::steady_clock::time_point awakeUntil) {
  while (std::chrono::steady_clock::now() < awakeUntil) {
    if (int n = ::poll(fds.data(), fds.size(), 0)) return n;
    ::sched_yield();
  }
  return ::poll(fds.data(), fds.size(), timeoutMs);
}

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void log(const char* fmt, const std::string& a = "", const std::string& b = "") {
  std::fprintf(stderr, fmt, a.c_str(), b.c_str());
  std::fputc('\n', stderr);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Server::Server(Options options)
    : options_(std::move(options)),
      start_(std::chrono::steady_clock::now()),
      desktop_(options_.screen,
               [this](const Window& w, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2) {
                 notifyWindow(w, msg, mp1, mp2);
               }),
      lockup_(options_.checkPassword) {}

Server::~Server() = default;

std::uint64_t Server::nowMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

// ---- connection plumbing ------------------------------------------------------

Server::Client* Server::client(std::uint64_t id) {
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second.get();
}

std::uint64_t Server::addClient(UniqueFd fd, std::uint32_t pid) {
  auto c = std::make_unique<Client>();
  c->id = nextClient_++;
  c->fd = std::move(fd);
  c->pid = pid;
  std::uint64_t id = c->id;
  clients_.emplace(id, std::move(c));
  return id;
}

template <class Rec>
void Server::send(Client& c, std::uint16_t kind, std::uint32_t serial, const Rec& rec, UniqueFd fd) {
  if (speaker_ && speaker_ != c.id && channels_.countOf(c.id)) drainBeforeWriting(c);
  Outgoing o;
  o.frame = encodeFrame(kind, serial, rec, fd ? kFlagDescriptor : 0);
  o.fd = std::move(fd);
  c.outBytes += o.frame.size();
  if (c.out.empty()) fresh_.push_back(c.id);
  c.out.push_back(std::move(o));
}

// A screenshot's reply carries its file alongside (PaintRequests.cpp).
template void Server::send<ScreenshotReply>(Client&, std::uint16_t, std::uint32_t, const ScreenshotReply&, UniqueFd);
// So does a viewer's frame (ViewRequests.cpp).
template void Server::send<FrameReply>(Client&, std::uint16_t, std::uint32_t, const FrameReply&, UniqueFd);
// And a channel's parts and its markers (Channels.cpp).
template void Server::send<ChannelEvent>(Client&, std::uint16_t, std::uint32_t, const ChannelEvent&, UniqueFd);
template void Server::send<ChannelDrainEvent>(Client&, std::uint16_t, std::uint32_t, const ChannelDrainEvent&,
                                              UniqueFd);

template <class Req, class Rep>
void Server::reply(std::uint64_t id, std::uint32_t serial, const Rep& rep) {
  Client* c = client(id);
  if (!c) return;
  send(*c, static_cast<std::uint16_t>(static_cast<std::uint16_t>(KindOf<Req>::value) | kReplyBit), serial, rep);
}

// A password's answer comes back later, from the lock-up (LockupRequests.cpp).
template void Server::reply<Unlock, Status>(std::uint64_t, std::uint32_t, const Status&);
// So does a control's description, from the program that owns it (WindowRequests.cpp).
template void Server::reply<DescribeControl, ControlInfoReply>(std::uint64_t, std::uint32_t, const ControlInfoReply&);

template <class Ev>
void Server::sendEvent(std::uint64_t id, const Ev& ev) {
  Client* c = client(id);
  if (!c) return;
  send(*c, static_cast<std::uint16_t>(KindOf<Ev>::value), 0, ev);
}

// Events that the other request files send: the mouse's input, paint
// requests, a control's question.
template void Server::sendEvent<InputEvent>(std::uint64_t, const InputEvent&);
template void Server::sendEvent<PostedEvent>(std::uint64_t, const PostedEvent&);
template void Server::sendEvent<SentEvent>(std::uint64_t, const SentEvent&);
template void Server::sendEvent<PaintEvent>(std::uint64_t, const PaintEvent&);
template void Server::sendEvent<ChannelClosedEvent>(std::uint64_t, const ChannelClosedEvent&);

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
  long n = receiveInto(c.fd.get(), c.in);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    drop(id, n == 0 ? "closed" : "bad stream");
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
    if (Client* still = client(id)) channelsAfterRequest(*still, frame->header.serial);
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
  // Everything waiting for a program goes in one system call, so that it
  // wakes once for all of it. A descriptor travels with the first byte of
  // a write, so a frame that carries one starts a write of its own.
  constexpr std::size_t kMaxPieces = 64;
  std::span<const std::uint8_t> pieces[kMaxPieces];
  while (!c.out.empty()) {
    std::size_t count = 0;
    int passFd = -1;
    for (Outgoing& o : c.out) {
      if (count == kMaxPieces) break;
      bool carries = o.sent == 0 && o.fd;
      if (carries && count > 0) break;
      if (carries) passFd = o.fd.get();
      pieces[count++] = std::span<const std::uint8_t>(o.frame.data() + o.sent, o.frame.size() - o.sent);
    }
    long n = sendSome(c.fd.get(), std::span<const std::span<const std::uint8_t>>(pieces, count), passFd);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      drop(c.id, "write failed");
      return;
    }
    if (n == 0) return;
    auto left = static_cast<std::size_t>(n);
    while (!c.out.empty() && left > 0) {
      Outgoing& o = c.out.front();
      std::size_t take = std::min(left, o.frame.size() - o.sent);
      o.sent += take;
      left -= take;
      if (o.sent < o.frame.size()) return;  // the socket is full
      c.outBytes -= o.frame.size();
      c.out.pop_front();
    }
  }
  if (channels_.countOf(c.id)) channelsDrained(c);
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
  std::size_t windowsBefore = desktop_.windowCount();
  endProcess(c);
  closeChannels(id);
  snapshot_.releaseSlot(c.snapshotSlot);
  forgetViewer(id);
  clients_.erase(it);
  paintChanges();
  snapshot_.publish(desktop_);
  // A command that only looked leaves the screen as it was.
  if (desktop_.windowCount() != windowsBefore) screenMayHaveChanged(Kind::None);
}

void Server::dispatch(Client& c, Frame& frame) {
  if (!c.hello && frame.header.kind != static_cast<std::uint16_t>(Kind::Hello)) {
    drop(c.id, "request before hello");
    return;
  }
  const std::uint32_t slot = c.snapshotSlot;
  const std::uint32_t serial = frame.header.serial;
  switch (static_cast<Kind>(frame.header.kind)) {
#define VELMAR_DISPATCH(req, rep, tr) \
  case Kind::req:                 \
    dispatchOne<req>(c, frame);   \
    break;
    VELMAR_REQUESTS(VELMAR_DISPATCH)
#undef VELMAR_DISPATCH
    default:
      drop(c.id, "unknown request");
  }
  paintChangesAfter(static_cast<Kind>(frame.header.kind));
  screenMayHaveChanged(static_cast<Kind>(frame.header.kind));
  // The shared picture shows the request before the program hears that it
  // was handled, and before any answer goes out.
  snapshot_.publish(desktop_);
  snapshot_.processed(slot, serial);
}

template <class Req>
void Server::dispatchOne(Client& c, Frame& frame) {
  Req req;
  if (!decode(frame.payload, req)) {
    drop(c.id, "malformed request");
    return;
  }
  using Rep = typename KindOf<Req>::Reply;
  std::uint64_t id = c.id;
  if constexpr (std::is_same_v<Rep, NoReply>) {
    handle(c, req, frame.header.serial);
  } else {
    std::optional<Rep> rep = handle(c, req, frame.header.serial);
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

Server::Queue* Server::queueOfWindow(std::uint32_t hwnd) {
  const Window* w = desktop_.find(hwnd);
  if (!w) return nullptr;
  auto it = queues_.find(w->hmq);
  return it == queues_.end() ? nullptr : &it->second;
}

void Server::notifyWindow(const Window& w, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2) {
  auto it = queues_.find(w.hmq);
  if (it == queues_.end()) return;
  sendEvent(it->second.client, SentEvent{w.hmq, 0, w.hwnd, msg, mp1, mp2});
}

void Server::broadcastHooks() {
  HooksEvent ev{hooks_};
  for (auto& [id, c] : clients_)
    if (c->hello) sendEvent(id, ev);
}

void Server::endProcess(Client& c) {
  std::uint32_t pid = c.pid;
  std::uint64_t id = c.id;
  // Its windows, switch entries, hooks, semaphore and memory references go.
  desktop_.removeProcess(pid);
  for (auto it = queues_.begin(); it != queues_.end();)
    it = it->second.client == id ? queues_.erase(it) : std::next(it);
  std::size_t before = hooks_.size();
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [pid](const HookInfo& h) { return h.pid == pid; }),
               hooks_.end());
  semaphores_.removeProcess(pid);
  for (auto it = shared_.begin(); it != shared_.end();) {
    it->second.pids.erase(pid);
    bool unused = it->second.pids.empty() && !it->second.moduleData;
    it = unused ? shared_.erase(it) : std::next(it);
  }
  for (auto it = sends_.begin(); it != sends_.end();) {
    if (it->second.target == id) {
      reply<SendMsg>(it->second.sender, it->second.serial, SendReply{ERROR_INVALID_HANDLE, 0});
      it = sends_.erase(it);
    } else if (it->second.sender == id) {
      it = sends_.erase(it);
    } else {
      ++it;
    }
  }
  abandonDescribes(id);
  input_.erase(std::remove_if(input_.begin(), input_.end(), [id](const PendingInput& p) { return p.client == id; }),
               input_.end());
  if (inFlight_ && inFlight_->client == id) finishInput(inFlight_->serial);
  if (static_cast<int>(pid) == shellPid_) shellPid_ = -1;
  if (hooks_.size() != before) {
    // Broadcast after this client is gone from the table's point of view.
    HooksEvent ev{hooks_};
    for (auto& [cid, other] : clients_)
      if (cid != id && other->hello) sendEvent(cid, ev);
  }
}

// ---- requests -------------------------------------------------------------------

std::optional<HelloReply> Server::handle(Client& c, const Hello& req, std::uint32_t) {
  HelloReply rep;
  if (req.version != kVersion) {
    rep.rc = ERROR_INVALID_PARAMETER;
    send(c, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::Hello) | kReplyBit), 0, rep);
    drop(c.id, "protocol version mismatch");
    return std::nullopt;
  }
  c.hello = true;
  c.program = req.program;
  rep.serverPid = static_cast<std::uint32_t>(::getpid());
  rep.screenCx = options_.screen.cx;
  rep.screenCy = options_.screen.cy;
  rep.cxBorder = options_.screen.cxBorder;
  rep.bootDrive = static_cast<std::uint32_t>(options_.bootDrive - 'A' + 1);
  rep.startMs = 0;
  rep.hooks = hooks_;
  rep.fontFiles = fontFiles_;
  c.snapshotSlot = snapshot_.takeSlot();
  rep.snapshotSlot = c.snapshotSlot;
  send(c, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::Hello) | kReplyBit), 0, rep,
       UniqueFd(snapshot_.duplicate()));
  return std::nullopt;
}

std::optional<HandleReply> Server::handle(Client& c, const CreateQueue& req, std::uint32_t) {
  Queue q;
  q.hmq = nextQueue_++;
  q.client = c.id;
  q.pid = c.pid;
  q.tid = req.tid;
  queues_[q.hmq] = q;
  return HandleReply{NO_ERROR, q.hmq};
}

std::optional<Status> Server::handle(Client& c, const DestroyQueue& req, std::uint32_t) {
  auto it = queues_.find(req.hmq);
  if (it == queues_.end() || it->second.client != c.id) return Status{ERROR_INVALID_HANDLE};
  queues_.erase(it);
  return Status{NO_ERROR};
}

std::optional<Status> Server::handle(Client& c, const CancelShutdown& req, std::uint32_t) {
  auto it = queues_.find(req.hmq);
  if (it == queues_.end() || it->second.client != c.id) return Status{ERROR_INVALID_HANDLE};
  it->second.cancelShutdown = req.cancel != 0;
  return Status{NO_ERROR};
}

std::optional<CreateWindowReply> Server::handle(Client& c, const CreateWindow& req, std::uint32_t) {
  auto q = queues_.find(req.hmq);
  if (q == queues_.end() || q->second.client != c.id) {
    CreateWindowReply rep;
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  CreateWindow checked = req;
  // Only the shell started by this server may create the desktop window.
  if (static_cast<int>(c.pid) != shellPid_) checked.frameFlags &= ~kDesktopWindowFlag;
  return desktop_.create(checked, c.pid, q->second.tid);
}

std::optional<Status> Server::handle(Client& c, const DestroyWindow& req, std::uint32_t) {
  const Window* w = desktop_.find(req.hwnd);
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  desktop_.destroy(req.hwnd);
  return Status{NO_ERROR};
}

std::optional<Status> Server::handle(Client&, const SetWindowPos& req, std::uint32_t) {
  return Status{desktop_.setWindowPos(req)};
}

std::optional<WindowPosReply> Server::handle(Client&, const QueryWindowPos& req, std::uint32_t) {
  return desktop_.queryWindowPos(req.hwnd);
}

std::optional<Status> Server::handle(Client&, const SetActive& req, std::uint32_t) {
  return Status{desktop_.activate(req.hwnd)};
}

std::optional<Status> Server::handle(Client&, const SetFocus& req, std::uint32_t) {
  return Status{desktop_.setFocus(req.hwnd)};
}

std::optional<ActiveReply> Server::handle(Client&, const QueryActive&, std::uint32_t) {
  return ActiveReply{desktop_.active(), desktop_.focus()};
}

std::optional<HandleReply> Server::handle(Client&, const QueryWindow& req, std::uint32_t) {
  std::uint32_t h = desktop_.queryWindow(req.hwnd, req.cmd);
  return HandleReply{desktop_.find(req.hwnd) ? NO_ERROR : ERROR_INVALID_HANDLE, h};
}

std::optional<HandleReply> Server::handle(Client&, const WindowFromId& req, std::uint32_t) {
  std::uint32_t h = desktop_.windowFromId(req.parent, req.id);
  return HandleReply{h ? NO_ERROR : ERROR_INVALID_HANDLE, h};
}

std::optional<Status> Server::handle(Client& c, const SetWindowText& req, std::uint32_t) {
  const Window* w = std::as_const(desktop_).find(req.hwnd);
  std::uint32_t rc = desktop_.setText(req.hwnd, req.text, w && w->pid == c.pid);
  // A frame's title change shows in its switch entry only when the program
  // changes the entry; the desktop keeps the two apart as the target does.
  return Status{rc};
}

std::optional<WindowInfoReply> Server::handle(Client&, const QueryWindowInfo& req, std::uint32_t) {
  WindowInfoReply rep;
  const Window* w = desktop_.find(req.hwnd);
  if (!w) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  rep.info = desktop_.info(*w);
  return rep;
}

std::optional<Status> Server::handle(Client&, const SetRestore& req, std::uint32_t) {
  return Status{desktop_.setRestore(req.hwnd, req.index, req.value)};
}

std::optional<CountReply> Server::handle(Client&, const QueryRestore& req, std::uint32_t) {
  CountReply rep;
  rep.rc = desktop_.queryRestore(req.hwnd, req.index, rep.count);
  return rep;
}

std::optional<WindowListReply> Server::handle(Client&, const ListWindows& req, std::uint32_t) {
  return WindowListReply{desktop_.list(req.parent ? req.parent : HWND_DESKTOP)};
}

std::optional<Status> Server::handle(Client&, const PostMsg& req, std::uint32_t) {
  std::uint32_t hmq = req.hmq;
  if (req.hwnd) {
    const Window* w = desktop_.find(req.hwnd);
    if (!w) return Status{ERROR_INVALID_HANDLE};
    hmq = w->hmq;
  }
  auto q = queues_.find(hmq);
  if (q == queues_.end()) return Status{ERROR_INVALID_HANDLE};
  sendEvent(q->second.client,
            PostedEvent{hmq, req.hwnd, req.msg, req.mp1, req.mp2, static_cast<std::uint32_t>(nowMs())});
  return Status{NO_ERROR};
}

std::optional<SendReply> Server::handle(Client& c, const SendMsg& req, std::uint32_t serial) {
  Queue* q = queueOfWindow(req.hwnd);
  if (!q) return SendReply{ERROR_INVALID_HANDLE, 0};
  std::uint64_t token = nextToken_++;
  sends_[token] = PendingSend{c.id, serial, q->client};
  sendEvent(q->client, SentEvent{q->hmq, token, req.hwnd, req.msg, req.mp1, req.mp2});
  return std::nullopt;
}

void Server::handle(Client& c, const SendReturn& req, std::uint32_t) {
  // A question to a control that reached no queue comes back as a plain return.
  if (describes_.count(req.token)) {
    abandonDescribes(c.id, req.token);
    return;
  }
  auto it = sends_.find(req.token);
  if (it == sends_.end() || it->second.target != c.id) return;
  reply<SendMsg>(it->second.sender, it->second.serial, SendReply{NO_ERROR, req.result});
  sends_.erase(it);
}

std::optional<Status> Server::handle(Client& c, const InjectInput& req, std::uint32_t serial) {
  if (req.events.empty()) return Status{NO_ERROR};
  // The lock is checked when input arrives, not when it is handed out: what
  // is typed at the locked screen never waits in the queue for an unlock.
  if (lockup_.locked()) {
    lockedInput(req);
    return Status{NO_ERROR};
  }
  for (std::size_t i = 0; i < req.events.size(); ++i) {
    PendingInput p;
    p.client = c.id;
    p.serial = serial;
    p.last = i + 1 == req.events.size();
    p.record = req.events[i];
    input_.push_back(p);
  }
  pumpInput();
  return std::nullopt;
}

void Server::handle(Client& c, const InputDone& req, std::uint32_t) {
  if (inFlight_ && inFlight_->serial == req.serial && inFlight_->client == c.id) finishInput(req.serial);
}

std::optional<Status> Server::handle(Client& c, const SetHook& req, std::uint32_t) {
  if (req.type != HK_INPUT || req.modulePath.empty() || req.procName.empty())
    return Status{ERROR_INVALID_PARAMETER};
  HookInfo h{nextHook_++, req.type, c.pid, req.modulePath, req.procName};
  hooks_.push_back(h);
  broadcastHooks();
  return Status{NO_ERROR};
}

std::optional<Status> Server::handle(Client& c, const ReleaseHook& req, std::uint32_t) {
  auto it = std::find_if(hooks_.begin(), hooks_.end(), [&](const HookInfo& h) {
    return h.pid == c.pid && h.type == req.type && h.modulePath == req.modulePath && h.procName == req.procName;
  });
  if (it == hooks_.end()) return Status{ERROR_INVALID_PARAMETER};
  hooks_.erase(it);
  broadcastHooks();
  return Status{NO_ERROR};
}

std::optional<HandleReply> Server::handle(Client&, const AddSwitchEntry& req, std::uint32_t) {
  HandleReply rep;
  rep.rc = desktop_.addSwitchEntry(req.data, rep.handle);
  return rep;
}

std::optional<Status> Server::handle(Client&, const ChangeSwitchEntry& req, std::uint32_t) {
  return Status{desktop_.changeSwitchEntry(req.hswitch, req.data)};
}

std::optional<Status> Server::handle(Client&, const RemoveSwitchEntry& req, std::uint32_t) {
  return Status{desktop_.removeSwitchEntry(req.hswitch)};
}

std::optional<SwitchListReply> Server::handle(Client&, const QuerySwitchList& req, std::uint32_t) {
  SwitchListReply rep;
  const auto& list = desktop_.switchList();
  rep.total = static_cast<std::uint32_t>(list.size());
  std::size_t n = std::min<std::size_t>(list.size(), req.max);
  for (std::size_t i = 0; i < n; ++i) rep.entries.push_back(SwitchEntryData{list[i].hswitch, list[i].data});
  return rep;
}

std::optional<HandleReply> Server::handle(Client&, const QuerySwitchHandle& req, std::uint32_t) {
  std::uint32_t h = desktop_.switchHandle(req.hwnd, req.pid);
  return HandleReply{h ? NO_ERROR : ERROR_INVALID_HANDLE, h};
}

std::optional<SwitchEntryReply> Server::handle(Client&, const QuerySwitchEntry& req, std::uint32_t) {
  SwitchEntryReply rep;
  const SwitchEntry* e = desktop_.switchEntry(req.hswitch);
  if (!e) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  rep.data = e->data;
  return rep;
}

std::optional<Status> Server::handle(Client&, const SwitchToProgram& req, std::uint32_t) {
  return Status{desktop_.switchTo(req.hswitch)};
}

std::optional<Status> Server::handle(Client&, const Shutdown&, std::uint32_t) {
  if (!shuttingDown_) {
    shuttingDown_ = true;
    shutdownSinceMs_ = nowMs();
    postQuitToQueues();
  }
  return Status{NO_ERROR};
}

std::optional<StatusReply> Server::handle(Client&, const QueryStatus&, std::uint32_t) {
  StatusReply rep;
  rep.serverPid = static_cast<std::uint32_t>(::getpid());
  rep.locked = lockup_.locked();
  rep.shuttingDown = shuttingDown_;
  rep.clients = static_cast<std::uint32_t>(clients_.size());
  rep.windows = static_cast<std::uint32_t>(desktop_.windowCount());
  rep.pendingInput = static_cast<std::uint32_t>(input_.size() + (inFlight_ ? 1 : 0));
  rep.hooks = hooks_;
  rep.paintsPending = static_cast<std::uint32_t>(paints_.waiting(desktop_));
  return rep;
}

std::optional<HandleReply> Server::handle(Client& c, const CreateEventSem& req, std::uint32_t serial) {
  HandleReply rep;
  UniqueFd area;
  rep.rc = semaphores_.create(c.pid, req.name, req.posted != 0, rep.handle, area);
  send(c, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::CreateEventSem) | kReplyBit), serial, rep,
       std::move(area));
  return std::nullopt;
}

std::optional<HandleReply> Server::handle(Client& c, const OpenEventSem& req, std::uint32_t serial) {
  HandleReply rep;
  UniqueFd area;
  rep.rc = semaphores_.open(c.pid, req.name, req.hev, rep.handle, area);
  send(c, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::OpenEventSem) | kReplyBit), serial, rep,
       std::move(area));
  return std::nullopt;
}

std::optional<Status> Server::handle(Client& c, const CloseEventSem& req, std::uint32_t) {
  return Status{semaphores_.close(c.pid, req.hev)};
}

std::optional<SharedMemReply> Server::handle(Client& c, const AllocSharedMem& req, std::uint32_t serial) {
  SharedMemReply rep;
  std::string key = upper(req.name);
  if (key.empty() || req.size == 0 || req.size > (64u << 20) || req.initial.size() > req.size) {
    rep.rc = ERROR_INVALID_PARAMETER;
    return rep;
  }
  auto it = shared_.find(key);
  if (it != shared_.end()) {
    if (!req.openExisting) {
      rep.rc = ERROR_ALREADY_EXISTS;
      return rep;
    }
    if (it->second.size != req.size) {
      rep.rc = ERROR_INVALID_PARAMETER;
      return rep;
    }
  } else {
    UniqueFd fd(::memfd_create(key.c_str(), MFD_CLOEXEC));
    if (!fd || ::ftruncate(fd.get(), req.size) != 0 ||
        (!req.initial.empty() &&
         ::pwrite(fd.get(), req.initial.data(), req.initial.size(), 0) != static_cast<long>(req.initial.size()))) {
      rep.rc = ERROR_NOT_ENOUGH_MEMORY;
      return rep;
    }
    SharedArea area;
    area.fd = std::move(fd);
    area.size = req.size;
    area.moduleData = req.openExisting != 0;
    it = shared_.emplace(key, std::move(area)).first;
    rep.created = 1;
  }
  it->second.pids.insert(c.pid);
  rep.size = it->second.size;
  UniqueFd dup(::fcntl(it->second.fd.get(), F_DUPFD_CLOEXEC, 0));
  send(c, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::AllocSharedMem) | kReplyBit), serial, rep,
       std::move(dup));
  return std::nullopt;
}

std::optional<SharedMemReply> Server::handle(Client& c, const GetSharedMem& req, std::uint32_t serial) {
  SharedMemReply rep;
  auto it = shared_.find(upper(req.name));
  if (it == shared_.end() || it->second.moduleData) {
    rep.rc = ERROR_FILE_NOT_FOUND;
    return rep;
  }
  it->second.pids.insert(c.pid);
  rep.size = it->second.size;
  UniqueFd dup(::fcntl(it->second.fd.get(), F_DUPFD_CLOEXEC, 0));
  send(c, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::GetSharedMem) | kReplyBit), serial, rep,
       std::move(dup));
  return std::nullopt;
}

// ---- the system input queue -------------------------------------------------------

void Server::completeInjection(const PendingInput& input) {
  if (input.last) reply<InjectInput>(input.client, input.serial, Status{NO_ERROR});
}

void Server::finishInput(std::uint32_t serial) {
  if (!inFlight_ || inFlight_->serial != serial) return;
  PendingInput done = inFlight_->input;
  inFlight_.reset();
  completeInjection(done);
  pumpInput();
}

void Server::pumpInput() {
  while (!inFlight_ && (!input_.empty() || !mouseOut_.empty())) {
    if (sendMouseMessage()) continue;
    PendingInput p = input_.front();
    input_.pop_front();
    if (p.record.device == kMouse && !lockup_.locked()) {
      mouseInput(p);
      continue;
    }
    if (p.record.device != kKeyboard || lockup_.locked()) {
      // While the desktop is locked, no input reaches any program or hook.
      completeInjection(p);
      continue;
    }
    keyboard::CharMessage m = keyboard_.press(
        {static_cast<keyboard::KeyId>(p.record.key), static_cast<keyboard::Action>(p.record.action)});
    std::uint32_t target = desktop_.inputTarget();
    Queue* q = queueOfWindow(target);
    // A disabled window, or one inside a disabled window, takes no keys.
    if (!q || !desktop_.enabledForInput(target)) {
      completeInjection(p);
      continue;
    }
    InFlight f;
    f.serial = nextInput_++;
    f.client = q->client;
    f.deadlineMs = nowMs() + kInputTimeoutMs;
    f.input = p;
    inFlight_ = f;
    sendEvent(q->client, InputEvent{q->hmq, f.serial, target, WM_CHAR, m.mp1, m.mp2,
                                    static_cast<std::uint32_t>(nowMs()), 0, 0});
  }
}

// ---- shut-down --------------------------------------------------------------------

void Server::postQuitToQueues() {
  for (auto& [hmq, q] : queues_) {
    if (q.cancelShutdown || static_cast<int>(q.pid) == shellPid_) continue;
    sendEvent(q.client, PostedEvent{hmq, 0, WM_QUIT, 0, 0, static_cast<std::uint32_t>(nowMs())});
  }
}

void Server::advanceShutdown() {
  if (!shuttingDown_) return;
  // A program is a process with a message queue; one that has given up its
  // last queue no longer holds the desktop up.
  bool programsLeft = std::any_of(queues_.begin(), queues_.end(), [this](const auto& kv) {
    return static_cast<int>(kv.second.pid) != shellPid_;
  });
  if (programsLeft) {
    shutdownSinceMs_ = nowMs();
    return;
  }
  // The desktop ends after its programs: now the shell, then the server.
  if (shellPid_ > 0) {
    for (auto& [hmq, q] : queues_)
      if (static_cast<int>(q.pid) == shellPid_)
        sendEvent(q.client, PostedEvent{hmq, 0, WM_QUIT, 0, 0, static_cast<std::uint32_t>(nowMs())});
    if (nowMs() - shutdownSinceMs_ < kShellGraceMs) return;
    ::kill(shellPid_, SIGTERM);
  }
  finished_ = true;
}

void Server::spawnShell() {
  if (options_.shellProgram.empty()) return;
  char* argv[] = {const_cast<char*>(options_.shellProgram.c_str()), nullptr};
  // The server takes SIGCHLD through a descriptor; the shell gets the
  // ordinary signal mask back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, options_.shellProgram.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    log("cannot start the shell %s", options_.shellProgram);
    return;
  }
  shellPid_ = pid;
}

void Server::reapChildren(int signals) {
  signalfd_siginfo info;
  while (::read(signals, &info, sizeof info) == static_cast<long>(sizeof info)) {
  }
  // Signals of several children may have merged into one.
  int status = 0;
  while (pid_t done = ::waitpid(-1, &status, WNOHANG)) {
    if (done < 0) break;
    if (done == shellPid_) shellPid_ = -1;
  }
}

int Server::run() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  if (!options_.socketPath.empty()) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (options_.socketPath.size() >= sizeof addr.sun_path) {
      log("socket path too long: %s", options_.socketPath);
      return 1;
    }
    std::memcpy(addr.sun_path, options_.socketPath.c_str(), options_.socketPath.size() + 1);
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::unlink(options_.socketPath.c_str());
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 64) != 0) {
      log("cannot listen on %s: %s", options_.socketPath, std::strerror(errno));
      return 1;
    }
    ::chmod(options_.socketPath.c_str(), 0600);
  }
  // Children (the shell) are reaped when they end, not looked for every turn.
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child, nullptr);
  UniqueFd childEnded(::signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC));
  // Looked up once here, and handed to every program with its greeting.
  fontFiles_ = draw::Font::files();
  spawnShell();

  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  while (!finished_ && !gStop) {
    if (inFlight_ && nowMs() >= inFlight_->deadlineMs) {
      finishInput(inFlight_->serial);
      paintChanges();
      screenMayHaveChanged(Kind::None);
      snapshot_.publish(desktop_);
    }
    advanceShutdown();
    if (finished_) break;
    // What the turn produced goes out last, right before the server sleeps:
    // a program woken by it gets this CPU as soon as the server leaves it.
    writeWaiting();
    // Viewers' frames after the programs' answers: composing the screen
    // must not hold up a message; the frames go out on the next turn.
    answerFrameWaiters();

    fds.clear();
    ids.clear();
    if (listener_) fds.push_back({listener_.get(), POLLIN, 0});
    if (childEnded) fds.push_back({childEnded.get(), POLLIN, 0});
    fds.push_back({lockup_.readyFd(), POLLIN, 0});
    for (auto& [id, c] : clients_) {
      short events = POLLIN;
      if (!c->out.empty()) events |= POLLOUT;
      fds.push_back({c->fd.get(), events, 0});
      ids.push_back(id);
    }
    // The render thread's finished frames, after the clients.
    if (render_) fds.push_back({render_->readyFd(), POLLIN, 0});
    std::uint64_t now = nowMs();
    std::uint64_t wake = 0;
    if (inFlight_ && (!wake || inFlight_->deadlineMs < wake)) wake = inFlight_->deadlineMs;
    if (auto due = lockup_.nextDueMs(); due && (!wake || *due < wake)) wake = std::max<std::uint64_t>(*due, 1);
    int timeout = 200;
    if (wake) timeout = static_cast<int>(std::min<std::uint64_t>(wake > now ? wake - now : 0, 200));
    std::chrono::steady_clock::time_point awakeUntil{};
    if (inFlight_) {
      auto& until = inFlight_->lookUntil;
      if (until == awakeUntil) until = std::chrono::steady_clock::now() + InFlight::kAnswerLook;
      awakeUntil = until;
    }
    int n = pollAwakeUntil(fds, timeout, awakeUntil);
    if (n < 0 && errno != EINTR) break;

    // The listener, the children's ends and the lock-up's answers come
    // before the clients.
    std::size_t first = (listener_ ? 1 : 0) + (childEnded ? 1 : 0) + 1;
    if (listener_ && (fds[0].revents & POLLIN)) acceptClients();
    if (childEnded && (fds[first - 2].revents & POLLIN)) reapChildren(childEnded.get());
    // A password check that ended, or a wrong password's delay that ran out.
    if ((fds[first - 1].revents & POLLIN) || lockup_.nextDueMs()) collectLockup();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      short re = fds[first + i].revents;
      if (!re) continue;
      Client* c = client(ids[i]);
      if (!c) continue;
      if (re & (POLLIN | POLLHUP | POLLERR)) readClient(*c);
      c = client(ids[i]);
      if (c && (re & POLLOUT)) writeClient(*c);
    }
  }
  if (shellPid_ > 0) ::kill(shellPid_, SIGTERM);
  if (!options_.socketPath.empty()) ::unlink(options_.socketPath.c_str());
  return 0;
}

}  // namespace velmar::server
