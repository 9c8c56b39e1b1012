#include "server/Session.h"

#include <unistd.h>

#include <algorithm>

#include "draw/Font.h"
#include "server/Server.h"
#include "velmar/dos.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// After the last program has gone, the shell gets this long to end.
constexpr std::uint64_t kShellGraceMs = 3000;

}  // namespace

std::optional<HelloReply> Session::handle(Client& c, const Hello& req, std::uint32_t) {
  HelloReply rep;
  if (req.version != kVersion) {
    rep.rc = ERROR_INVALID_PARAMETER;
    server_.send(c, Server::replyKind(Kind::Hello), 0, rep);
    server_.drop(c.id, "protocol version mismatch");
    return std::nullopt;
  }
  c.hello = true;
  c.program = req.program;
  rep.serverPid = static_cast<std::uint32_t>(::getpid());
  rep.screenCx = screen_.cx;
  rep.screenCy = screen_.cy;
  rep.cxBorder = screen_.cxBorder;
  rep.bootDrive = static_cast<std::uint32_t>(bootDrive_ - 'A' + 1);
  rep.startMs = 0;
  rep.hooks = server_.hooks().all();
  rep.fontFiles = fontFiles_;
  SnapshotWriter& snapshot = server_.snapshot();
  c.snapshotSlot = snapshot.takeSlot();
  rep.snapshotSlot = c.snapshotSlot;
  server_.send(c, Server::replyKind(Kind::Hello), 0, rep, UniqueFd(snapshot.duplicate()));
  return std::nullopt;
}

std::optional<StatusReply> Session::handle(Client&, const QueryStatus&, std::uint32_t) {
  StatusReply rep;
  rep.serverPid = static_cast<std::uint32_t>(::getpid());
  rep.locked = server_.lock().locked();
  rep.shuttingDown = shuttingDown_;
  rep.clients = static_cast<std::uint32_t>(server_.clientCount());
  rep.windows = static_cast<std::uint32_t>(server_.desktop().windowCount());
  rep.pendingInput = static_cast<std::uint32_t>(server_.input().pending());
  rep.hooks = server_.hooks().all();
  rep.paintsPending = static_cast<std::uint32_t>(server_.painting().waiting());
  return rep;
}

std::optional<Status> Session::handle(Client&, const Shutdown&, std::uint32_t) {
  if (shuttingDown_) return Status{NO_ERROR};
  shuttingDown_ = true;
  shutdownSinceMs_ = server_.nowMs();
  Shell& shell = server_.shell();
  Queues& queues = server_.queues();
  for (const auto& [hmq, q] : queues.all())
    if (!q.cancelShutdown && !shell.is(q.pid)) queues.postQuit(q);
  return Status{NO_ERROR};
}

void Session::findFonts() { fontFiles_ = draw::Font::files(); }

bool Session::advanceShutdown() {
  if (finished_) return true;
  if (!shuttingDown_) return false;
  Shell& shell = server_.shell();
  Queues& queues = server_.queues();
  // A program is a process with a message queue; one that has given up its
  // last queue no longer holds the desktop up.
  bool programsLeft =
      std::any_of(queues.all().begin(), queues.all().end(), [&](const auto& kv) { return !shell.is(kv.second.pid); });
  if (programsLeft) {
    shutdownSinceMs_ = server_.nowMs();
    return false;
  }
  // The desktop ends after its programs: now the shell, then the server.
  if (shell.running()) {
    for (const auto& [hmq, q] : queues.all())
      if (shell.is(q.pid)) queues.postQuit(q);
    if (server_.nowMs() - shutdownSinceMs_ < kShellGraceMs) return false;
    shell.stop();
  }
  finished_ = true;
  return true;
}

}  // namespace velmar::server
