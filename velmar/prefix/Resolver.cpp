/*
 * Turns a Velmar path into a host folder held open plus a name inside it. resolvePath checks the
 * text, splits it into components and walks them from the drive's root, matching names without
 * regard to case and feeding the parts of a link's target back into the queue. Folder descriptors
 * and folder names grow and shrink together, so a ".." in a link steps back one level and is
 * caught at the root. openBeneath then takes parent and leaf, and refuses a link that appeared
 * after the walk.
 */
#include "prefix/Resolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>

#include "prefix/Prefix.h"

namespace fs = std::filesystem;

namespace velmar::prefix {

namespace {

// As many links as the host allows on one path.
constexpr int kMaxLinks = 40;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds a-z alone, so bytes outside ASCII must match exactly and the outcome does not depend on
// the locale.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The unsigned parameter keeps bytes from 0x80 up from turning negative and failing the 0x20 test.
// Backslash and colon have to pass, since checkSyntax hands over a whole path rather than one
// name.
bool forbiddenInName(unsigned char c) {
  return c < 0x20 || c == '<' || c == '>' || c == '|' || c == '"' || c == '*' || c == '?';
}

Resolution fault(PathFault kind, std::string message) {
  Resolution r;
  r.fault = kind;
  r.message = std::move(message);
  return r;
}

// The one entry of `dir` that is `name` but for case; the exact spelling wins,
// else the first in byte order, so that every process picks the same one.
std::string matchName(int dir, const std::string& name, bool& found) {
  struct stat st {};
  found = true;
  // A link counts as found even when its target is gone, because resolvePath follows links itself.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  found = false;
  // An O_PATH descriptor cannot be read, so the folder is opened again through "." for the
  // listing. If that fails, found stays false and the name comes back as given.
  Fd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return name;
  DIR* d = ::fdopendir(listing.release());
  if (!d) return name;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // With "Data" and "DATA" on disk and "data" asked for, "DATA" wins, as 'A' sorts before 'a'.
    if (sameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  if (best.empty()) return name;
  found = true;
  return best;
}

std::string spelled(std::string_view velmarPath) { return "\"" + std::string(velmarPath) + "\""; }

// The checks that need no file system: length, characters, device names.
Resolution checkSyntax(std::string_view path) {
  // The control character test below would also catch a NUL, but its message would echo the path
  // with the NUL in it.
  if (path.find('\0') != std::string_view::npos) return fault(PathFault::BadName, "a path must not hold a NUL byte");
  if (path.empty()) return fault(PathFault::BadName, "an empty path names no file");
  // The limit counts the terminating zero: 259 characters pass, 260 do not. It applies to the path
  // as given, before currentDir comes in.
  if (path.size() >= kMaxPathLength)
    return fault(PathFault::TooLong, "the path is longer than " + std::to_string(kMaxPathLength - 1) + " characters");
  for (unsigned char c : path)
    if (forbiddenInName(c)) return fault(PathFault::BadName, spelled(path) + " holds a character no name may hold");
  return {};
}

}  // namespace

bool isDeviceName(std::string_view name) {
  // Everything from the first dot on is ignored, then trailing blanks and colons go: "nul.txt"
  // gives "NUL" and "lpt1 .prn" gives "LPT1".
  const std::string_view base = name.substr(0, name.find('.'));
  std::string u;
  for (char c : base) u += upper(c);
  while (!u.empty() && (u.back() == ' ' || u.back() == ':')) u.pop_back();
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "KBD$", "SCREEN$", "MOUSE$",
                                                  "POINTER$"};
  for (std::string_view d : kDevices)
    if (u == d) return true;
  // Exactly one digit from 1 to 9 may follow, so "COM1" is a device while "COM0" and "COM10" are
  // ordinary names.
  if (u.size() == 4 && (u.rfind("COM", 0) == 0 || u.rfind("LPT", 0) == 0) && u[3] >= '1' && u[3] <= '9') return true;
  return false;
}

int openBeneath(int dir, const std::string& name, int flags, mode_t mode) {
  static std::atomic<bool> haveOpenat2{true};
  // Relaxed order is enough, as the flag guards no other data: a thread that still reads true
  // merely tries the call once more.
  if (haveOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    // EAGAIN: a rename elsewhere raced the lookup; the kernel asks to try again.
    for (int attempt = 0; attempt < 8; ++attempt) {
      fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
      if (fd >= 0 || errno != EAGAIN) break;
    }
    // Other errors are the caller's answer and must not reach the fallback. The two let through
    // switch the whole process to openNoFollow for good.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    // ENOSYS: an older kernel; EPERM: a sandbox that filters the call.
    haveOpenat2.store(false, std::memory_order_relaxed);
  }
  return openNoFollow(dir, name, flags, mode);
}

int openNoFollow(int dir, const std::string& name, int flags, mode_t mode) {
  // O_NOFOLLOW guards the last component alone, so a name with a slash could still pass through a
  // link. EXDEV is what openat2 reports for an escape, and resolvePath tests for it.
  if (name.find('/') != std::string::npos || name == "..") {
    errno = EXDEV;
    return -1;
  }
  return ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

fs::path ResolvedPath::host() const {
  fs::path p = driveHost;
  for (const std::string& f : folders) p /= f;
  // Appending an empty leaf would leave a trailing slash on the path.
  if (!leaf.empty()) p /= leaf;
  return p;
}

std::string ResolvedPath::velmar() const {
  std::string s{drive, ':', '\\'};
  for (std::size_t i = 0; i < folders.size(); ++i) s += folders[i] + "\\";
  if (!leaf.empty()) return s + leaf;
  if (!folders.empty()) s.pop_back();
  return s;
}

Resolution resolvePath(const Prefix& prefix, std::string_view velmarPath, std::string_view currentDir,
                       char defaultDrive) {
  // A Resolution is true when it holds no fault, so this returns only when a check failed.
  if (Resolution bad = checkSyntax(velmarPath); !bad) return bad;
  auto split = splitVelmarPath(velmarPath, currentDir, defaultDrive);
  if (!split) return fault(PathFault::BadName, split.error().message);
  // Folder names are tested as well as the last one, so a device name anywhere in the path is
  // refused.
  for (const std::string& name : split->components) {
    if (name.size() > kMaxNameLength)
      return fault(PathFault::TooLong, "a name in " + spelled(velmarPath) + " is longer than " +
                                           std::to_string(kMaxNameLength) + " characters");
    if (isDeviceName(name)) return fault(PathFault::Device, spelled(velmarPath) + " names a device, not a file");
  }

  const char drive = split->drive;
  auto driveHost = prefix.driveRoot(drive);
  if (!driveHost) return fault(PathFault::NoDrive, driveHost.error().message);
  if (!prefix.hasDiskette(drive))
    return fault(PathFault::NotReady, std::string("drive ") + drive + ": holds no diskette");
  // The drive's root itself is the machine's setting (an inserted diskette
  // folder may be a link to it); everything below is walked.
  Fd root(::open(driveHost->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) {
    if (prefix.settings().drive(drive)->removable)
      return fault(PathFault::NotReady, std::string("drive ") + drive + ": holds no diskette");
    return fault(PathFault::Host, std::string("drive ") + drive + ": cannot be reached: " + std::strerror(errno));
  }

  Resolution result;
  ResolvedPath& out = result.path;
  out.drive = drive;
  out.driveHost = *driveHost;
  // Until a name turns out missing, dirs has one entry more than out.folders: dirs[0] is the root
  // and dirs[i + 1] is folders[i]. Push and pop both together, or the ".." step and parent refer
  // to the wrong folder.
  std::vector<Fd> dirs;
  dirs.push_back(std::move(root));
  std::deque<std::string> pending(split->components.begin(), split->components.end());
  int links = 0;
  const auto leaves = [&] {
    return fault(PathFault::LeavesDrive,
                 spelled(velmarPath) + " leads through a link outside drive " + std::string(1, drive) + ":");
  };

  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    // A link target with doubled or trailing slashes yields empty parts.
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // Only a link's target can still climb here: the user's ".." stopped at the root.
      if (out.folders.empty()) return leaves();
      out.folders.pop_back();
      dirs.pop_back();
      continue;
    }
    const int here = dirs.back().get();
    bool found = false;
    const std::string name = matchName(here, component, found);
    if (!found) {
      // Nothing below a missing name exists: the rest keeps the spelling given.
      pending.push_front(name);
      // At least the missing name itself lands in rest, so rest.back() is valid below. A ".." here
      // comes from a link target and has no existing folder to climb out of.
      std::vector<std::string> rest;
      for (std::string& part : pending) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return fault(PathFault::PathNotFound, "no folder " + spelled(velmarPath));
        rest.push_back(std::move(part));
      }
      pending.clear();
      out.leaf = std::move(rest.back());
      rest.pop_back();
      // For C:\NOPE\DEEPER\X.TXT with no NOPE, folders gain NOPE and DEEPER, the leaf is X.TXT and
      // this is true. If only X.TXT is missing it stays false, and parent is set so that the file
      // can be created.
      out.folderMissing = !rest.empty();
      for (std::string& folder : rest) out.folders.push_back(std::move(folder));
      out.exists = false;
      break;
    }
    struct stat st {};
    if (::fstatat(here, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return fault(PathFault::Host, spelled(velmarPath) + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) {
      // Counts links over the whole walk: forty are followed and the next one is a fault, which is
      // how C:\LOOP ends.
      if (++links > kMaxLinks) return fault(PathFault::LinkLoop, spelled(velmarPath) + " has links that loop");
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(here, name.c_str(), target.data(), target.size());
      if (n < 0) return fault(PathFault::Host, spelled(velmarPath) + ": " + std::strerror(errno));
      // readlinkat writes no terminating zero; its return value is the only length there is.
      target.resize(static_cast<std::size_t>(n));
      // An absolute target is refused even if it would lead back into this drive.
      if (target.empty() || target.front() == '/') return leaves();
      std::vector<std::string> parts;
      // "../IN" becomes ".." and "IN". The <= lets a trailing slash add a last empty part, which
      // makes the walk enter the name before it as a folder.
      for (std::size_t start = 0; start <= target.size();) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        parts.emplace_back(target.substr(start, end - start));
        start = end + 1;
      }
      // The target goes ahead of what is left and is read from the folder holding the link, still
      // dirs.back(). The link's own name never enters folders, so C:\IN\DATA.TXT comes out as
      // C:\INSIDE\DATA.TXT.
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    if (pending.empty()) {
      out.leaf = name;
      out.exists = true;
      out.isDirectory = S_ISDIR(st.st_mode);
      break;
    }
    if (!S_ISDIR(st.st_mode)) return fault(PathFault::PathNotFound, "no folder " + spelled(velmarPath));
    // The entry may have changed since fstatat, so the open itself must refuse links too.
    Fd next(openBeneath(here, name, O_PATH | O_DIRECTORY));
    if (!next) {
      if (errno == ELOOP || errno == EXDEV) return leaves();  // swapped for a link under our feet
      return fault(PathFault::Host, spelled(velmarPath) + ": " + std::strerror(errno));
    }
    out.folders.push_back(name);
    dirs.push_back(std::move(next));
  }

  // The drive's root also ends here, with no folders and an empty leaf, as does a link target with
  // a trailing slash.
  if (out.leaf.empty() && pending.empty() && !out.exists) {
    // The path named a folder reached by "..": it is the top of the walk.
    out.exists = true;
    out.isDirectory = true;
    if (!out.folders.empty()) {
      // Moves the folder into leaf and drops its descriptor, so that parent is again the folder
      // holding leaf. For the root, parent is the root itself.
      out.leaf = out.folders.back();
      out.folders.pop_back();
      dirs.pop_back();
    }
  }
  // With a folder missing, the last open descriptor is not the one that would hold leaf, so parent
  // stays unset.
  if (!out.folderMissing) out.parent = std::move(dirs.back());
  return result;
}

}  // namespace velmar::prefix
