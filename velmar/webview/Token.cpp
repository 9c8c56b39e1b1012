/*
 * Makes the viewer's token, writes it to a file and reads it back, finds the token a request
 * carries and compares the two. The token is 32 random bytes written as 64 hex digits; storing
 * adds a newline, and loading takes just the first 64 characters. A request without a token gives
 * an empty string, which the comparison refuses.
 */
#include "webview/Token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "prefix/Fd.h"

namespace velmar::webview {

namespace {

constexpr std::size_t kTokenBytes = 32;

// The value of `name` in a list of name=value pairs split by `separator`.
std::string_view valueIn(std::string_view list, std::string_view name, char separator) {
  while (!list.empty()) {
    auto end = list.find(separator);
    std::string_view pair = list.substr(0, end);
    // The last pair has no separator: npos + 1 would wrap to 0, remove nothing and loop for ever.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return {};
}

}  // namespace

velmar::Result<std::string> makeToken() {
  unsigned char bytes[kTokenBytes];
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked or be interrupted, so it is asked again for the
  // rest.
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{std::string("no random numbers for the token: ") + std::strerror(errno)};
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: 0xa7 becomes a7.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

velmar::Result<void> storeToken(const std::filesystem::path& file, const std::string& token) {
  prefix::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Error{"cannot write " + file.string() + ": " + std::strerror(errno)};
  // A file left by an earlier viewer keeps its mode through O_CREAT: set it.
  std::string text = token + "\n";
  // The mode is set before the write, so the token does not go into a file that still has its old
  // mode.
  if (::fchmod(fd.get(), 0600) != 0 || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return Error{"cannot write " + file.string() + ": " + std::strerror(errno)};
  return {};
}

velmar::Result<std::string> loadToken(const std::filesystem::path& file) {
  prefix::Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Error{"cannot read " + file.string() + ": " + std::strerror(errno)};
  char buf[2 * kTokenBytes + 2] = {};
  ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  // The cast keeps the comparison signed, so a failed read, -1, counts as too short.
  if (n < static_cast<ssize_t>(2 * kTokenBytes)) return Error{file.string() + " holds no token"};
  return std::string(buf, 2 * kTokenBytes);
}

std::string cookieName(unsigned port) { return "velmar-token-" + std::to_string(port); }

std::string tokenOfRequest(std::string_view target, std::string_view cookieHeader, unsigned port) {
  std::string name = cookieName(port);
  // A cookie that is missing or empty falls through to the query.
  if (auto v = valueIn(cookieHeader, name, ';'); !v.empty()) return std::string(v);
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  return std::string(valueIn(target.substr(q + 1), "token", '&'));
}

bool sameToken(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char diff = 0;
  // Differences gather in diff without leaving the loop: abce against abcd leaves 1.
  for (std::size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

}  // namespace velmar::webview
