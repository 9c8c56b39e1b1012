// velmar: the one command through which people, scripts and tests drive and
// watch the desktop. Data comes out as JSON; the exit status is 0 for
// success, 1 when a wait timed out or a looked-for thing is not there, and 2
// for bad usage.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
std::map<std::string, Command>& registry() {
  static std::map<std::string, Command> table;
  return table;
}
}  // namespace

Register::Register(const char* name, Command command) { registry()[name] = command; }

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

int statusJson(Connection* c) {
  JsonWriter j;
  if (!c) {
    j.beginObject().member("running", false).endObject();
    print(j);
    return kNotFound;
  }
  auto st = c->call(QueryStatus{});
  if (!st) return fail("the desktop did not answer");
  auto prefix = prefix::Prefix::open();
  j.beginObject()
      .member("running", true)
      .member("pid", st->serverPid)
      .member("prefix", prefix ? std::string_view(prefix->root().string()) : std::string_view(""))
      .member("locked", st->locked != 0)
      .member("shuttingDown", st->shuttingDown != 0)
      .member("clients", st->clients)
      .member("windows", st->windows);
  j.key("hooks").beginArray();
  for (const auto& h : st->hooks)
    j.beginObject()
        .member("pid", h.pid)
        .member("module", std::string_view(h.modulePath))
        .member("proc", std::string_view(h.procName))
        .endObject();
  j.endArray().endObject();
  print(j);
  return kOk;
}

int cmdUp(const Args&) {
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  // The desktop is up once its shell has put the desktop window in place.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto list = c->call(QuerySwitchList{256});
    if (list && !list->entries.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) return fail("the desktop's shell did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return statusJson(c);
}

int cmdStatus(const Args&) { return statusJson(Connection::getRunning()); }

// The server holds the prefix's lock as long as it lives (an ended server
// may linger as a zombie; its lock does not).
bool desktopHoldsLock(const prefix::Prefix& prefix) {
  int fd = ::open((prefix.runDir() / "desktop.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

int cmdDown(const Args&) {
  Connection* c = Connection::getRunning();
  if (!c) {
    print(JsonWriter().beginObject().member("running", false).endObject());
    return kOk;
  }
  if (!c->call(Shutdown{})) return fail("the desktop did not answer");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (desktopHoldsLock(*prefix)) {
    if (std::chrono::steady_clock::now() > deadline)
      return fail("the desktop is still waiting for programs that did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  print(JsonWriter().beginObject().member("running", false).endObject());
  return kOk;
}

int cmdUnlock(const Args& args) {
  if (args.size() != 1) return usage("usage: velmar unlock PASSWORD");
  Connection* c = Connection::getRunning();
  if (!c) return fail("the desktop is not running");
  auto rep = c->call(Unlock{args[0]});
  if (!rep) return fail("the desktop did not answer");
  if (rep->rc) return fail("wrong password; the desktop stays locked");
  print(JsonWriter().beginObject().member("locked", false).endObject());
  return kOk;
}

int cmdPasswd(const Args& args) {
  if (args.size() != 1) return usage("usage: velmar passwd NEW-PASSWORD");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  auto rc = prefix->setLockupPassword(args[0]);
  if (!rc) return fail(rc.error().message);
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
    {"unlock", cmdUnlock},   {"passwd", cmdPasswd},     {"run", cmdRun},
    {"windows", cmdWindows}, {"switchlist", cmdSwitchList}, {"received", cmdReceived},
    {"key", cmdKey},         {"activate", cmdActivate}, {"wait", cmdWait},
    {"prf", cmdPrf},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::string names;
    for (const auto& [name, fn] : registry()) names += " " + name;
    return usage("usage: velmar COMMAND [ARGS...]; commands:" + names);
  }
  auto it = registry().find(argv[1]);
  if (it == registry().end()) return usage(std::string("unknown command: ") + argv[1]);
  Args args(argv + 2, argv + argc);
  std::cout.flush();
  int rc = it->second(args);
  std::cout.flush();
  // The connection's reader thread must not outlive the output.
  std::_Exit(rc);
}
