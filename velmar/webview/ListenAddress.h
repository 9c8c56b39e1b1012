// Where the web viewer listens: ADDR:PORT, ADDR a numeric IPv4 or IPv6
// address ([::1]:8080) or "localhost", PORT 0 for any free one. Only the
// loopback addresses keep the desktop to this machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace velmar::webview {

struct ListenAddress {
  std::string host;  // numeric, without brackets
  std::uint16_t port = 0;
  bool loopback = false;

  // As it goes into a URL: an IPv6 address in brackets.
  std::string urlHost() const { return host.find(':') == std::string::npos ? host : "[" + host + "]"; }
};

inline constexpr const char* kDefaultListen = "127.0.0.1:0";

velmar::Result<ListenAddress> parseListenAddress(std::string_view text);

}  // namespace velmar::webview
