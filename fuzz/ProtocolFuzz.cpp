// Fuzz target for the desktop server's front door: two peers connect to a
// real listening socket, are accepted with their credentials checked, and
// whatever bytes they send are read from the socket, cut into frames,
// decoded and handled by a real server, which must drop a misbehaving peer
// and never crash; the frames and screenshots they ask for are composed on
// the server's render thread and sent.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "server/Server.h"

namespace {

using velmar::protocol::UniqueFd;

// A listening socket in the abstract namespace: nothing on disk to clean up.
UniqueFd listener(std::string& name) {
  static std::atomic<unsigned> serial{0};
  name = "velmar-fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd.get(), 8) != 0)
    return {};
  return fd;
}

UniqueFd connectTo(const std::string& name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return {};
  return fd;
}

// Sends the bytes through the peer's socket in pieces the server reads as
// they come (64 KiB at a time, as its loop does).
void deliver(velmar::server::Server& server, std::uint64_t id, int peer, const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPiece = 65536;
  while (size > 0) {
    long n = ::send(peer, data, std::min(size, kPiece), MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
    if (!server.receive(id)) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmar::server::Options options;  // no socket path, no shell: only the protocol
  options.checkPassword = [](const std::string& p) { return p == "velmar"; };
  velmar::server::Server server(std::move(options));
  std::string name;
  UniqueFd listening = listener(name);
  if (!listening) return 0;
  server.listenOn(std::move(listening));
  // Two peers, so that requests naming the other's objects are exercised.
  UniqueFd first = connectTo(name), second = connectTo(name);
  if (!first || !second) return 0;
  auto ids = server.acceptClients();
  if (ids.size() != 2) return 0;
  std::size_t half = size / 2;
  deliver(server, ids[0], first.get(), data, half);
  deliver(server, ids[1], second.get(), data + half, size - half);
  deliver(server, ids[0], first.get(), data + half, size - half);
  // The frames and screenshots asked for are composed and sent.
  server.serveFramesToTheEnd();
  return 0;
}
