// A machine prefix is used only when it is its user's own: the prefix
// folder, its settings (the lock-up password's hash) and its run folder (the
// desktop's socket) must belong to the user and be writable by no one else,
// or another local user could read the desktop's input or plant a server.
#pragma once

#include <filesystem>

#include "common/Result.h"

namespace velmar::prefix {

// Each of the three that exists is checked; what is not there yet is made
// later by us with safe modes. The error names the path and how to fix it.
velmar::Result<void> checkOwnPrefix(const std::filesystem::path& root);

}  // namespace velmar::prefix
