#include "server/Client.h"

#include <algorithm>
#include <cerrno>
#include <span>

namespace velmar::server {

using namespace velmar::protocol;

Client::Read Client::receive() {
  long n = receiveInto(fd.get(), in);
  if (n == 0) return Read::Closed;
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Read::Broken;
  return Read::Some;
}

bool Client::queue(Bytes frame, UniqueFd passed) {
  bool first = out.empty();
  outBytes += frame.size();
  out.push_back({std::move(frame), std::move(passed), 0});
  return first;
}

Client::Write Client::flush() {
  // Everything waiting for a program goes in one system call, so that it
  // wakes once for all of it. A descriptor travels with the first byte of
  // a write, so a frame that carries one starts a write of its own.
  constexpr std::size_t kMaxPieces = 64;
  std::span<const std::uint8_t> pieces[kMaxPieces];
  while (!out.empty()) {
    std::size_t count = 0;
    int passFd = -1;
    for (Outgoing& o : out) {
      if (count == kMaxPieces) break;
      bool carries = o.sent == 0 && o.fd;
      if (carries && count > 0) break;
      if (carries) passFd = o.fd.get();
      pieces[count++] = std::span<const std::uint8_t>(o.frame.data() + o.sent, o.frame.size() - o.sent);
    }
    long n = sendSome(fd.get(), std::span<const std::span<const std::uint8_t>>(pieces, count), passFd);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Write::Full : Write::Failed;
    if (n == 0) return Write::Full;
    auto left = static_cast<std::size_t>(n);
    while (!out.empty() && left > 0) {
      Outgoing& o = out.front();
      std::size_t take = std::min(left, o.frame.size() - o.sent);
      o.sent += take;
      left -= take;
      if (o.sent < o.frame.size()) return Write::Full;  // the socket is full
      outBytes -= o.frame.size();
      out.pop_front();
    }
  }
  return Write::Drained;
}

}  // namespace velmar::server
