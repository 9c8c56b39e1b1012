/*
 * Turns the text of a listen address into a host, a port and a loopback flag, or an error that
 * quotes the refused text. The port is checked before the host, and no name is looked up.
 */
#include "webview/ListenAddress.h"

#include <arpa/inet.h>

#include <charconv>

namespace velmar::webview {

namespace {

bool isLoopback(const std::string& host) {
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool isNumeric(const std::string& host) {
  // Sixteen bytes, room for the result of either family.
  in6_addr any{};
  return ::inet_pton(AF_INET, host.c_str(), &any) == 1 || ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
}

}  // namespace

velmar::Result<ListenAddress> parseListenAddress(std::string_view text) {
  const std::string shown(text);
  // The last colon, since an IPv6 host has its own.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return Error{"the listen address needs a port, as ADDR:PORT: " + shown};
  std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string_view::npos)
    return Error{"an IPv6 listen address goes in brackets, as [::1]:PORT: " + shown};
  // Wider than the port field, so 65536 is seen as too large instead of wrapping to 0.
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value > 65535)
    return Error{"not a port number (0 to 65535): " + std::string(port)};
  ListenAddress a;
  a.host = host == "localhost" ? "127.0.0.1" : std::string(host);
  if (!isNumeric(a.host)) return Error{"not a numeric address or localhost: " + std::string(host)};
  a.port = static_cast<std::uint16_t>(value);
  a.loopback = isLoopback(a.host);
  return a;
}

}  // namespace velmar::webview
