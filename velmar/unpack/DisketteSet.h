// The distribution diskettes: a list of files spread over diskette folders
// of a given capacity, with the marker file of each diskette and the install
// script INSTALL.INI that describes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace velmar::unpack {

// One line of a file list:
//
//   [optional] packed PATH [TARGET [MAP]]   installed: packed, on any diskette
//   [optional] setup PATH                   the installer's own: as it is, on diskette 1
//
// TARGET is what the install script appends to the target folder ("-" for
// nothing), MAP the option bits in C notation (default 0: always installed).
// An optional file that does not exist is left out of the set.
struct SetFile {
  enum class Kind { Packed, Setup };
  Kind kind = Kind::Packed;
  std::filesystem::path path;
  std::string target;
  std::string map = "0";
  bool optional = false;
};

// Paths that are not absolute are taken against `base`. Errors say the line.
velmar::Result<std::vector<SetFile>> parseFileList(std::string_view text, const std::filesystem::path& base);

struct SetOptions {
  std::uint64_t capacity = 1474560;  // bytes a diskette holds
  std::string product = "ZORVANK2";  // application of the file list in INSTALL.INI
  std::string labelStem = "ZORVANK"; // marker files: ZORVANK.DK1, ZORVANK.DK2, ...
};

struct DisketteReport {
  std::string folder;              // DISK1, DISK2, ...
  std::vector<std::string> files;  // names on it, marker and INSTALL.INI included
  std::uint64_t used = 0;          // bytes taken, counted in whole 512-byte sectors
};

struct SetReport {
  std::vector<DisketteReport> diskettes;
  std::vector<std::string> leftOut;  // optional files that do not exist
};

// Bytes a file of `size` takes on a diskette: whole sectors of 512 bytes.
std::uint64_t sectorBytes(std::uint64_t size);

// The marker file name of diskette i (1-based): at most 12 characters.
std::string markerName(std::string_view stem, int diskette);

// Makes the set in `outDir` (DISK1, DISK2, ...; an earlier set there is
// replaced). A file that does not fit on one diskette is an Error.
velmar::Result<SetReport> buildDisketteSet(const std::vector<SetFile>& files, const std::filesystem::path& outDir,
                                           const SetOptions& options);

}  // namespace velmar::unpack
