// The program's machine, its current drive and folders, and what the file
// and process calls share to go from a Velmar path to a host file.
#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "client/DosState.h"
#include "prefix/Fd.h"
#include "prefix/Sharing.h"

namespace fs = std::filesystem;
using velmar::prefix::PathFault;
using velmar::prefix::Resolution;

namespace velmar::client::dos {

// ---- the program's machine and current folders -------------------------------------

namespace {

// Guards gDrive and gFolders together. It is not recursive, so a function holding it must not call
// currentDrive or currentFolder; resolve calls both without holding it.
std::mutex gFolderMutex;
char gDrive = 0;  // 0 until read from the environment
// Keyed by capital drive letter. A drive with no entry counts as being at its root.
std::map<char, std::string> gFolders;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Called with gFolderMutex held.
void loadFolders() {
  // A nonzero gDrive marks the environment as already read, so later calls keep what the program
  // has set since.
  if (gDrive) return;
  const prefix::Prefix* m = machine();
  gDrive = m ? m->settings().bootDrive : 'C';
  const char* inherited = std::getenv("VELMAR_CURDIRS");
  if (!inherited) return;
  std::string_view rest = inherited;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    const std::string_view entry = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    // An entry must start like "A:\"; shorter or relative ones, such as the empty piece between
    // two semicolons, are skipped.
    if (entry.size() < 3 || entry[1] != ':' || entry[2] != '\\') continue;
    const char drive = upper(entry[0]);
    // Without a machine every entry is dropped here, and the current drive stays 'C'.
    if (!m || !m->settings().drive(drive)) continue;
    gFolders[drive] = std::string(entry);
    gFolders[drive][0] = drive;
    // The first accepted entry names the current drive, even if others before it were skipped:
    // "C:\VELMAR;A:\" gives C, but A if the machine has no drive C.
    if (first) gDrive = drive;
    first = false;
  }
}

}  // namespace

// A running program's file is open in it, denying writes, from its start to
// its end: another program's DosOpen for writing, DosDelete or DosCopy over
// it, and UNPACK.EXE replacing it, see the share and leave it alone.
struct RunningProgramFile {
  prefix::Fd fd{::open("/proc/self/exe", O_RDONLY | O_CLOEXEC)};
  RunningProgramFile() {
    if (fd) prefix::takeShare(fd.get(), {.reads = true, .denyWrite = true});
  }
};
const RunningProgramFile gRunningProgramFile;

const prefix::Prefix* machine() {
  static std::once_flag once;
  static std::optional<prefix::Prefix> opened;
  // A failed open is remembered too: later calls return null without trying again.
  std::call_once(once, [] {
    if (auto p = prefix::Prefix::open()) opened.emplace(std::move(*p));
  });
  return opened ? &*opened : nullptr;
}

char currentDrive() {
  std::lock_guard lock(gFolderMutex);
  loadFolders();
  return gDrive;
}

std::string currentFolder(char drive) {
  std::lock_guard lock(gFolderMutex);
  loadFolders();
  drive = upper(drive);
  auto it = gFolders.find(drive);
  return it != gFolders.end() ? it->second : std::string{drive, ':', '\\'};
}

void setCurrentDrive(char drive) {
  std::lock_guard lock(gFolderMutex);
  // Loading comes before the change: with gDrive already set, a later loadFolders would return at
  // once and the inherited folders would be lost.
  loadFolders();
  gDrive = upper(drive);
}

void setCurrentFolder(char drive, std::string velmarFolder) {
  std::lock_guard lock(gFolderMutex);
  loadFolders();
  gFolders[upper(drive)] = std::move(velmarFolder);
}

std::string currentFoldersForChild() {
  std::lock_guard lock(gFolderMutex);
  loadFolders();
  // The current drive goes first, with its root if it has no entry, because loadFolders in the
  // child takes its current drive from the first entry it accepts.
  auto it = gFolders.find(gDrive);
  std::string out = it != gFolders.end() ? it->second : std::string{gDrive, ':', '\\'};
  for (const auto& [drive, folder] : gFolders)
    if (drive != gDrive) out += ";" + folder;
  return out;
}

Resolution resolve(std::string_view velmarPath) {
  const prefix::Prefix* m = machine();
  if (!m) {
    Resolution r;
    r.fault = PathFault::Host;
    r.message = "the machine's prefix cannot be opened";
    return r;
  }
  const bool namesDrive = velmarPath.size() >= 2 && velmarPath[1] == ':';
  // A path that names a drive is resolved against that drive's own folder: with C current,
  // "a:X.TXT" starts from the current folder of A.
  const char drive = namesDrive ? upper(velmarPath[0]) : currentDrive();
  return prefix::resolvePath(*m, velmarPath, currentFolder(drive), currentDrive());
}

APIRET faultCode(PathFault fault) {
  switch (fault) {
    case PathFault::None: return NO_ERROR;
    case PathFault::BadName: return ERROR_INVALID_NAME;
    case PathFault::TooLong: return ERROR_FILENAME_EXCED_RANGE;
    case PathFault::Device: return ERROR_ACCESS_DENIED;
    case PathFault::NoDrive: return ERROR_INVALID_DRIVE;
    case PathFault::NotReady: return ERROR_NOT_READY;
    case PathFault::PathNotFound: return ERROR_PATH_NOT_FOUND;
    case PathFault::LeavesDrive: return ERROR_ACCESS_DENIED;
    case PathFault::LinkLoop: return ERROR_PATH_NOT_FOUND;
    case PathFault::Host: return ERROR_ACCESS_DENIED;
  }
  // Reached only by a value outside the cases above.
  return ERROR_ACCESS_DENIED;
}

APIRET errnoCode(int error) {
  switch (error) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EIO: return ERROR_WRITE_FAULT;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;  // a running program's file, opened for writing
    default: return ERROR_ACCESS_DENIED;
  }
}

std::string programName() {
  static const std::string name = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Set by whoever started the program by its Velmar name; believed only
    // for the executable it was set for, not inherited by another.
    const char* velmar = std::getenv("VELMAR_PROGRAM");
    const char* host = std::getenv("VELMAR_PROGRAM_HOST");
    // Compares the files themselves, not the spelling of their paths; an error counts as no match.
    if (velmar && host && fs::equivalent(host, exe, ec)) return std::string(velmar);
    if (const prefix::Prefix* m = machine()) {
      for (const prefix::Drive& d : m->settings().drives) {
        auto root = m->driveRoot(d.letter);
        // The link read from /proc/self/exe is an absolute path with symbolic links resolved, and
        // lexically_relative compares text only, so the root must be resolved likewise.
        const fs::path canonicalRoot = root ? fs::weakly_canonical(*root, ec) : fs::path();
        if (canonicalRoot.empty()) continue;
        const fs::path below = exe.lexically_relative(canonicalRoot);
        // A leading ".." means the executable lies outside this drive. With root /m/c,
        // /m/c/APPS/E.EXE leaves APPS/E.EXE, which becomes "C:\APPS\E.EXE" for drive C.
        if (below.empty() || *below.begin() == "..") continue;
        std::string name{d.letter, ':'};
        for (const fs::path& part : below) name += "\\" + part.string();
        return name;
      }
    }
    return exe.filename().string();
  }();
  return name;
}

}  // namespace velmar::client::dos
