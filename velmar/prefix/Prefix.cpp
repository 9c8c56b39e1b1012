#include "prefix/Prefix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "prefix/Ownership.h"
#include "prefix/Password.h"

namespace fs = std::filesystem;

namespace velmar::prefix {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

velmar::Error systemError(const std::string& what, const fs::path& path) {
  return velmar::Error{what + " " + path.string() + ": " + std::strerror(errno)};
}

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperLetter(a[i]) != upperLetter(b[i])) return false;
  }
  return true;
}

velmar::Result<std::string> readFile(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return systemError("cannot read", path);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("cannot read", path);
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes a uniquely named, fully synced file next to `target` (mode 0600: the
// settings hold the password hash) and returns its name.
velmar::Result<fs::path> writeTemporaryBeside(const fs::path& target, std::string_view text) {
  std::random_device random;
  const fs::path temp = target.parent_path() /
                        (target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                         std::to_string(random()));
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return systemError("cannot create", temp);
  if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
    velmar::Error error = systemError("cannot write", temp);
    ::unlink(temp.c_str());
    return error;
  }
  return temp;
}

void syncDirectory(const fs::path& dir) {
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Makes the directory if needed; a new one gets `mode`. Existing ones are
// left as the owner set them.
velmar::Result<void> makeDirectories(const fs::path& dir, mode_t mode) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (!dir.parent_path().empty() && dir.parent_path() != dir) {
    auto parent = makeDirectories(dir.parent_path(), 0755);
    if (!parent) return parent;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return systemError("cannot create folder", dir);
  if (!fs::is_directory(dir, ec)) return velmar::Error{dir.string() + " exists and is not a folder"};
  return {};
}

// The run directory holds the desktop server's socket: only its owner may
// reach it, so it must be a real directory of ours with mode 0700.
velmar::Result<void> makeRunDirectory(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return systemError("cannot create folder", dir);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return systemError("cannot examine", dir);
  if (!S_ISDIR(st.st_mode)) return velmar::Error{dir.string() + " must be a folder, not a link or file"};
  if (st.st_uid != ::geteuid()) return velmar::Error{dir.string() + " belongs to another user"};
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return systemError("cannot restrict access to", dir);
  return {};
}

}  // namespace

fs::path Prefix::defaultRoot() {
  if (const char* env = std::getenv("VELMAR_PREFIX"); env && *env) return env;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = ::getpwuid(::geteuid())) home = pw->pw_dir;
  }
  if (!home || !*home) return {};
  return fs::path(home) / ".velmar";
}

namespace {

// First use: write the default settings. link() publishes the file only if
// no other process got there first, so two programs starting together on a
// new prefix agree on one file.
velmar::Result<void> createDefaults(const fs::path& root, const fs::path& settingsFile) {
  auto hash = hashPassword(kDefaultLockupPassword);
  if (!hash) return hash.error();
  auto temp = writeTemporaryBeside(settingsFile, defaultSettingsText(*hash));
  if (!temp) return temp.error();
  const int linked = ::link(temp->c_str(), settingsFile.c_str());
  const int linkErrno = errno;
  ::unlink(temp->c_str());
  if (linked != 0 && linkErrno != EEXIST) {
    errno = linkErrno;
    return systemError("cannot create", settingsFile);
  }
  syncDirectory(root);
  for (const char* dir : {"drives/c/VELMAR/APPS", "drives/a", "spool"}) {
    auto made = makeDirectories(root / dir, 0755);
    if (!made) return made;
  }
  return {};
}

}  // namespace

velmar::Result<VelmarPath> splitVelmarPath(std::string_view path, std::string_view currentDir, char defaultDrive) {
  if (path.find('\0') != std::string_view::npos) return velmar::Error{"a path must not hold a NUL byte"};
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
    return velmar::Error{"network paths are not supported: " + std::string(path)};

  VelmarPath result;
  result.drive = upperLetter(defaultDrive);
  const bool hasDrive = path.size() >= 2 && path[1] == ':';
  if (hasDrive) {
    if (!isLetter(path[0])) return velmar::Error{"not a drive letter in " + std::string(path)};
    result.drive = upperLetter(path[0]);
    path.remove_prefix(2);
  }
  const bool absolute = !path.empty() && isSeparator(path[0]);

  if (!absolute && !currentDir.empty()) {
    auto current = splitVelmarPath(currentDir, {}, defaultDrive);
    if (!current) return current.error();
    // "A\B" is against the current folder; "D:A" only when the current folder is on D:.
    if (!hasDrive || current->drive == result.drive) {
      result.drive = current->drive;
      result.components = std::move(current->components);
    }
  } else if (!hasDrive && !currentDir.empty()) {
    // "\A" is on the drive of the current folder.
    if (currentDir.size() >= 2 && currentDir[1] == ':' && isLetter(currentDir[0]))
      result.drive = upperLetter(currentDir[0]);
  }

  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A path can never climb above its drive's root.
      if (!result.components.empty()) result.components.pop_back();
      continue;
    }
    if (part.find(':') != std::string_view::npos)
      return velmar::Error{"a ':' may only follow the drive letter: " + std::string(part)};
    result.components.emplace_back(part);
  }
  return result;
}

velmar::Result<Prefix> Prefix::open() {
  const fs::path root = defaultRoot();
  if (root.empty()) return velmar::Error{"set VELMAR_PREFIX or HOME to say where the Velmar machine lives"};
  return open(root);
}

velmar::Result<Prefix> Prefix::open(const fs::path& givenRoot) {
  std::error_code ec;
  const fs::path root = fs::absolute(givenRoot, ec).lexically_normal();
  if (ec || root.empty()) return velmar::Error{"cannot use " + givenRoot.string() + " as the Velmar machine"};

  // The prefix holds the password hash and the server's socket: a new one is
  // the owner's alone.
  if (auto made = makeDirectories(root, 0700); !made) return made.error();
  if (auto own = checkOwnPrefix(root); !own) return own.error();
  const fs::path settingsFile = root / "settings.ini";
  if (!fs::exists(settingsFile, ec)) {
    if (auto created = createDefaults(root, settingsFile); !created) return created.error();
  }
  auto text = readFile(settingsFile);
  if (!text) return text.error();
  auto settings = parseSettings(*text, settingsFile.string());
  if (!settings) return settings.error();
  if (auto run = makeRunDirectory(root / "run"); !run) return run.error();

  Prefix prefix(root, std::move(*settings));
  for (const Drive& drive : prefix.settings_.drives) {
    auto host = prefix.driveRoot(drive.letter);
    if (auto made = makeDirectories(*host, 0755); !made) return made.error();
  }
  return prefix;
}

velmar::Result<fs::path> Prefix::driveRoot(char letter) const {
  const Drive* drive = settings_.drive(letter);
  if (!drive) return velmar::Error{std::string("drive ") + upperLetter(letter) + ": does not exist"};
  if (drive->host.is_absolute()) return drive->host.lexically_normal();
  return (root_ / drive->host).lexically_normal();
}

fs::path Prefix::lpt1SpoolFile() const {
  const fs::path spool(settings_.lpt1Spool);
  if (spool.is_absolute()) return spool;
  return (root_ / spool).lexically_normal();
}

velmar::Result<fs::path> Prefix::hostPath(std::string_view velmarPath) const { return hostPath(velmarPath, {}); }

velmar::Result<fs::path> Prefix::hostPath(std::string_view velmarPath, std::string_view currentDir) const {
  if (velmarPath.empty()) return velmar::Error{"an empty path names no file"};
  auto split = splitVelmarPath(velmarPath, currentDir, settings_.bootDrive);
  if (!split) return split.error();
  auto driveHost = driveRoot(split->drive);
  if (!driveHost) return driveHost.error();

  fs::path host = *driveHost;
  bool searching = true;
  for (const std::string& component : split->components) {
    std::error_code ec;
    if (searching && !fs::exists(fs::symlink_status(host / component, ec))) {
      // Not spelled as on disk: look for the one entry that differs only in case.
      std::string found;
      for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (equalsIgnoringCase(name, component) && (found.empty() || name < found)) found = name;
      }
      if (found.empty()) {
        searching = false;  // below a missing name nothing exists to match
      } else {
        host /= found;
        continue;
      }
    }
    host /= component;
  }
  return host;
}

velmar::Result<void> Prefix::setLockupPassword(std::string_view password) {
  auto hash = hashPassword(password);
  if (!hash) return hash.error();

  // Serialise writers so that two changes at once cannot lose each other's edits.
  const fs::path lockPath = root_ / "settings.lock";
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return systemError("cannot open", lockPath);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return systemError("cannot lock", lockPath);
  }

  const fs::path file = settingsFile();
  auto text = readFile(file);
  if (!text) return text.error();
  const std::string updated = withLockupPasswordHash(*text, *hash);
  auto settings = parseSettings(updated, file.string());
  if (!settings) return settings.error();

  auto temp = writeTemporaryBeside(file, updated);
  if (!temp) return temp.error();
  if (::rename(temp->c_str(), file.c_str()) != 0) {
    velmar::Error error = systemError("cannot replace", file);
    ::unlink(temp->c_str());
    return error;
  }
  syncDirectory(root_);
  settings_ = std::move(*settings);
  return {};
}

bool Prefix::checkLockupPassword(std::string_view password) const {
  // The password may have been changed by another process since this prefix
  // was opened (the desktop server lives long); the file is the authority.
  // Should it have become unreadable, the hash known at open still unlocks.
  std::string hash = settings_.lockupPasswordHash;
  if (auto text = readFile(settingsFile())) {
    if (auto current = parseSettings(*text, settingsFile().string())) hash = current->lockupPasswordHash;
  }
  return verifyPassword(password, hash);
}

}  // namespace velmar::prefix
