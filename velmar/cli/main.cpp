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
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/Command.h"
#include "cli/Names.h"
#include "client/Connection.h"
#include "common/Json.h"
#include "keyboard/Keyboard.h"
#include "prefix/Prefix.h"
#include "prefix/ProgramSearch.h"
#include "prefix/Resolver.h"
#include "profile/PrfCommand.h"
#include "velmar.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::protocol;
using velmar::client::Connection;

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

// With a control's own record, the window also says what the control holds.
void writeWindow(JsonWriter& j, const WindowInfo& w, const ControlInfo* control = nullptr) {
  j.beginObject()
      .member("hwnd", w.hwnd)
      .member("title", std::string_view(w.text))
      .member("pid", w.pid)
      .member("class", std::string_view(w.className))
      .member("id", w.id)
      .member("visible", (w.style & WS_VISIBLE) != 0)
      .member("minimized", (w.style & WS_MINIMIZED) != 0)
      .member("maximized", (w.style & WS_MAXIMIZED) != 0)
      .member("host", (w.frameFlags & kHostWindowFlag) != 0)
      .member("active", w.active != 0)
      .member("focus", w.focus != 0)
      .member("z", w.z)
      .member("x", w.x)
      .member("y", w.y)
      .member("cx", w.cx)
      .member("cy", w.cy);
  if (control && control->isControl) {
    j.key("control").beginObject()
        .member("class", std::string_view(control->cls))
        .member("kind", std::string_view(control->kind))
        .member("text", std::string_view(control->text))
        .member("enabled", control->enabled != 0)
        .member("default", control->isDefault != 0)
        .member("checked", control->checked != 0)
        .member("hilited", control->hilited != 0)
        .member("selection", control->selection)
        .member("items", static_cast<std::int64_t>(control->items.size()))
        .endObject();
  }
  j.endObject();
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

// ---- programs ----------------------------------------------------------------------

fs::path ownDirectory() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

struct ProgramToRun {
  fs::path host;
  std::string velmar;  // its Velmar name, when it lies on a drive
};

// A program given by host path, or as any start finds one
// (prefix/ProgramSearch.h): a Velmar path, or a bare name in the folder it
// starts in, along the search path, then among the system's programs.
// Velmar names go through the prefix's resolver, so a link planted in a
// drive cannot have a host program started under a Velmar name.
velmar::Result<ProgramToRun> resolveProgram(const std::string& name, const std::string& startFolder,
                                            const prefix::Prefix& prefix) {
  std::error_code ec;
  if (name.find('/') != std::string::npos && fs::exists(name, ec)) return ProgramToRun{fs::absolute(name), {}};
  const char boot = prefix.settings().bootDrive;
  prefix::ProgramSearch found = prefix::findProgram(
      name, startFolder, prefix.settings().searchPath, ownDirectory(),
      [&](std::string_view velmarPath) { return prefix::resolvePath(prefix, velmarPath, startFolder, boot); });
  if (found) {
    const bool onDrive = found.program->velmar.find(':') != std::string::npos;
    return ProgramToRun{found.program->host, onDrive ? found.program->velmar : std::string()};
  }
  if (found.miss == prefix::ProgramSearch::Miss::Refused) return velmar::Error{found.message};
  return velmar::Error{"no such program: " + name};
}

int cmdRun(const Args& argsIn) {
  Args args = argsIn;
  bool wait = false, passExitCode = false;
  std::string cwd;
  while (!args.empty() && (args[0] == "--wait" || args[0] == "--exit-code" || args[0] == "--cwd")) {
    if (args[0] != "--cwd") {
      wait = true;
      passExitCode = passExitCode || args[0] == "--exit-code";
      args.erase(args.begin());
      continue;
    }
    if (args.size() < 2) return usage("--cwd needs a Velmar folder");
    cwd = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage("missing PROGRAM");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  // The program is looked for first in the folder it starts in: the one
  // given, or the boot drive's root, where a program started without one
  // begins.
  std::string startFolder{prefix->settings().bootDrive, ':', '\\'};
  prefix::Resolution folder;
  if (!cwd.empty()) {
    folder = prefix::resolvePath(*prefix, cwd, {}, prefix->settings().bootDrive);
    if (!folder) return fail(folder.message);
    if (!folder.path.exists || !folder.path.isDirectory) return fail("no folder " + cwd);
    startFolder = folder.path.velmar();
  }
  auto resolved = resolveProgram(args[0], startFolder, *prefix);
  if (!resolved) return fail(resolved.error().message);
  const fs::path* program = &resolved->host;
  // The program would start the desktop itself; starting it here first
  // means a program that fails early has not left a desktop half made.
  if (!startDesktop()) return kNotFound;
  // The program starts in a Velmar folder: its current drive and folder,
  // and the host folder under it for what it opens by host name.
  std::string hostCwd;
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    if (entry.rfind("VELMAR_CURDIRS=", 0) == 0 || entry.rfind("VELMAR_PROGRAM", 0) == 0 ||
        entry.rfind("VELMAR_CMDLINE=", 0) == 0)
      continue;
    envStore.emplace_back(entry);
  }
  if (!cwd.empty()) {
    hostCwd = folder.path.host().string();
    envStore.push_back("VELMAR_CURDIRS=" + folder.path.velmar());
  }
  if (!resolved->velmar.empty()) {
    envStore.push_back("VELMAR_PROGRAM=" + resolved->velmar);
    envStore.push_back("VELMAR_PROGRAM_HOST=" + resolved->host.string());
    std::string line;
    for (std::size_t i = 1; i < args.size(); ++i) line += (i > 1 ? " " : "") + args[i];
    envStore.push_back("VELMAR_CMDLINE=" + line);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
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
  if (!hostCwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, hostCwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A started program belongs to the desktop, not to this command's terminal.
  if (!wait) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("cannot start " + program->string());
  if (!wait) return succeed(JsonWriter().beginObject().member("pid", static_cast<std::int64_t>(pid)).endObject());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  JsonWriter j;
  j.beginObject().member("pid", static_cast<std::int64_t>(pid));
  int code = 0;
  if (WIFEXITED(status)) {
    code = WEXITSTATUS(status);
    j.member("exitCode", code);
  } else {
    code = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    j.key("exitCode").null();
    j.member("signal", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  print(j.endObject());
  return passExitCode ? code : kOk;
}

// ---- looking at the desktop -----------------------------------------------------------

// The top-level windows, or with a handle the windows inside that one: a
// frame's controls and client.
int cmdWindows(const Args& args) {
  std::uint32_t parent = HWND_DESKTOP;
  if (args.size() == 1)
    if (int rc = findWindow(args[0], parent)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto rep = c->call(ListWindows{parent});
  if (!rep) return fail("the desktop did not answer");
  if (parent != HWND_DESKTOP) {
    auto info = c->call(QueryWindowInfo{parent});
    if (!info || info->rc) return noWindow(args[0]);
  }
  JsonWriter j;
  j.beginArray();
  for (const auto& w : rep->windows) {
    // The windows inside a window carry their controls' state, read from them.
    // Only the standard controls are asked: a program's own windows need
    // not answer, and a busy program would hold the listing up.
    static const std::set<std::string> kControlClasses = {"#2", "#3", "#5", "#6", "#7", "#8", "#10"};
    std::optional<ControlInfo> control;
    if (parent != HWND_DESKTOP && kControlClasses.count(w.className)) control = describeControl(*c, w.hwnd);
    writeWindow(j, w, control ? &*control : nullptr);
  }
  j.endArray();
  print(j);
  return kOk;
}

int cmdSwitchList(const Args&) {
  Connection* c = desktop();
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

void writeReadable(JsonWriter& j, std::uint32_t mp1, std::uint32_t mp2) {
  keyboard::CharDescription d = keyboard::describe({mp1, mp2});
  j.member("key", std::string_view(d.key))
      .member("combo", std::string_view(d.combo))
      .member("action", d.up ? "up" : d.repeat ? "repeat" : "down")
      .member("repeatCount", static_cast<int>(d.repeatCount))
      .member("scan", static_cast<int>(d.scan));
  if (d.character.empty())
    j.key("character").null();
  else
    j.member("character", std::string_view(d.character));
  j.member("virtualKey", static_cast<int>(d.virtualKey)).key("flags").beginArray();
  for (std::string_view f : d.flags) j.value(f);
  j.endArray();
}

int cmdReceived(const Args& args) {
  std::uint32_t hwnd = 0;
  bool readable = false;
  std::string handle;
  for (const std::string& a : args) {
    if (a == "--readable") readable = true;
    else handle = a;
  }
  if (int rc = findWindow(handle, hwnd)) return rc;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  std::ifstream in(prefix->runDir() / "received" / std::to_string(hwnd));
  if (!in) return fail("no keys recorded for window " + handle);
  JsonWriter j;
  j.beginArray();
  std::uint64_t mp1 = 0, mp2 = 0;
  while (in >> mp1 >> mp2) {
    j.beginObject().member("mp1", static_cast<std::int64_t>(mp1)).member("mp2", static_cast<std::int64_t>(mp2));
    if (readable) writeReadable(j, static_cast<std::uint32_t>(mp1), static_cast<std::uint32_t>(mp2));
    j.endObject();
  }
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
      if (i + 1 >= argsIn.size() || !parseNumber(argsIn[i + 1], n) || n > 10000 || n != static_cast<int>(n))
        return usage("--hold needs a whole number");
      hold = static_cast<int>(n);
      ++i;
      continue;
    }
    combos.push_back(argsIn[i]);
  }
  auto events = keyboard::parseCombos(combos, hold);
  if (!events) return usage(events.error().message);
  Connection* c = desktop();
  if (!c) return kNotFound;
  InjectInput req;
  for (const auto& e : *events)
    req.events.push_back(InputRecord{kKeyboard, e.key, static_cast<std::uint32_t>(e.action)});
  auto rep = c->call(req);
  if (!rep) return fail("the desktop did not answer");
  JsonWriter j;
  j.beginObject().key("keys").beginArray();
  for (const auto& combo : combos) j.value(combo);
  j.endArray().member("events", static_cast<std::int64_t>(events->size())).endObject();
  return succeed(j);
}

int cmdActivate(const Args& args) {
  std::uint32_t hwnd = 0;
  if (int rc = findWindow(args[0], hwnd)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto rep = c->call(SetActive{hwnd});
  if (!rep) return fail("the desktop did not answer");
  if (rep->rc) return noWindow(args[0]);
  return succeed(JsonWriter().beginObject().member("hwnd", hwnd).member("active", true).endObject());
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
      // A day at most: a deadline further out overflows the clock's arithmetic.
      if (i + 1 >= args.size() || !parseNumber(args[i + 1], timeout) || timeout > 86400)
        return usage("--timeout needs seconds (at most 86400)");
      ++i;
      continue;
    }
    expr += (expr.empty() ? "" : " ") + args[i];
  }
  if (expr.empty()) return usage("missing EXPR");
  std::string error;
  auto cond = parseCondition(expr, error);
  if (!cond) return usage(error);
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::duration<double>(timeout);
  while (!(*cond)(*c)) {
    if (std::chrono::steady_clock::now() > deadline) return fail("timed out waiting for: " + expr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return succeed(JsonWriter()
                     .beginObject()
                     .member("condition", std::string_view(expr))
                     .member("waitedMs", static_cast<std::int64_t>(waited.count()))
                     .endObject());
}

int cmdPrf(const Args& args) { return profile::runPrfCommand(args, std::cout, std::cerr); }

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
    {{.name = "run",
      .run = cmdRun,
      .usage = "[--wait | --exit-code] [--cwd FOLDER] PROGRAM [ARGS...]",
      .summary = "Starts a program by host path, Velmar path or bare name, starting the desktop if need be; "
                 "prints {\"pid\":N}. A bare name is looked for as a program's DosExecPgm looks: in the folder "
                 "it starts in, along search_path, then among the system's programs. With --wait it waits for the program to end and "
                 "adds its \"exitCode\" (exit 0 whatever the program returned); with --exit-code it also ends "
                 "with the program's exit code. With --cwd the program starts in that Velmar folder as its "
                 "current drive and folder. Output goes to run/logs/PROGRAM.log.",
      .examples = {"velmar run SAMPLE.EXE --title 'Mail - Inbox'", "velmar run C:\\VELMAR\\APPS\\ZORVANK.EXE",
                   "velmar run --wait PROBE.EXE", "velmar run --cwd A:\\ A:\\INSTALL.EXE"},
      .minArgs = 1,
      .maxArgs = kAnyNumber,
      .options = {{"--wait", false}, {"--exit-code", false}, {"--cwd", true}},
      .restIsVerbatim = true,
      .startsDesktop = true}},
    {{.name = "windows",
      .run = cmdWindows,
      .usage = "[WINDOW]",
      .summary = "The top-level windows, top of the z-order first; with WINDOW, the windows inside it (a frame's "
                 "controls and client, by id). WINDOW is a handle (0x80000004 or decimal), a title (or a part of one that fits one window alone) or a dialog's template id. "
                 "\"host\": true marks the stand-in of a window of the host's own desktop (see velmar bridge), "
                 "which the screen does not draw.",
      .examples = {"velmar windows", "velmar windows 0x80000004", "velmar windows 'Mail - Inbox'"},
      .maxArgs = 1}},
    {{.name = "switchlist",
      .run = cmdSwitchList,
      .summary = "The switch list (the window list) in order.",
      .examples = {"velmar switchlist"}}},
    {{.name = "received",
      .run = cmdReceived,
      .usage = "WINDOW [--readable]",
      .summary = "The WM_CHAR messages a SAMPLE.EXE window received: mp1 and mp2, and with --readable the key "
                 "name, down or up, repeat count, scan code, character and flags by name.",
      .examples = {"velmar received 0x80000004", "velmar received 0x80000004 --readable"},
      .minArgs = 1,
      .maxArgs = 1,
      .options = {{"--readable", false}}}},
    {{.name = "key",
      .run = cmdKey,
      .usage = "COMBO... [--hold N]",
      .summary = "Types keys on the focus window as the keyboard would (down, N auto-repeats, up); returns when "
                 "they have been taken. Key names: velmar keys.",
      .examples = {"velmar key ctrl-f5", "velmar key shift-ctrl-0", "velmar key h e l l o enter",
                   "velmar key right-ctrl --hold 3", "velmar key alt-prtsc-enh"},
      .minArgs = 1,
      .maxArgs = kAnyNumber,
      .options = {{"--hold", true}},
      .actsAsPerson = true}},
    {{.name = "activate",
      .run = cmdActivate,
      .usage = "WINDOW",
      .summary = "Makes a window active, as choosing it in the window list would. WINDOW is a handle (0x80000004 or decimal), a title (or a part of one that fits one window alone) or a dialog's template id.",
      .examples = {"velmar activate 0x80000004", "velmar activate 'Mail - Inbox'"},
      .minArgs = 1,
      .maxArgs = 1,
      .actsAsPerson = true}},
    {{.name = "wait",
      .run = cmdWait,
      .usage = "EXPR [--timeout S]",
      .summary = "Waits until a condition holds (default timeout 10 seconds): window titled T is active, exists, "
                 "is gone, is minimized, is maximized, is restored, is visible, is hidden; desktop is locked, "
                 "desktop is unlocked. Exit 1 when the time runs out.",
      .examples = {"velmar wait window titled 'Mail - Inbox' is active",
                   "velmar wait window titled Zorvank/2 exists --timeout 30", "velmar wait desktop is locked"},
      .minArgs = 1,
      .maxArgs = kAnyNumber,
      .options = {{"--timeout", true}}}},
    {{.name = "prf",
      .run = cmdPrf,
      .usage = "PROFILE [APP [KEY]] [--set TEXT | --hex HEX | --int N | --delete]",
      .summary = "Reads a profile (its applications, an application's keys, or one record), or writes or "
                 "removes a record. PROFILE is user, system or a Velmar path on one of the machine's drives; "
                 "anything else is refused.",
      .examples = {"velmar prf C:\\VELMAR\\ZORVANK.INI HotKey", "velmar prf C:\\VELMAR\\ZORVANK.INI HotKey skipflag",
                   "velmar prf user ZORVANK DIR --set C:\\ZORVANK"},
      .minArgs = 1,
      .maxArgs = 3,
      .options = {{"--set", true}, {"--hex", true}, {"--int", true}, {"--delete", false}}}},
};

// The commands with their usage: asked for (`velmar --help`) on standard
// output, or after no command at all on standard error, as bad usage.
int listCommands(std::ostream& out, int rc) {
  out << "usage: velmar COMMAND [ARGS...]; velmar help COMMAND (or velmar COMMAND --help) for examples\n\n";
  for (const CommandEntry& cmd : commands())
    out << "  velmar " << cmd.name << (*cmd.usage ? " " : "") << cmd.usage << "\n";
  return rc;
}

bool asksForHelp(const CommandEntry& cmd, const Args& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
    if (a == "--" || (cmd.restIsVerbatim && a.rfind("--", 0) != 0)) return false;
  }
  return false;
}

int runCommand(const std::string& name, const Args& args) {
  const CommandEntry* cmd = findCommand(name);
  if (!cmd) return usage("unknown command: " + name + " (velmar commands lists them)");
  setRunningCommand(cmd);
  if (asksForHelp(*cmd, args)) {
    std::cout << helpText(*cmd);
    return kOk;
  }
  // `velmar help COMMAND` is a command's usage; `velmar help [--all]` lists the help windows.
  if (name == "help" && args.size() == 1) {
    if (const CommandEntry* other = findCommand(args[0])) {
      std::cout << helpText(*other);
      return kOk;
    }
  }
  if (std::string problem = checkArgs(*cmd, args); !problem.empty()) return usage(problem);
  // A locked desktop takes nothing a person would do, from anyone.
  if (actsAsPerson(*cmd, args) && desktopIsLocked()) return fail("the desktop is locked");
  int rc = cmd->run(args);
  if (rc == kOk && actsAsPerson(*cmd, args))
    if (Connection* c = Connection::existing()) waitForTheScreen(*c);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return listCommands(std::cerr, kUsage);
  if (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") return listCommands(std::cout, kOk);
  Args args(argv + 2, argv + argc);
  std::cout.flush();
  int rc = runCommand(argv[1], args);
  std::cout.flush();
  // The connection's reader thread must not outlive the output.
  std::_Exit(rc);
}
