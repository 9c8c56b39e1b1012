// `velmar bridge`: the host's own X desktop as part of the desktop of the
// current prefix. `x11` starts the bridge (velmar-bridge) on $DISPLAY,
// starting the desktop if need be; `status` tells whether it runs; `stop`
// ends it in order. The bridge runs on by itself, one per desktop.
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
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/Command.h"
#include "prefix/Prefix.h"
#include "velmar/win.h"

extern char** environ;

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the bridge may take to put up its stand-ins, and to stop.
constexpr auto kReadyTimeout = std::chrono::seconds(15);
constexpr auto kStopTimeout = std::chrono::seconds(10);

fs::path bridgeProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::path(".") : self.parent_path()) / "velmar-bridge";
}

// The running bridge as its lock file says: it holds the lock as long as it
// lives, with "PID DISPLAY" in it.
struct Running {
  long pid = 0;
  std::string display;
};
std::optional<Running> runningBridge(const prefix::Prefix& prefix) {
  int fd = ::open((prefix.runDir() / "bridge.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  char buf[256] = {};
  long n = held ? ::pread(fd, buf, sizeof buf - 1, 0) : 0;
  ::close(fd);
  if (!held || n <= 0) return std::nullopt;
  Running r;
  char display[200] = {};
  if (std::sscanf(buf, "%ld %199s", &r.pid, display) != 2 || r.pid <= 0) return std::nullopt;
  r.display = display;
  return r;
}

// The bridge's one line on its ready descriptor, or empty if it ended or
// did not answer in time.
std::string readyLine(int fd) {
  std::string line;
  auto deadline = Clock::now() + kReadyTimeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    char buf[512];
    long got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return line;
    line.append(buf, static_cast<std::size_t>(got));
    if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
  }
}

int startX11() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return fail("no host display (DISPLAY is not set): the bridge joins the X desktop it names");
  if (!startDesktop()) return kNotFound;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  std::string log = (prefix->runDir() / "bridge.log").string();
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return fail("cannot make a pipe for the bridge");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The bridge outlives this command: its messages go to the run directory.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSID);
  std::string path = bridgeProgram().string();
  char* argv[] = {path.data(), const_cast<char*>("x11"), const_cast<char*>("--ready-fd"), const_cast<char*>("3"),
                  nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attrs, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  ::close(ready[1]);
  if (rc != 0) {
    ::close(ready[0]);
    return fail("cannot start " + path + ": " + std::strerror(rc));
  }
  std::string line = readyLine(ready[0]);
  ::close(ready[0]);
  long openPid = 0;
  char openDisplay[200] = {};
  if (std::sscanf(line.c_str(), "already %ld %199s", &openPid, openDisplay) == 2) {
    ::waitpid(pid, nullptr, 0);
    return succeed(JsonWriter()
                       .beginObject()
                       .member("pid", static_cast<std::int64_t>(openPid))
                       .member("display", std::string_view(openDisplay))
                       .member("already", true)
                       .endObject());
  }
  if (line.rfind("ok ", 0) != 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (line.rfind("error ", 0) == 0) return fail("the bridge cannot start: " + line.substr(6));
    return fail("the bridge did not come up (see " + log + ")");
  }
  return succeed(JsonWriter()
                     .beginObject()
                     .member("pid", static_cast<std::int64_t>(pid))
                     .member("display", std::string_view(line).substr(3))
                     .member("already", false)
                     .endObject());
}

int status() {
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  auto running = runningBridge(*prefix);
  if (!running) {
    print(JsonWriter().beginObject().member("running", false).endObject());
    return kNotFound;
  }
  std::int64_t stands = 0;
  if (client::Connection* c = client::Connection::getRunning()) {
    if (auto rep = c->call(protocol::ListWindows{HWND_DESKTOP}))
      for (const auto& w : rep->windows) stands += (w.frameFlags & protocol::kHostWindowFlag) != 0;
  }
  return succeed(JsonWriter()
                     .beginObject()
                     .member("running", true)
                     .member("pid", static_cast<std::int64_t>(running->pid))
                     .member("display", std::string_view(running->display))
                     .member("hostWindows", stands)
                     .endObject());
}

int stop() {
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  auto running = runningBridge(*prefix);
  if (!running) return fail("no bridge runs on this desktop");
  if (::kill(static_cast<pid_t>(running->pid), SIGTERM) != 0) return fail("cannot stop the bridge: " + std::string(std::strerror(errno)));
  auto deadline = Clock::now() + kStopTimeout;
  while (runningBridge(*prefix)) {
    if (Clock::now() > deadline) return fail("the bridge did not stop within 10 seconds");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return succeed(JsonWriter()
                     .beginObject()
                     .member("stopped", true)
                     .member("pid", static_cast<std::int64_t>(running->pid))
                     .endObject());
}

int cmdBridge(const Args& args) {
  if (args[0] == "x11") return startX11();
  if (args[0] == "status") return status();
  if (args[0] == "stop") return stop();
  return usage("unknown bridge command \"" + args[0] + "\" (x11, status or stop)");
}

const Register registered{{
    .name = "bridge",
    .run = cmdBridge,
    .usage = "x11 | status | stop",
    .summary = "x11: joins the host's own X desktop ($DISPLAY, with an EWMH window manager) to this prefix's "
               "desktop, starting the desktop if need be: each host window gets a stand-in window here, with its "
               "title, state and switch entry (\"host\": true in velmar windows), and the keys the hot keys are "
               "bound to are grabbed on the host; prints the bridge's pid and display (\"already\": true when one "
               "runs). status: whether a bridge runs, and how many host windows it stands in for. stop: ends it; "
               "its stand-ins and grabs go with it.",
    .examples = {"velmar bridge x11", "velmar bridge status", "velmar bridge stop"},
    .minArgs = 1,
    .maxArgs = 1,
    .startsDesktop = true,
}};

}  // namespace
}  // namespace velmar::cli
