// Where a program named for a start is found: the one search order of
// every start, a program's DosExecPgm, `velmar run` and the shell's program
// objects alike. A Velmar path names its file. A bare name, and the name
// with ".EXE" when it has no extension, is looked for in the current
// folder, then in each folder of the program search path, then among the
// system's own programs (UNPACK.EXE, E.EXE, ...), which lie outside the
// drives. On the drives every look goes through the resolver, so a link
// that leads off the drive is not followed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prefix/Resolver.h"

namespace velmar::prefix {

struct FoundProgram {
  std::filesystem::path host;
  std::string velmar;  // its Velmar name; the file name alone for a system program
};

struct ProgramSearch {
  enum class Miss { None, NotFound, FolderMissing, IsFolder, Refused };
  std::optional<FoundProgram> program;
  Miss miss = Miss::None;
  // For Refused: what the resolver said of the first path it refused.
  PathFault fault = PathFault::None;
  std::string message;
  explicit operator bool() const { return program.has_value(); }
};

// resolve takes a Velmar path apart against the caller's current drive and
// folders. currentFolder is an absolute Velmar folder, searched first;
// systemFolder is the host folder of the system's programs.
ProgramSearch findProgram(std::string_view name, std::string_view currentFolder,
                          const std::vector<std::string>& searchPath, const std::filesystem::path& systemFolder,
                          const std::function<Resolution(std::string_view)>& resolve);

}  // namespace velmar::prefix
