#include "server/Shell.h"

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/ShellApi.h"
#include "server/Server.h"
#include "velmar/dos.h"

extern char** environ;

namespace velmar::server {

using namespace velmar::protocol;

std::optional<HandleReply> Shell::handle(Client&, const CreateObject& req, std::uint32_t) {
  HandleReply rep;
  bool changed = false;
  rep.rc = objects().create(req, rep.handle, &changed);
  // The shell reads the objects again only when there is something new to show.
  if (rep.rc == 0 && changed) post(WM_SHELL_OBJECTSCHANGED, rep.handle);
  return rep;
}

std::optional<ObjectListReply> Shell::handle(Client&, const QueryObjects&, std::uint32_t) {
  return ObjectListReply{objects().all()};
}

std::optional<Status> Shell::handle(Client&, const OpenObject& req, std::uint32_t) {
  if (!objects().find(req.handle)) return Status{ERROR_INVALID_HANDLE};
  if (!post(WM_SHELL_OPENOBJECT, req.handle)) return Status{ERROR_PATH_NOT_FOUND};
  return Status{NO_ERROR};
}

std::optional<Status> Shell::handle(Client&, const DestroyObject& req, std::uint32_t) {
  std::uint32_t rc = objects().destroy(req.handle);
  if (rc == 0) post(WM_SHELL_OBJECTSCHANGED, req.handle);
  return Status{rc};
}

void Shell::removeClient(const Client& c) {
  if (is(c.pid)) pid_ = -1;
}

ShellObjects& Shell::objects() {
  if (objectsLoaded_) return objects_;
  objectsLoaded_ = true;
  objects_ = ShellObjects(settings_.objectsFile);
  std::string damage = objects_.load();
  if (!damage.empty()) std::fprintf(stderr, "the shell's objects were damaged at line %s\n", damage.c_str());
  for (const std::string& cls : settings_.refuseClasses) objects_.refuse(cls);
  return objects_;
}

bool Shell::post(std::uint32_t msg, std::uint64_t mp1) {
  const Desktop& desktop = server_.desktop();
  for (std::uint32_t hwnd : desktop.topLevel()) {
    const Window* w = desktop.find(hwnd);
    if (!w || !w->isDesktopWindow) continue;
    server_.queues().postToWindow(hwnd, msg, mp1, 0);
    return true;
  }
  return false;
}

void Shell::start(EventLoop& loop) {
  watchChildren(loop);
  if (settings_.program.empty()) return;
  char* argv[] = {const_cast<char*>(settings_.program.c_str()), nullptr};
  // The server takes SIGCHLD through a descriptor; the shell gets the
  // ordinary signal mask back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, settings_.program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start the shell %s\n", settings_.program.c_str());
    return;
  }
  pid_ = pid;
}

void Shell::stop() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void Shell::watchChildren(EventLoop& loop) {
  // Children (the shell) are reaped when they end, not looked for every turn.
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child, nullptr);
  childEnded_.reset(::signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC));
  if (childEnded_) loop.add({childEnded_.get(), [this](short) { reapChildren(); }, {}, {}});
}

void Shell::reapChildren() {
  signalfd_siginfo info;
  while (::read(childEnded_.get(), &info, sizeof info) == static_cast<long>(sizeof info)) {
  }
  // Signals of several children may have merged into one.
  int status = 0;
  while (pid_t done = ::waitpid(-1, &status, WNOHANG)) {
    if (done < 0) break;
    if (done == pid_) pid_ = -1;
  }
}

}  // namespace velmar::server
