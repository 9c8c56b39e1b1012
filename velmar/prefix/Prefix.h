// The machine prefix: one directory that holds a whole simulated Velmar
// machine (its drives, settings, printer spool and the desktop server's run
// directory). Every program of the desktop finds its files through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"
#include "prefix/Settings.h"

namespace velmar::prefix {

// The first lock-up password of a new machine, stored only as its hash.
inline constexpr std::string_view kDefaultLockupPassword = "velmar";

// A Velmar path taken apart: the drive and the folders and file below its
// root, with "." and ".." already applied (".." stops at the root).
struct VelmarPath {
  char drive = 'C';
  std::vector<std::string> components;
};

// Splits "C:\A\B", "c:/a/b", "\A" (on the current drive), "C:A" and "A\B"
// (against currentDir, itself an absolute Velmar path such as "C:\VELMAR";
// empty means the root of defaultDrive). Bad syntax gives an Error.
velmar::Result<VelmarPath> splitVelmarPath(std::string_view path, std::string_view currentDir, char defaultDrive);

// A diskette in a removable drive. Its folder is the diskette itself: what
// programs write to it stays there when it is taken out.
struct Diskette {
  std::string label;             // at most 11 characters, upper case
  std::uint64_t capacity = 0;    // bytes
  std::uint32_t serial = 0;      // changes with every insertion
  std::filesystem::path folder;  // the host folder that is the diskette
};

inline constexpr std::uint64_t kDisketteCapacity = 1474560;  // 1.44 MB

// Bytes the files below a host folder take, each rounded up to whole
// allocation units of `unit` bytes; links are not followed. 64-bit
// throughout, as a drive may hold more than 4 GB.
std::uint64_t bytesBelow(const std::filesystem::path& dir, std::uint64_t unit = 1);

// Bytes of one allocation unit of a drive of `capacity` bytes: a sector for
// diskettes, 4 KiB for fixed drives, doubled until the drive's unit count
// fits the 32-bit fields. Files are counted against a drive in these units.
std::uint64_t allocationUnit(const Drive* drive, std::uint64_t capacity);

class Prefix {
 public:
  // The prefix named by $VELMAR_PREFIX, or ~/.velmar; made with defaults on first use.
  static velmar::Result<Prefix> open();
  static velmar::Result<Prefix> open(const std::filesystem::path& root);
  // Where open() looks: $VELMAR_PREFIX, else ~/.velmar; empty when neither is known.
  static std::filesystem::path defaultRoot();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path runDir() const { return root_ / "run"; }  // mode 0700: it holds the server's socket
  std::filesystem::path settingsFile() const { return root_ / "settings.ini"; }
  const Settings& settings() const { return settings_; }

  // The host folder of a drive's root; Error for a drive the machine lacks.
  velmar::Result<std::filesystem::path> driveRoot(char letter) const;
  // Where LPT1 spools to when no command is set.
  std::filesystem::path lpt1SpoolFile() const;
  // Beside the spool, one line per finished job: when it ended (milliseconds
  // since the epoch), where it starts in the spool, and its size in bytes.
  std::filesystem::path lpt1JobsFile() const;
  // LPT1 can be switched off line; opening it then fails.
  bool printerOnline() const;
  velmar::Result<void> setPrinterOnline(bool online) const;

  // A fixed drive always holds its medium; a removable one only while a
  // diskette is in it (one inserted with insertDiskette, or files put into
  // the drive's folder by hand).
  bool hasDiskette(char letter) const;
  std::optional<Diskette> diskette(char letter) const;
  // Puts the folder in the drive as a diskette; fails when the drive holds
  // one already or the folder's files do not fit in `capacity`.
  velmar::Result<Diskette> insertDiskette(char letter, const std::filesystem::path& folder, std::string label,
                                          std::uint64_t capacity) const;
  // Takes the diskette out; a copy of an image (in imagesFolder) goes with it.
  velmar::Result<void> ejectDiskette(char letter) const;
  // Where diskette images are unpacked to be put in a drive.
  std::filesystem::path imagesFolder() const { return root_ / "diskettes" / "images"; }
  // The capacity free-space queries and writes count against: the
  // diskette's for a removable drive, the settings' size otherwise.
  std::uint64_t driveCapacity(char letter) const;

  // Velmar path -> host path, through resolvePath (prefix/Resolver.h): each
  // component is matched without regard to case against what exists, links
  // are followed only while they stay inside the drive, and a path that
  // leaves it is an Error. Names that do not exist (the file, or folders
  // on the way and what is below them) keep the spelling given. Relative paths are taken against the root of the boot drive, or
  // against currentDir.
  velmar::Result<std::filesystem::path> hostPath(std::string_view velmarPath) const;
  velmar::Result<std::filesystem::path> hostPath(std::string_view velmarPath, std::string_view currentDir) const;

  // Stores a new salted hash in the settings file, replaced atomically; the
  // rest of the file is kept line for line.
  velmar::Result<void> setLockupPassword(std::string_view password);
  bool checkLockupPassword(std::string_view password) const;

 private:
  velmar::Result<void> makeSystemFolders() const;
  velmar::Result<void> makeFolderBeneath(std::string_view velmarPath) const;

  Prefix(std::filesystem::path root, Settings settings) : root_(std::move(root)), settings_(std::move(settings)) {}

  std::filesystem::path root_;
  Settings settings_;
};

}  // namespace velmar::prefix
