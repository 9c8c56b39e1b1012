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
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/Command.h"
#include "cli/ProgramsOnTheirOwn.h"
#include "prefix/Prefix.h"
#include "webview/ListenAddress.h"
#include "webview/Token.h"

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;

const char kNoDisplay[] =
    "no host display (DISPLAY is not set). Open the desktop in a browser with `velmar view --web`, "
    "or look at it with `velmar shot FILE.png` and drive it with `velmar key COMBO` and `velmar click X Y`";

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
  auto started = startOnItsOwn(programBeside("velmar-webview"), viewerArgs, log);
  if (!started) return fail(started.error().message);
  long pid = 0, port = 0;
  char host[64] = {};
  bool already = std::sscanf(started->line.c_str(), "already %ld %63s %ld", &pid, host, &port) == 3;
  if (already) ::waitpid(started->pid, nullptr, 0);
  else if (std::sscanf(started->line.c_str(), "ok %ld %63s %ld", &pid, host, &port) != 3) return notUp(*started, log, "viewer");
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
  auto started = startOnItsOwn(programBeside("velmar-viewer"), {}, log);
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
  if (line.rfind("ok ", 0) != 0) return notUp(*started, log, "viewer");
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
