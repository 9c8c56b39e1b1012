// One-way hashing of the lock-up password: a salted yescrypt hash is what the
// settings keep, so that reading the file never reveals the password.
#pragma once

#include <string>
#include <string_view>

#include "common/Result.h"

namespace velmar::prefix {

// A fresh salted hash ("$y$...") of the password. Empty passwords and
// passwords holding NUL or line breaks are refused.
velmar::Result<std::string> hashPassword(std::string_view password);

// True when the password hashes to the stored hash; compares in constant time.
bool verifyPassword(std::string_view password, std::string_view storedHash);

}  // namespace velmar::prefix
