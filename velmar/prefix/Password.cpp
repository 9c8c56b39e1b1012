/*
 * Turns a password into a salted hash string for storage and later checks a typed password against
 * it. Both paths go through one helper around crypt_r that gives an empty string on failure, which
 * the callers must test for. When checking, the stored hash is itself passed as the setting, since
 * it carries the method and salt, so nothing else needs to be kept.
 */
#include "prefix/Password.h"

#include <crypt.h>

#include <cstdlib>
#include <memory>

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
std::string cryptWith(const std::string& password, const char* setting) {
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_r(password.c_str(), setting, data.get());
  // Failures come back as NULL or as a string starting with '*'.
  if (!out || out[0] != '$') return {};
  return out;
}

}  // namespace

velmar::Result<std::string> hashPassword(std::string_view password) {
  if (password.empty()) return velmar::Error{"the lock-up password must not be empty"};
  if (password.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
    return velmar::Error{"the lock-up password must not hold NUL or line breaks"};
  std::unique_ptr<char, FreeDeleter> setting(crypt_gensalt_ra("$y$", 0, nullptr, 0));
  if (!setting) return velmar::Error{"cannot make a salt for the password hash"};
  std::string hash = cryptWith(std::string(password), setting.get());
  if (hash.empty()) return velmar::Error{"cannot hash the lock-up password"};
  return hash;
}

bool verifyPassword(std::string_view password, std::string_view storedHash) {
  if (storedHash.empty() || storedHash.front() != '$') return false;
  // c_str() ends at the first NUL, so without this "abc", a NUL and more text would match the hash
  // of "abc".
  if (password.find('\0') != std::string_view::npos) return false;
  const std::string computed = cryptWith(std::string(password), std::string(storedHash).c_str());
  if (computed.empty()) return false;
  return constantTimeEqual(computed, storedHash);
}

}  // namespace velmar::prefix
