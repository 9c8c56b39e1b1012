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
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/Command.h"
#include "cli/ProgramsOnTheirOwn.h"
#include "prefix/Prefix.h"
#include "velmar/win.h"

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the bridge may take to stop.
constexpr auto kStopTimeout = std::chrono::seconds(10);

// The running bridge as its lock file says: it holds the lock as long as it
// lives, with "PID DISPLAY" in it.
struct Running {
  // 0 stands for no pid read. runningBridge() hands out only pids above 0, since stop() passes the
  // value to kill().
  long pid = 0;
  std::string display;
};
// Tells whether a bridge lives by trying its lock, not by trusting the file's text: a bridge that
// died leaves its pid in the file, but the system drops its lock. Empty when the file is missing,
// the lock is free or the text does not parse. stop() calls this again and again to see the bridge
// go.
std::optional<Running> runningBridge(const prefix::Prefix& prefix) {
  int fd = ::open((prefix.runDir() / "bridge.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A shared lock is refused only by an exclusive one, so two callers probing at once do not take
  // each other for the bridge. If the lock is granted nobody holds it, and the close below gives
  // it back.
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  char buf[256] = {};
  // One byte less than the buffer is read, so the zeroed last byte still ends the string for
  // sscanf.
  long n = held ? ::pread(fd, buf, sizeof buf - 1, 0) : 0;
  ::close(fd);
  if (!held || n <= 0) return std::nullopt;
  Running r;
  char display[200] = {};
  // Both fields must be there: "812 :0" gives pid 812 and display ":0". To kill() a pid of 0 or
  // below means a whole process group, so such a value is refused here.
  if (std::sscanf(buf, "%ld %199s", &r.pid, display) != 2 || r.pid <= 0) return std::nullopt;
  r.display = display;
  return r;
}

int startX11() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return fail("no host display (DISPLAY is not set): the bridge joins the X desktop it names");
  // startDesktop() has already printed the reason, so only the exit code is left to return.
  if (!startDesktop()) return kNotFound;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  std::string log = (prefix->runDir() / "bridge.log").string();
  auto started = startOnItsOwn(programBeside("velmar-bridge"), {"x11"}, log);
  if (!started) return fail(started.error().message);
  const std::string& line = started->line;
  const pid_t pid = started->pid;
  long openPid = 0;
  char openDisplay[200] = {};
  // The first line the started program wrote decides the outcome. "already 812 :0" means another
  // bridge holds this desktop: its pid and display are reported, not those of the process just
  // started.
  if (std::sscanf(line.c_str(), "already %ld %199s", &openPid, openDisplay) == 2) {
    ::waitpid(pid, nullptr, 0);
    return succeed(JsonWriter()
                       .beginObject()
                       .member("pid", static_cast<std::int64_t>(openPid))
                       .member("display", std::string_view(openDisplay))
                       .member("already", true)
                       .endObject());
  }
  // Only a line that begins with "ok " is success; "ok :0" gives the display ":0" by dropping
  // three characters. Any other line goes to notUp() with the log's path.
  if (line.rfind("ok ", 0) != 0) return notUp(*started, log, "bridge");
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
  // No bridge is an answer and not an error: the JSON still goes to standard output, but the exit
  // code is 1 so a script can test it.
  if (!running) {
    print(JsonWriter().beginObject().member("running", false).endObject());
    return kNotFound;
  }
  // Stays 0 when no desktop answers or the listing fails; the bridge is then still reported as
  // running.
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
  // SIGTERM only asks the bridge to end, so success here proves nothing yet; the loop below waits
  // until its lock is free.
  if (::kill(static_cast<pid_t>(running->pid), SIGTERM) != 0) return fail("cannot stop the bridge: " + std::string(std::strerror(errno)));
  auto deadline = Clock::now() + kStopTimeout;
  while (runningBridge(*prefix)) {
    // The seconds are written out in the message, so it must change together with kStopTimeout.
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

// The object exists for its constructor, which adds the entry to the table before main runs.
// minArgs of 1 is what lets cmdBridge() read args[0] without a test.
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
