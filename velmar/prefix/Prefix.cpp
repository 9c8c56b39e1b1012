#include "prefix/Prefix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "prefix/Ownership.h"
#include "prefix/Password.h"
#include "prefix/Resolver.h"

namespace fs = std::filesystem;

// Weak, so that a program linked on its own with everything inside
// (UNPACK.EXE, started once for every installed file) carries no user
// database and finds its home in HOME alone; every other program has it.
#pragma weak getpwuid

namespace velmar::prefix {

namespace {

using FileDescriptor = Fd;

velmar::Error systemError(const std::string& what, const fs::path& path) {
  return velmar::Error{what + " " + path.string() + ": " + std::strerror(errno)};
}

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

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
    if (&::getpwuid != nullptr)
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
  for (const char* dir : {"drives/a", "spool"}) {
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
    std::error_code ec;
    if (drive.removable && fs::is_symlink(*host, ec)) continue;  // an inserted diskette
    if (auto made = makeDirectories(*host, 0755); !made) return made.error();
  }
  // Best effort: a folder that cannot be made (a link planted in its place,
  // a full drive) shows when a program uses it, and keeps no program from
  // starting.
  prefix.makeSystemFolders();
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

fs::path Prefix::lpt1JobsFile() const { return fs::path(lpt1SpoolFile()).replace_extension(".JOBS"); }

velmar::Result<fs::path> Prefix::hostPath(std::string_view velmarPath) const { return hostPath(velmarPath, {}); }

velmar::Result<fs::path> Prefix::hostPath(std::string_view velmarPath, std::string_view currentDir) const {
  Resolution r = resolvePath(*this, velmarPath, currentDir, settings_.bootDrive);
  if (!r) return velmar::Error{r.message};
  return r.path.host();
}

// The folders every machine has on its boot drive, which programs and their
// installers take for granted.
velmar::Result<void> Prefix::makeSystemFolders() const {
  static constexpr const char* kFolders[] = {"\\VELMAR", "\\VELMAR\\APPS", "\\VELMAR\\APPS\\DLL", "\\VELMAR\\HELP",
                                             "\\VELMAR\\BOOK"};
  // Every program start comes here, and the folders are nearly always
  // there: one look at each on the host says so. Only making one needs the
  // resolver's care; finding one, even through a planted link, makes nothing.
  if (auto boot = driveRoot(settings_.bootDrive)) {
    auto there = [&](std::string dir) {
      std::replace(dir.begin(), dir.end(), '\\', '/');
      struct stat st {};
      return ::stat((*boot / dir.substr(1)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (std::all_of(std::begin(kFolders), std::end(kFolders), there)) return {};
  }
  // Made through the resolver, so that a link planted in the drive cannot
  // have a folder made somewhere else on the host; one that cannot be made
  // keeps the others from nothing.
  velmar::Result<void> first;
  for (const char* dir : kFolders) {
    auto made = makeFolderBeneath(std::string(1, settings_.bootDrive) + ":" + dir);
    if (!made && first) first = made;
  }
  return first;
}

velmar::Result<void> Prefix::makeFolderBeneath(std::string_view velmarPath) const {
  Resolution r = resolvePath(*this, velmarPath, {}, settings_.bootDrive);
  if (!r) return velmar::Error{r.message};
  if (r.path.exists) {
    if (r.path.isDirectory) return {};
    return velmar::Error{r.path.velmar() + " exists and is not a folder"};
  }
  if (r.path.folderMissing) return velmar::Error{"no folder above " + r.path.velmar()};
  if (::mkdirat(r.path.parent.get(), r.path.leaf.c_str(), 0755) != 0 && errno != EEXIST)
    return systemError("cannot create folder", r.path.host());
  return {};
}

// ---- the printer -------------------------------------------------------------------

namespace {
fs::path printerOfflineMarker(const fs::path& root) { return root / "devices" / "LPT1.offline"; }
}  // namespace

bool Prefix::printerOnline() const {
  std::error_code ec;
  return !fs::exists(printerOfflineMarker(root_), ec);
}

velmar::Result<void> Prefix::setPrinterOnline(bool online) const {
  const fs::path marker = printerOfflineMarker(root_);
  if (online) {
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return systemError("cannot remove", marker);
    return {};
  }
  if (auto made = makeDirectories(marker.parent_path(), 0755); !made) return made;
  FileDescriptor fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return systemError("cannot create", marker);
  return {};
}

// ---- diskettes ----------------------------------------------------------------------

namespace {

fs::path disketteRecord(const fs::path& root, char letter) {
  return root / "diskettes" / (std::string(1, upperLetter(letter)) + ".ini");
}

bool isEmptyFolder(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return !ec && it == fs::directory_iterator();
}

std::string disketteLabel(std::string label) {
  for (char& c : label) c = upperLetter(c);
  return label;
}

}  // namespace

std::uint64_t bytesBelow(const fs::path& dir, std::uint64_t unit) {
  if (unit == 0) unit = 1;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
    const std::uint64_t size = it->file_size(e);
    total += (size + unit - 1) / unit * unit;
  }
  return total;
}

std::uint64_t allocationUnit(const Drive* drive, std::uint64_t capacity) {
  std::uint64_t unit = drive && drive->removable ? 512 : 4096;
  while (capacity / unit > 0xFFFFFFFFull) unit *= 2;
  return unit;
}

std::optional<Diskette> Prefix::diskette(char letter) const {
  const Drive* drive = settings_.drive(letter);
  if (!drive) return std::nullopt;
  auto host = driveRoot(letter);
  Diskette d;
  d.capacity = drive->sizeBytes ? drive->sizeBytes : kDisketteCapacity;
  d.folder = *host;
  if (auto text = readFile(disketteRecord(root_, letter))) {
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "label") d.label = value;
      if (key == "capacity") d.capacity = std::strtoull(value.c_str(), nullptr, 10);
      if (key == "serial") d.serial = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
      if (key == "folder" && !value.empty()) d.folder = value;
    }
    return d;
  }
  // No diskette was inserted through us; files put into the drive's folder
  // by hand make one (an empty folder is an empty drive).
  std::error_code ec;
  if (fs::is_symlink(*host, ec) || isEmptyFolder(*host)) return std::nullopt;
  if (!fs::is_directory(*host, ec)) return std::nullopt;
  return d;
}

bool Prefix::hasDiskette(char letter) const {
  const Drive* drive = settings_.drive(letter);
  if (!drive) return false;
  if (!drive->removable) return true;
  return diskette(letter).has_value();
}

std::uint64_t Prefix::driveCapacity(char letter) const {
  const Drive* drive = settings_.drive(letter);
  if (!drive) return 0;
  if (drive->removable) {
    auto d = diskette(letter);
    return d ? d->capacity : 0;
  }
  return drive->sizeBytes;
}

velmar::Result<Diskette> Prefix::insertDiskette(char letter, const fs::path& folder, std::string label,
                                                std::uint64_t capacity) const {
  letter = upperLetter(letter);
  const Drive* drive = settings_.drive(letter);
  if (!drive) return velmar::Error{std::string("drive ") + letter + ": does not exist"};
  if (!drive->removable) return velmar::Error{std::string("drive ") + letter + ": is not a diskette drive"};
  if (label.size() > 11) return velmar::Error{"a diskette label has at most 11 characters"};
  for (char c : label)
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|=", c))
      return velmar::Error{"a diskette label may not hold \"" + std::string(1, c) + "\""};
  std::error_code ec;
  const fs::path source = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(source, ec)) return velmar::Error{folder.string() + " is not a folder"};
  if (capacity == 0) capacity = drive->sizeBytes ? drive->sizeBytes : kDisketteCapacity;
  const std::uint64_t used = bytesBelow(source);
  if (used > capacity)
    return velmar::Error{folder.string() + " holds " + std::to_string(used) + " bytes; a diskette holds " +
                         std::to_string(capacity)};
  if (hasDiskette(letter))
    return velmar::Error{std::string("drive ") + letter + ": holds a diskette; eject it first"};

  const fs::path host = *driveRoot(letter);
  // An empty drive is an empty folder; the diskette takes its place as a link.
  if (fs::is_directory(fs::symlink_status(host, ec)) && ::rmdir(host.c_str()) != 0)
    return systemError("cannot empty the drive", host);
  if (fs::is_symlink(host, ec) && ::unlink(host.c_str()) != 0) return systemError("cannot empty the drive", host);
  if (auto made = makeDirectories(host.parent_path(), 0755); !made) return made.error();
  if (::symlink(source.c_str(), host.c_str()) != 0) return systemError("cannot insert the diskette into", host);

  std::random_device random;
  Diskette d{disketteLabel(std::move(label)), capacity, static_cast<std::uint32_t>(random()) | 1u, source};
  const fs::path record = disketteRecord(root_, letter);
  if (auto made = makeDirectories(record.parent_path(), 0755); !made) return made.error();
  std::ostringstream text;
  text << "label=" << d.label << "\ncapacity=" << d.capacity << "\nserial=" << d.serial
       << "\nfolder=" << d.folder.string() << "\n";
  auto temp = writeTemporaryBeside(record, text.str());
  if (!temp) return temp.error();
  if (::rename(temp->c_str(), record.c_str()) != 0) {
    velmar::Error error = systemError("cannot record the diskette in", record);
    ::unlink(temp->c_str());
    return error;
  }
  return d;
}

velmar::Result<void> Prefix::ejectDiskette(char letter) const {
  letter = upperLetter(letter);
  const Drive* drive = settings_.drive(letter);
  if (!drive) return velmar::Error{std::string("drive ") + letter + ": does not exist"};
  if (!drive->removable) return velmar::Error{std::string("drive ") + letter + ": is not a diskette drive"};
  const fs::path record = disketteRecord(root_, letter);
  const std::optional<Diskette> in = diskette(letter);
  if (::unlink(record.c_str()) != 0 && errno != ENOENT) return systemError("cannot remove", record);
  const fs::path host = *driveRoot(letter);
  std::error_code ec;
  if (fs::is_symlink(host, ec)) {
    if (::unlink(host.c_str()) != 0) return systemError("cannot take the diskette out of", host);
    // An image's copy was the prefix's own: nothing of it is wanted once out.
    if (in && fs::equivalent(in->folder.parent_path(), imagesFolder(), ec)) fs::remove_all(in->folder, ec);
  } else if (!isEmptyFolder(host)) {
    // Files put into the drive's folder by hand: they go with the diskette.
    fs::path kept = root_ / "diskettes" / ("ejected-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr)));
    if (auto made = makeDirectories(kept.parent_path(), 0755); !made) return made;
    if (::rename(host.c_str(), kept.c_str()) != 0) return systemError("cannot take the diskette out of", host);
  }
  return makeDirectories(host, 0755);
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
