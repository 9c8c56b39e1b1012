#include "prefix/Ownership.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

// Weak: a program linked on its own (UNPACK.EXE) carries no user database
// and names a user by number.
#pragma weak getpwuid

namespace velmar::prefix {

namespace {

std::string userName(uid_t uid) {
  if (&::getpwuid != nullptr)
    if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

// The prefix folder itself may be reached through a link (~/.velmar pointing
// at a larger disk); what it leads to is checked. Its settings file and run
// folder are checked as they stand, links refused.
velmar::Result<void> checkOne(const fs::path& path, bool followLink, bool folder) {
  struct stat st {};
  if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    if (errno == ENOENT) return {};
    return velmar::Error{"cannot examine " + path.string() + ": " + std::strerror(errno)};
  }
  const std::string kind = folder ? "folder" : "file";
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return velmar::Error{path.string() + " must be a " + kind + " of your own, not a link or anything else; " +
                         "remove it and it is made anew"};
  const uid_t me = ::geteuid();
  if (st.st_uid != me)
    return velmar::Error{path.string() + " belongs to " + userName(st.st_uid) + ", not to " + userName(me) +
                         "; use a machine of your own (set VELMAR_PREFIX) or fix it with: chown " + userName(me) +
                         " " + path.string()};
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return velmar::Error{path.string() + " is writable by others; fix it with: chmod go-w " + path.string()};
  return {};
}

}  // namespace

velmar::Result<void> checkOwnPrefix(const fs::path& root) {
  if (auto r = checkOne(root, true, true); !r) return r;
  if (auto r = checkOne(root / "settings.ini", false, false); !r) return r;
  return checkOne(root / "run", false, true);
}

}  // namespace velmar::prefix
