// velmar-webview: the desktop of the current prefix in a web browser. It
// serves a page that shows the screen as it changes in a canvas and hands
// the browser's keyboard and mouse to the desktop as its own devices.
// Several browsers may watch at once; closing a page leaves the desktop
// running, and the viewer ends with the desktop.
//
//   velmar-webview [--listen ADDR:PORT] [--public] [--ready-fd N]
//
// It listens on 127.0.0.1 and a free port unless told otherwise; an address
// other than loopback needs --public. Every request must carry the token it
// makes at start and keeps in run/webview.token. With --ready-fd it writes
// one line to descriptor N once it listens: "ok PID HOST PORT", "already PID
// HOST PORT" when a web viewer of this desktop runs already, or "error
// MESSAGE", and closes it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "prefix/Prefix.h"
#include "viewing/SingleInstance.h"
#include "viewing/DesktopLink.h"
#include "webview/Beast.h"
#include "webview/ListenAddress.h"
#include "webview/Token.h"
#include "webview/WebServer.h"

namespace velmar::webview {
namespace {

constexpr const char* kUsage = "usage: velmar-webview [--listen ADDR:PORT] [--public] [--ready-fd N]\n";

// Watches the viewer's own link to the desktop: when the desktop ends, so
// does the viewer.
void watchDesktop(asio::posix::stream_descriptor& watch, viewing::DesktopLink& link, asio::io_context& io) {
  watch.async_wait(asio::posix::stream_descriptor::wait_read, [&](beast::error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec || !link.receive()) {
      std::fprintf(stderr, "velmar-webview: the desktop has ended\n");
      return io.stop();
    }
    while (link.next()) {
    }
    watchDesktop(watch, link, io);
  });
}

struct Options {
  std::string listen = kDefaultListen;
  bool isPublic = false;
  int readyFd = -1;
};

int run(const Options& options) {
  viewing::ReadyReport ready(options.readyFd, "web viewer");
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "velmar-webview: %s\n", message.c_str());
    ready.say("error " + message);
    return 1;
  };
  auto address = parseListenAddress(options.listen);
  if (!address) return fail(address.error().message);
  if (!address->loopback && !options.isPublic)
    return fail("the listen address " + options.listen + " is not loopback: other machines could reach the desktop "
                "(say --public if that is meant)");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  viewing::InstanceLock lock((prefix->runDir() / "webview.lock").string());
  if (!lock.take()) {
    std::string holder = lock.holder();
    if (holder.empty()) return fail("another web viewer of this desktop is starting");
    ready.say("already " + holder);
    return 0;
  }
  auto link = viewing::DesktopLink::connect("velmar-webview");
  if (!link) return fail(link.error().message);
  asio::io_context io;
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address(address->host, ec), address->port);
  if (!ec) acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen on " + options.listen + ": " + ec.message());
  // The token is made only for a viewer that listens: a failed start leaves none behind.
  auto token = makeToken();
  if (!token) return fail(token.error().message);
  auto tokenFile = prefix->runDir() / kTokenFile;
  if (auto stored = storeToken(tokenFile, *token); !stored) return fail(stored.error().message);

  WebServer server(io, std::move(acceptor), *token);
  server.start();

  asio::signal_set stop(io, SIGTERM, SIGINT, SIGHUP);
  stop.async_wait([&](beast::error_code, int) { io.stop(); });
  asio::posix::stream_descriptor watch(io, ::dup(link->fd()));
  watchDesktop(watch, *link, io);

  std::string where = std::to_string(::getpid()) + " " + address->urlHost() + " " + std::to_string(server.port());
  lock.record(where);
  ready.say("ok " + where);
  io.run();
  // The token dies with the viewer: the next one makes its own.
  std::error_code ignored;
  std::filesystem::remove(tokenFile, ignored);
  return 0;
}

}  // namespace
}  // namespace velmar::webview

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  velmar::webview::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--public") {
      options.isPublic = true;
    } else if (arg == "--listen" && i + 1 < argc) {
      options.listen = argv[++i];
    } else if (arg == "--ready-fd" && i + 1 < argc) {
      char* end = nullptr;
      long fd = std::strtol(argv[++i], &end, 10);
      if (!end || *end || fd < 0) {
        std::fputs(velmar::webview::kUsage, stderr);
        return 2;
      }
      options.readyFd = static_cast<int>(fd);
    } else {
      std::fputs(velmar::webview::kUsage, stderr);
      return 2;
    }
  }
  return velmar::webview::run(options);
}
