// The web viewer's secret: made at start from the kernel's random source,
// kept in the prefix's run folder readable by its owner alone, and asked of
// every request. A page carries it in a cookie named after the viewer's
// port (cookies are shared between the ports of one host, so that two
// viewers do not take each other's), a tool in the query (?token=...).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace velmar::webview {

inline constexpr const char* kTokenFile = "webview.token";

velmar::Result<std::string> makeToken();
// Writes the token to `file`, mode 0600 whatever was there before.
velmar::Result<void> storeToken(const std::filesystem::path& file, const std::string& token);
velmar::Result<std::string> loadToken(const std::filesystem::path& file);

std::string cookieName(unsigned port);

// The token a request carries, from its Cookie header or its target's
// query; empty when it carries none.
std::string tokenOfRequest(std::string_view target, std::string_view cookieHeader, unsigned port);

// Compared in a time that does not depend on where they differ.
bool sameToken(std::string_view given, std::string_view expected);

}  // namespace velmar::webview
