// Fuzz target for the desktop server's front door: whatever bytes a peer
// sends are cut into frames, decoded and handled by a real server, which
// must drop a misbehaving peer and never crash.
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "server/Server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmar::server::Options options;  // no socket, no shell: only the protocol
  options.checkPassword = [](const std::string& p) { return p == "velmar"; };
  velmar::server::Server server(std::move(options));
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  velmar::protocol::UniqueFd peer(pair[1]);
  std::uint64_t first = server.addClient(velmar::protocol::UniqueFd(pair[0]), 4242);
  // Two peers, so that requests naming the other's objects are exercised.
  int pair2[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair2) != 0) return 0;
  velmar::protocol::UniqueFd peer2(pair2[1]);
  std::uint64_t second = server.addClient(velmar::protocol::UniqueFd(pair2[0]), 4343);
  std::size_t half = size / 2;
  server.feed(first, {data, half});
  server.feed(second, {data + half, size - half});
  server.feed(first, {data + half, size - half});
  return 0;
}
