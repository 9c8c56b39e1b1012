#include "prefix/Password.h"

#include <crypt.h>

#include <string.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace velmar::prefix {

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers the differences of all bytes instead of stopping at the first one, so the time taken
  // does not tell where it lies.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// crypt_r keeps its work area in a large struct; give each call its own.
// The password passes through it (and through the copy that ends it with a
// NUL), so both are wiped before they are let go.
std::string cryptWith(std::string_view password, const char* setting) {
  auto data = std::make_unique<crypt_data>();
  std::vector<char> phrase(password.begin(), password.end());
  phrase.push_back('\0');
  const char* out = crypt_r(phrase.data(), setting, data.get());
  // Failures come back as NULL or as a string starting with '*'.
  std::string hash = out && out[0] == '$' ? out : "";
  ::explicit_bzero(phrase.data(), phrase.size());
  ::explicit_bzero(data.get(), sizeof *data);
  return hash;
}

}  // namespace

velmar::Result<std::string> hashPassword(std::string_view password) {
  if (password.empty()) return velmar::Error{"the lock-up password must not be empty"};
  if (password.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
    return velmar::Error{"the lock-up password must not hold NUL or line breaks"};
  std::unique_ptr<char, FreeDeleter> setting(crypt_gensalt_ra("$y$", 0, nullptr, 0));
  if (!setting) return velmar::Error{"cannot make a salt for the password hash"};
  std::string hash = cryptWith(password, setting.get());
  if (hash.empty()) return velmar::Error{"cannot hash the lock-up password"};
  return hash;
}

bool verifyPassword(std::string_view password, std::string_view storedHash) {
  if (storedHash.empty() || storedHash.front() != '$') return false;
  if (password.find('\0') != std::string_view::npos) return false;
  const std::string computed = cryptWith(password, std::string(storedHash).c_str());
  if (computed.empty()) return false;
  return constantTimeEqual(computed, storedHash);
}

}  // namespace velmar::prefix
