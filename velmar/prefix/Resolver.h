// The one way from a Velmar path to a host file. Every open, create,
// rename, delete, folder walk and program start goes through resolvePath,
// which walks the drive one folder at a time, holding each folder open, and
// follows a symbolic link only while it stays beneath the drive's root: a
// link that points at a host folder, an absolute link, or one that climbs
// above the root is refused, not followed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "prefix/Fd.h"

namespace velmar::prefix {

class Prefix;

// Longest Velmar path, terminating zero included, and longest name in it.
inline constexpr std::size_t kMaxPathLength = 260;
inline constexpr std::size_t kMaxNameLength = 255;

enum class PathFault {
  None,
  BadName,       // characters a name may not hold, a NUL byte, bad drive syntax
  TooLong,       // the path or one of its names is longer than allowed
  Device,        // a name of a device (LPT1, NUL, CON, ...) used as a file
  NoDrive,       // the machine has no such drive
  NotReady,      // a removable drive with no diskette in it
  PathNotFound,  // a folder on the way is missing or is not a folder
  LeavesDrive,   // a link on the way points outside the drive
  LinkLoop,      // links that lead to each other without end
  Host,          // the host refused (permissions, I/O)
};

struct ResolvedPath {
  char drive = 'C';
  std::filesystem::path driveHost;  // the host folder of the drive's root
  std::vector<std::string> folders;  // real spelling of the folders below the root, links applied
  std::string leaf;                  // real name of the last component in its folder; empty for the root
  Fd parent;                         // the folder holding `leaf`, opened beneath the root (O_PATH)
  bool exists = false;               // `leaf` is there (for the root: always)
  bool isDirectory = false;
  bool folderMissing = false;        // a folder on the way is missing: no `parent`, nothing exists

  // The host name of the result; for callers that need a path (a library
  // that opens by name, a program start). Links inside the drive are applied.
  std::filesystem::path host() const;
  // "C:\VELMAR\APPS\X.EXE" in the real spelling.
  std::string velmar() const;
};

struct Resolution {
  ResolvedPath path;
  PathFault fault = PathFault::None;
  std::string message;  // for a person: what is wrong with which path
  explicit operator bool() const { return fault == PathFault::None; }
};

// Takes a Velmar path apart against the current folder (an absolute Velmar
// path, empty for the root of defaultDrive) and walks it beneath its drive.
// Neither a missing last component nor a missing folder on the way is a
// fault (exists = false, folderMissing); a file where a folder should be is.
Resolution resolvePath(const Prefix& prefix, std::string_view velmarPath, std::string_view currentDir,
                       char defaultDrive);

// True for the names the system keeps for its devices, with or without an
// extension ("LPT1", "nul.txt", "CLOCK$").
bool isDeviceName(std::string_view name);

// Opens `name` in the folder `dir` without following a link: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS where the
// kernel has it, openat with O_NOFOLLOW otherwise. -1 with errno on failure.
int openBeneath(int dir, const std::string& name, int flags, mode_t mode = 0);
// What openBeneath falls back to: one name, never "..", never a link.
int openNoFollow(int dir, const std::string& name, int flags, mode_t mode = 0);

}  // namespace velmar::prefix
