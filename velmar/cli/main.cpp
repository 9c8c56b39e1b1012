// velmar: the one command through which people, scripts and tests drive and
// watch the desktop. Data comes out as JSON; the exit status is 0 for
// success, 1 when a wait timed out or a looked-for thing is not there, and 2
// for bad usage.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/Command.h"
#include "client/Connection.h"
#include "common/Json.h"
#include "keyboard/Keyboard.h"
#include "prefix/Prefix.h"
#include "profile/PrfCommand.h"
#include "velmar.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::protocol;
using velmar::client::Connection;

namespace velmar::cli {

namespace {
struct Registered {
  Command command = nullptr;
  ActsAsPerson actsAsPerson = nullptr;
};
std::map<std::string, Registered>& registry() {
  static std::map<std::string, Registered> table;
  return table;
}
}  // namespace

Register::Register(const char* name, Command command, ActsAsPerson actsAsPerson) {
  registry()[name] = {command, actsAsPerson};
}

int usage(const std::string& message) {
  std::cerr << "velmar: " << message << "\n";
  return kUsage;
}

int fail(const std::string& message) {
  std::cerr << "velmar: " << message << "\n";
  return kNotFound;
}

void print(const JsonWriter& json) { std::cout << json.str() << "\n"; }

Connection* desktopOrStart() {
  Connection* c = Connection::get();
  if (!c) std::cerr << "velmar: cannot reach or start the desktop\n";
  return c;
}

bool parseHandle(const std::string& text, std::uint32_t& out) {
  try {
    std::size_t used = 0;
    unsigned long v = std::stoul(text, &used, 0);
    if (used != text.size() || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

bool parseNumber(const std::string& text, double& out) {
  try {
    std::size_t used = 0;
    out = std::stod(text, &used);
    return used == text.size() && out >= 0;
  } catch (...) {
    return false;
  }
}

}  // namespace velmar::cli

using namespace velmar::cli;

namespace {

// Asked of a running desktop only: a command that finds none goes on and
// says so itself.
bool desktopIsLocked() {
  Connection* c = Connection::getRunning();
  if (!c) return false;
  auto st = c->call(QueryStatus{});
  return st && st->locked;
}

void writeWindow(JsonWriter& j, const WindowInfo& w) {
  j.beginObject()
      .member("hwnd", w.hwnd)
      .member("title", std::string_view(w.text))
      .member("pid", w.pid)
      .member("class", std::string_view(w.className))
      .member("id", w.id)
      .member("visible", (w.style & WS_VISIBLE) != 0)
      .member("minimized", (w.style & WS_MINIMIZED) != 0)
      .member("maximized", (w.style & WS_MAXIMIZED) != 0)
      .member("active", w.active != 0)
      .member("focus", w.focus != 0)
      .member("z", w.z)
      .member("x", w.x)
      .member("y", w.y)
      .member("cx", w.cx)
      .member("cy", w.cy)
      .endObject();
}

std::vector<WindowInfo> topLevelWindows(Connection& c) {
  auto rep = c.call(ListWindows{HWND_DESKTOP});
  return rep ? rep->windows : std::vector<WindowInfo>{};
}

// ---- desktop life ----------------------------------------------------------------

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

fs::path ownDirectory();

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
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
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

// ---- programs ----------------------------------------------------------------------

fs::path ownDirectory() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// A program given by host path, Velmar path or bare name on the search path.
std::optional<fs::path> resolveProgram(const std::string& name, const prefix::Prefix& prefix) {
  std::error_code ec;
  if (name.find('/') != std::string::npos && fs::exists(name, ec)) return fs::absolute(name);
  if (name.find(':') != std::string::npos || name.find('\\') != std::string::npos) {
    auto host = prefix.hostPath(name);
    if (host && fs::exists(*host, ec)) return *host;
    return std::nullopt;
  }
  auto matchIn = [&](const fs::path& dir) -> std::optional<fs::path> {
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      std::string f = e.path().filename().string();
      if (f.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < f.size() && same; ++i) same = std::toupper(f[i]) == std::toupper(name[i]);
      if (same && fs::is_regular_file(e.path(), ec)) return e.path();
    }
    return std::nullopt;
  };
  for (const std::string& dir : prefix.settings().searchPath) {
    auto host = prefix.hostPath(dir);
    if (host)
      if (auto found = matchIn(*host)) return found;
  }
  return matchIn(ownDirectory());
}

int cmdRun(const Args& argsIn) {
  Args args = argsIn;
  bool wait = false;
  if (!args.empty() && args[0] == "--wait") {
    wait = true;
    args.erase(args.begin());
  }
  if (args.empty()) return usage("usage: velmar run [--wait] PROGRAM [ARGS...]");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  auto program = resolveProgram(args[0], *prefix);
  if (!program) return fail("no such program: " + args[0]);
  fs::path logs = prefix->runDir() / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  std::string log = (logs / (program->filename().string() + ".log")).string();

  std::vector<std::string> argvStore;
  argvStore.push_back(program->string());
  argvStore.insert(argvStore.end(), args.begin() + 1, args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A started program belongs to the desktop, not to this command's terminal.
  if (!wait) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("cannot start " + program->string());
  std::cout << pid << std::endl;
  if (!wait) return kOk;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// ---- looking at the desktop -----------------------------------------------------------

// The top-level windows, or with a handle the windows inside that one: a
// frame's controls and client.
int cmdWindows(const Args& args) {
  std::uint32_t parent = HWND_DESKTOP;
  if (args.size() > 1 || (args.size() == 1 && !parseHandle(args[0], parent)))
    return usage("usage: velmar windows [HWND]");
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  auto rep = c->call(ListWindows{parent});
  if (!rep) return fail("the desktop did not answer");
  if (parent != HWND_DESKTOP) {
    auto info = c->call(QueryWindowInfo{parent});
    if (!info || info->rc) return fail("no window " + args[0]);
  }
  JsonWriter j;
  j.beginArray();
  for (const auto& w : rep->windows) writeWindow(j, w);
  j.endArray();
  print(j);
  return kOk;
}

int cmdSwitchList(const Args&) {
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  auto rep = c->call(QuerySwitchList{0xFFFFFFFFu});
  if (!rep) return fail("the desktop did not answer");
  JsonWriter j;
  j.beginArray();
  for (const auto& e : rep->entries)
    j.beginObject()
        .member("hswitch", e.hswitch)
        .member("hwnd", e.data.hwnd)
        .member("title", std::string_view(e.data.title))
        .member("visible", e.data.visibility)
        .member("jump", e.data.jump)
        .member("pid", e.data.pid)
        .endObject();
  j.endArray();
  print(j);
  return kOk;
}

int cmdReceived(const Args& args) {
  std::uint32_t hwnd = 0;
  if (args.size() != 1 || !parseHandle(args[0], hwnd)) return usage("usage: velmar received HWND");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  std::ifstream in(prefix->runDir() / "received" / std::to_string(hwnd));
  if (!in) return fail("no keys recorded for window " + args[0]);
  JsonWriter j;
  j.beginArray();
  std::uint64_t mp1 = 0, mp2 = 0;
  while (in >> mp1 >> mp2)
    j.beginObject()
        .member("mp1", static_cast<std::int64_t>(mp1))
        .member("mp2", static_cast<std::int64_t>(mp2))
        .endObject();
  j.endArray();
  print(j);
  return kOk;
}

// ---- acting on the desktop -------------------------------------------------------------

int cmdKey(const Args& argsIn) {
  Args combos;
  int hold = 0;
  for (std::size_t i = 0; i < argsIn.size(); ++i) {
    if (argsIn[i] == "--hold") {
      double n = 0;
      if (i + 1 >= argsIn.size() || !parseNumber(argsIn[i + 1], n) || n != static_cast<int>(n))
        return usage("--hold needs a whole number");
      hold = static_cast<int>(n);
      ++i;
      continue;
    }
    combos.push_back(argsIn[i]);
  }
  if (combos.empty()) return usage("usage: velmar key COMBO... [--hold N]");
  auto events = keyboard::parseCombos(combos, hold);
  if (!events) return usage(events.error().message);
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  InjectInput req;
  for (const auto& e : *events)
    req.events.push_back(InputRecord{kKeyboard, e.key, static_cast<std::uint32_t>(e.action)});
  auto rep = c->call(req);
  if (!rep) return fail("the desktop did not answer");
  return kOk;
}

int cmdActivate(const Args& args) {
  std::uint32_t hwnd = 0;
  if (args.size() != 1 || !parseHandle(args[0], hwnd)) return usage("usage: velmar activate HWND");
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  auto rep = c->call(SetActive{hwnd});
  if (!rep || rep->rc) return fail("no such window: " + args[0]);
  return kOk;
}

// ---- waiting ---------------------------------------------------------------------------

using Condition = std::function<bool(Connection&)>;

std::optional<WindowInfo> windowTitled(Connection& c, const std::string& title) {
  for (const auto& w : topLevelWindows(c))
    if (w.text == title) return w;
  return std::nullopt;
}

// "window titled T is active|exists|gone|minimized|maximized|visible|hidden|restored",
// "desktop is locked|unlocked".
std::optional<Condition> parseCondition(const std::string& expr, std::string& error) {
  const std::string lead = "window titled ";
  if (expr == "desktop is locked" || expr == "desktop is unlocked") {
    bool want = expr == "desktop is locked";
    return Condition([want](Connection& c) {
      auto st = c.call(QueryStatus{});
      return st && (st->locked != 0) == want;
    });
  }
  if (expr.rfind(lead, 0) != 0) {
    error = "unknown condition: " + expr;
    return std::nullopt;
  }
  std::string rest = expr.substr(lead.size());
  static const std::vector<std::pair<std::string, std::function<bool(const std::optional<WindowInfo>&)>>> tests = {
      {" is active", [](const auto& w) { return w && w->active; }},
      {" exists", [](const auto& w) { return w.has_value(); }},
      {" is gone", [](const auto& w) { return !w.has_value(); }},
      {" is minimized", [](const auto& w) { return w && (w->style & WS_MINIMIZED); }},
      {" is maximized", [](const auto& w) { return w && (w->style & WS_MAXIMIZED); }},
      {" is restored", [](const auto& w) { return w && !(w->style & (WS_MINIMIZED | WS_MAXIMIZED)); }},
      {" is visible", [](const auto& w) { return w && (w->style & WS_VISIBLE); }},
      {" is hidden", [](const auto& w) { return w && !(w->style & WS_VISIBLE); }},
  };
  for (const auto& [suffix, test] : tests) {
    if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string title = rest.substr(0, rest.size() - suffix.size());
    auto check = test;
    return Condition([title, check](Connection& c) { return check(windowTitled(c, title)); });
  }
  error = "unknown condition: " + expr;
  return std::nullopt;
}

int cmdWait(const Args& args) {
  std::string expr;
  double timeout = 10;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--timeout") {
      if (i + 1 >= args.size() || !parseNumber(args[i + 1], timeout)) return usage("--timeout needs seconds");
      ++i;
      continue;
    }
    expr += (expr.empty() ? "" : " ") + args[i];
  }
  if (expr.empty()) return usage("usage: velmar wait EXPR [--timeout S]");
  std::string error;
  auto cond = parseCondition(expr, error);
  if (!cond) return usage(error);
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (!(*cond)(*c)) {
    if (std::chrono::steady_clock::now() > deadline) return fail("timed out waiting for: " + expr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return kOk;
}

int cmdPrf(const Args& args) { return profile::runPrfCommand(args, std::cout, std::cerr); }

const Register registered[] = {
    {"up", cmdUp},           {"down", cmdDown},         {"status", cmdStatus},
    {"run", cmdRun},
    {"windows", cmdWindows}, {"switchlist", cmdSwitchList}, {"received", cmdReceived},
    {"key", cmdKey, always}, {"activate", cmdActivate, always}, {"wait", cmdWait},
    {"prf", cmdPrf},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::string names;
    for (const auto& [name, entry] : registry()) names += " " + name;
    return usage("usage: velmar COMMAND [ARGS...]; commands:" + names);
  }
  auto it = registry().find(argv[1]);
  if (it == registry().end()) return usage(std::string("unknown command: ") + argv[1]);
  Args args(argv + 2, argv + argc);
  const Registered& command = it->second;
  if (command.actsAsPerson && command.actsAsPerson(args) && desktopIsLocked()) std::_Exit(fail("the desktop is locked"));
  std::cout.flush();
  int rc = command.command(args);
  std::cout.flush();
  // The connection's reader thread must not outlive the output.
  std::_Exit(rc);
}
