// `velmar view`: opens the live viewer on the host's display for the
// desktop of the current prefix, starting the desktop if need be. The
// viewer runs on by itself; closing its window leaves the desktop running.
// `velmar view --web` starts the web viewer instead, for a browser, and
// prints its address.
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
#include <vector>

#include "cli/Command.h"
#include "prefix/Prefix.h"
#include "webview/ListenAddress.h"
#include "webview/Token.h"

extern char** environ;

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;

// How long the viewer may take to open its window.
constexpr int kReadyTimeoutMs = 15000;

const char kNoDisplay[] =
    "no host display (DISPLAY is not set). Open the desktop in a browser with `velmar view --web`, "
    "or look at it with `velmar shot FILE.png` and drive it with `velmar key COMBO` and `velmar click X Y`";

fs::path viewerProgram(const char* name) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::path(".") : self.parent_path()) / name;
}

// The viewer's one line on its ready descriptor, or empty if it ended or
// did not answer in time.
std::string readyLine(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

// A viewer started to outlive this command, and the one line it said on
// its ready descriptor (empty if it ended or did not answer in time).
struct Started {
  pid_t pid = -1;
  std::string line;
};

velmar::Result<Started> startViewer(const fs::path& program, std::vector<std::string> args, const std::string& log) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return Error{"cannot make a pipe for the viewer"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The viewer outlives this command: its messages go to the run
  // directory, not to whoever reads this command's output.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  args.insert(args.begin(), {path, "--ready-fd", "3"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Started started;
  int rc = posix_spawn(&started.pid, path.c_str(), &actions, &attrs, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  ::close(ready[1]);
  if (rc != 0) {
    ::close(ready[0]);
    return Error{"cannot start " + path + ": " + std::strerror(rc)};
  }
  started.line = readyLine(ready[0]);
  ::close(ready[0]);
  return started;
}

// A viewer that did not come up is ended; what it said, or where to look.
int notUp(const Started& started, const std::string& log) {
  ::kill(started.pid, SIGTERM);
  ::waitpid(started.pid, nullptr, 0);
  if (started.line.rfind("error ", 0) == 0) return fail("the viewer cannot start: " + started.line.substr(6));
  return fail("the viewer did not come up (see " + log + ")");
}

int cmdViewWeb(const Args& args) {
  std::string listen = webview::kDefaultListen;
  bool isPublic = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--listen" && i + 1 < args.size()) listen = args[++i];
    else if (args[i] == "--public") isPublic = true;
  }
  auto address = webview::parseListenAddress(listen);
  if (!address) return usage(address.error().message);
  if (!address->loopback && !isPublic)
    return usage("the listen address " + listen + " is not loopback: other machines could reach the desktop; "
                 "say --public as well if that is meant");
  if (!startDesktop()) return kNotFound;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  std::string log = (prefix->runDir() / "webview.log").string();
  std::vector<std::string> viewerArgs{"--listen", listen};
  if (isPublic) viewerArgs.push_back("--public");
  auto started = startViewer(viewerProgram("velmar-webview"), viewerArgs, log);
  if (!started) return fail(started.error().message);
  long pid = 0, port = 0;
  char host[64] = {};
  bool already = std::sscanf(started->line.c_str(), "already %ld %63s %ld", &pid, host, &port) == 3;
  if (already) ::waitpid(started->pid, nullptr, 0);
  else if (std::sscanf(started->line.c_str(), "ok %ld %63s %ld", &pid, host, &port) != 3) return notUp(*started, log);
  auto token = webview::loadToken(prefix->runDir() / webview::kTokenFile);
  if (!token) return fail("the web viewer's token: " + token.error().message);
  std::string url = "http://" + std::string(host) + ":" + std::to_string(port) + "/#" + *token;
  if (isPublic && !address->loopback)
    std::fprintf(stderr,
                 "velmar view: warning: the web viewer listens on %s:%ld, where other machines reach it; whoever has "
                 "its address with the token sees and drives this desktop, over plain HTTP: %s\n",
                 host, port, url.c_str());
  return succeed(JsonWriter()
                     .beginObject()
                     .member("url", url)
                     .member("pid", static_cast<std::int64_t>(pid))
                     .member("already", already)
                     .endObject());
}

int cmdView(const Args& args) {
  bool web = false;
  for (const std::string& a : args) web = web || a == "--web";
  if (web) return cmdViewWeb(args);
  for (const std::string& a : args)
    if (a == "--listen" || a == "--public") return usage(a + " is an option of the web viewer: say --web as well");
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return fail(kNoDisplay);
  if (!startDesktop()) return kNotFound;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  std::string log = (prefix->runDir() / "viewer.log").string();
  auto started = startViewer(viewerProgram("velmar-viewer"), {}, log);
  if (!started) return fail(started.error().message);
  const std::string& line = started->line;
  long openPid = 0, openWindow = 0;
  if (std::sscanf(line.c_str(), "already %ld %ld", &openPid, &openWindow) == 2) {
    ::waitpid(started->pid, nullptr, 0);
    return succeed(JsonWriter()
                       .beginObject()
                       .member("pid", static_cast<std::int64_t>(openPid))
                       .member("window", static_cast<std::int64_t>(openWindow))
                       .member("display", std::string_view(display))
                       .member("already", true)
                       .endObject());
  }
  if (line.rfind("ok ", 0) != 0) return notUp(*started, log);
  JsonWriter j;
  j.beginObject()
      .member("pid", static_cast<std::int64_t>(started->pid))
      .member("window", static_cast<std::int64_t>(std::stoull(line.substr(3))))
      .member("display", std::string_view(display))
      .member("already", false)
      .endObject();
  print(j);
  return kOk;
}

const Register registered{{
    .name = "view",
    .run = cmdView,
    .usage = "[--web [--listen ADDR:PORT] [--public]]",
    .summary = "Opens the live viewer on the host's display ($DISPLAY) for this prefix, starting the desktop if "
               "need be (it waits up to 15 seconds for the viewer's window); prints the viewer's pid and X "
               "window and the display it is on. One viewer per desktop and display: with one open on that display "
               "already, that one comes to the front (\"already\": true); another display gets a viewer of its own. Keys and the mouse in it reach the desktop; closing it leaves the desktop "
               "running. With --web it starts the web viewer instead, for a browser, and prints its address "
               "(\"url\", with the secret token after the #, that every request must carry) and pid; a second "
               "--web answers with the running one's. It listens on 127.0.0.1 and a free port unless --listen "
               "says otherwise; an address that is not loopback needs --public, and is printed with a warning. "
               "The web viewer ends with the desktop.",
    .examples = {"velmar view", "velmar view --web", "velmar view --web --listen 127.0.0.1:8080",
                 "velmar view --web --listen 0.0.0.0:8080 --public"},
    .options = {{"--web", false}, {"--listen", true}, {"--public", false}},
    .startsDesktop = true,
}};

}  // namespace
}  // namespace velmar::cli
