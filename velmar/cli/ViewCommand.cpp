// `velmar view`: opens the live viewer on the host's display for the
// desktop of the current prefix, starting the desktop if need be. The
// viewer runs on by itself; closing its window leaves the desktop running.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/Command.h"
#include "prefix/Prefix.h"

// Starts the viewer program as a separate process and waits for its one-line report on a pipe. The
// command first makes sure of a display, a running desktop and a prefix, then spawns the viewer
// with the pipe's write end as descriptor 3. The line read back decides the outcome: "already"
// gives the pid and window of a viewer that is open, "ok" gives the new window, and anything else
// is a failure that ends the new process.
extern char** environ;

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;

// How long the viewer may take to open its window.
constexpr int kReadyTimeoutMs = 15000;

const char kNoDisplay[] =
    "no host display (DISPLAY is not set). Look at the desktop with `velmar shot FILE.png` "
    "and drive it with `velmar key COMBO` and `velmar click X Y`";

// Looks beside the running executable: /opt/bin/velmar leads to /opt/bin/velmar-viewer. If the
// link cannot be read, the name is taken relative to the current directory.
fs::path viewerProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::path(".") : self.parent_path()) / "velmar-viewer";
}

// The viewer's one line on its ready descriptor, or empty if it ended or
// did not answer in time.
std::string readyLine(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  for (;;) {
    // The time left is worked out anew each round, so interrupted calls and partial reads cannot
    // stretch the total wait beyond the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    char buf[512];
    long got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // At end of file the text so far is returned even without a newline, while a timeout returns
    // an empty string.
    if (got <= 0) return line;
    line.append(buf, static_cast<std::size_t>(got));
    if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
  }
}

int cmdView(const Args&) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return fail(kNoDisplay);
  if (!startDesktop()) return kNotFound;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  fs::path program = viewerProgram();
  std::string log = (prefix->runDir() / "viewer.log").string();

  // Close-on-exec keeps the pipe's own descriptors out of the viewer; only the copy made as
  // descriptor 3 is meant to reach it.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return fail("cannot make a pipe for the viewer");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The viewer outlives this command: its messages go to the run
  // directory, not to whoever reads this command's output.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added, so descriptor 1 must already be the log when 2
  // is made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  // A session of its own detaches the viewer from this terminal, so a Ctrl-C or hangup there does
  // not reach it.
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  char* argv[] = {path.data(), const_cast<char*>("--ready-fd"), const_cast<char*>("3"), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attrs, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  ::close(ready[1]);
  if (rc != 0) {
    ::close(ready[0]);
    return fail("cannot start " + path + ": " + std::strerror(rc));
  }
  // The parent's write end has to be closed by now: while it was open, a viewer that died would
  // not bring end of file, and the wait would run its full 15 seconds.
  std::string line = readyLine(ready[0]);
  ::close(ready[0]);
  long openPid = 0, openWindow = 0;
  // The process just started is waited for here, since another viewer serves the desktop; the pid
  // printed is that other viewer's.
  if (std::sscanf(line.c_str(), "already %ld %ld", &openPid, &openWindow) == 2) {
    ::waitpid(pid, nullptr, 0);
    return succeed(JsonWriter()
                       .beginObject()
                       .member("pid", static_cast<std::int64_t>(openPid))
                       .member("window", static_cast<std::int64_t>(openWindow))
                       .member("already", true)
                       .endObject());
  }
  // An empty line, from a timeout or an early end, also lands here. The process is told to end and
  // then reaped; only a line with "error " supplies its own reason.
  if (line.rfind("ok ", 0) != 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (line.rfind("error ", 0) == 0) return fail("the viewer cannot start: " + line.substr(6));
    return fail("the viewer did not come up (see " + log + ")");
  }
  JsonWriter j;
  // The window number follows the three characters of "ok ", so "ok 4194307" gives 4194307. The
  // viewer is not waited for, as it runs on after this command.
  j.beginObject()
      .member("pid", static_cast<std::int64_t>(pid))
      .member("window", static_cast<std::int64_t>(std::stoull(line.substr(3))))
      .member("already", false)
      .endObject();
  print(j);
  return kOk;
}

const Register registered{{
    .name = "view",
    .run = cmdView,
    .summary = "Opens the live viewer on the host's display ($DISPLAY) for this prefix, starting the desktop if "
               "need be (it waits up to 15 seconds for the viewer's window); prints the viewer's pid and X "
               "window. One viewer per desktop: with one open already, that one comes to the front "
               "(\"already\": true). Keys and the mouse in it reach the desktop; closing it leaves the desktop "
               "running.",
    .examples = {"velmar view"},
    .startsDesktop = true,
}};

}  // namespace
}  // namespace velmar::cli
