// `velmar up`, `velmar down`, `velmar status`: the desktop's life.
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/Command.h"
#include "client/connection/Connection.h"
#include "common/Json.h"
#include "prefix/Prefix.h"

extern char** environ;

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;
using namespace velmar::protocol;
using velmar::client::Connection;

void printStatus(const StatusReply& st) {
  JsonWriter j;
  auto prefix = prefix::Prefix::open();
  j.beginObject()
      .member("running", true)
      .member("pid", st.serverPid)
      .member("prefix", prefix ? std::string_view(prefix->root().string()) : std::string_view(""))
      .member("locked", st.locked != 0)
      .member("shuttingDown", st.shuttingDown != 0)
      .member("clients", st.clients)
      .member("windows", st.windows);
  j.key("hooks").beginArray();
  for (const auto& h : st.hooks)
    j.beginObject()
        .member("pid", h.pid)
        .member("module", std::string_view(h.modulePath))
        .member("proc", std::string_view(h.procName))
        .endObject();
  j.endArray().endObject();
  print(j);
}

int statusJson(Connection* c) {
  if (!c) {
    print(JsonWriter().beginObject().member("running", false).endObject());
    return kNotFound;
  }
  auto st = c->call(QueryStatus{});
  if (!st) return fail("the desktop did not answer");
  printStatus(*st);
  return kOk;
}

// A desktop that shut down in order removed its lock file; one that was
// killed or crashed left it, with its pid, and nobody holds the lock.
bool endedAbnormally(const prefix::Prefix& prefix) {
  int fd = ::open((prefix.runDir() / "desktop.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  char pid[32] = {};
  bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::pread(fd, pid, sizeof pid - 1, 0) > 0;
  ::close(fd);
  return stale;
}

// The server holds the prefix's lock as long as it lives (an ended server
// may linger as a zombie; its lock does not).
bool desktopHoldsLock(const prefix::Prefix& prefix) {
  int fd = ::open((prefix.runDir() / "desktop.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Whether the desktop server with this pid has ended: it is gone, a zombie,
// or the prefix's lock has passed to the next server.
bool serverEnded(const prefix::Prefix& prefix, std::uint32_t pid) {
  if (!desktopHoldsLock(prefix)) return true;
  std::ifstream lockFile(prefix.runDir() / "desktop.lock");
  std::uint32_t holder = 0;
  if (lockFile >> holder && holder != pid) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Waits until that desktop has ended; false when it still runs.
bool waitForTheEnd(const prefix::Prefix& prefix, std::uint32_t pid, std::chrono::seconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!serverEnded(prefix, pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

constexpr auto kShutdownPatience = std::chrono::seconds(20);

// `up` reached a desktop that is going down (a `down` came first): once it
// has ended, a fresh `up` starts the next one. The process's connection is
// to the old desktop for good, so the fresh one is this program again.
// A program that cancelled the shut-down keeps that desktop up, and then it
// is the one `up` reports.
// How many times this `up` has started itself again; taken out of the
// environment at once, so that the desktop and its programs never see it.
int gUpAttempt = 0;

int upAfterTheEnd(const Args& args, Connection* c) {
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  if (c && !waitForTheEnd(*prefix, c->hello().serverPid, kShutdownPatience)) return statusJson(c);
  if (gUpAttempt >= 5) return fail("the desktop went down each time it was started");
  ::setenv("VELMAR_UP_ATTEMPT", std::to_string(gUpAttempt + 1).c_str(), 1);
  std::vector<std::string> store{"velmar", "up"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::cout.flush();
  ::execv("/proc/self/exe", argv.data());
  return fail("cannot start velmar again: " + std::string(std::strerror(errno)));
}

// Starts a desktop server for the prefix and connects to whichever desktop
// then serves. A server that finds another serving leaves at once; if that
// one goes down the moment after, a new server is started.
Connection* startAndConnect(const prefix::Prefix& prefix) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Connection* c = Connection::getRunning()) return c;
    std::string server = (ownDirectory() / "velmar-desktop").string();
    std::string log = (prefix.runDir() / "desktop.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The desktop outlives this command and its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    char* argv[] = {server.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, server.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      fail("cannot start the desktop server " + server);
      return nullptr;
    }
    for (;;) {
      if (Connection* c = Connection::getRunning()) return c;
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it left: another served, or it failed
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  fail("the desktop server did not come up; see " + (prefix.runDir() / "desktop.log").string());
  return nullptr;
}

int cmdUp(const Args& args) {
  if (const char* attempt = std::getenv("VELMAR_UP_ATTEMPT")) gUpAttempt = std::atoi(attempt);
  ::unsetenv("VELMAR_UP_ATTEMPT");
  bool wasRunning = Connection::getRunning() != nullptr;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  if (!wasRunning && endedAbnormally(*prefix))
    std::cerr << "velmar: the previous desktop ended abnormally (see "
              << (prefix->runDir() / "desktop.log").string() << "); starting a new one\n";
  Connection* c = startAndConnect(*prefix);
  if (!c) return kNotFound;
  // The desktop is up once its shell has put the desktop window in place.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto st = c->call(QueryStatus{});
    if (!st || st->shuttingDown) return upAfterTheEnd(args, c);
    auto list = c->call(QuerySwitchList{256});
    if (!list) return upAfterTheEnd(args, c);
    // What was up is reported, even if a `down` ends it the moment after.
    if (!list->entries.empty()) {
      printStatus(*st);
      return kOk;
    }
    if (std::chrono::steady_clock::now() > deadline) return fail("the desktop's shell did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int cmdStatus(const Args&) { return statusJson(Connection::getRunning()); }

int cmdDown(const Args&) {
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  // A desktop that goes away while we ask it to is down all the same; one
  // that is ending without us is waited for.
  Connection* c = Connection::getRunning();
  if (c) c->call(Shutdown{});
  if (c && !waitForTheEnd(*prefix, c->hello().serverPid, kShutdownPatience))
    return fail("the desktop is still waiting for programs that did not end");
  print(JsonWriter().beginObject().member("running", false).endObject());
  return kOk;
}

const Register registered[] = {
    {{.name = "up",
      .run = cmdUp,
      .summary = "Starts the desktop of this prefix (if it is not running) and waits up to 10 seconds for its "
                 "shell; prints its status. Says so when the previous desktop ended abnormally.",
      .examples = {"velmar up"},
      .startsDesktop = true}},
    {{.name = "down",
      .run = cmdDown,
      .summary = "Shuts the desktop down in order, waiting up to 20 seconds for its programs to end.",
      .examples = {"velmar down"}}},
    {{.name = "status",
      .run = cmdStatus,
      .summary = "Whether the desktop runs: its pid, prefix, lock-up, clients, windows and hooks. "
                 "Exit 1 with {\"running\":false} when it does not run.",
      .examples = {"velmar status"}}},
};

}  // namespace
}  // namespace velmar::cli
