// Programs of the desktop that `velmar` starts to outlive the command (the
// X viewer, the web viewer, the host bridge): each lies beside `velmar`,
// says one line on its ready descriptor (fd 3) once it is up or has failed
// ("ok ...", "already ...", "error ..."), and writes its messages to a log
// in the run folder, not to whoever reads the command's output.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Result.h"

namespace velmar::cli {

// How long such a program may take to come up.
inline constexpr int kReadyTimeoutMs = 15000;

// A program that lies beside `velmar` itself.
std::filesystem::path programBeside(const char* name);

// The started program and the one line it said (empty if it ended or did
// not answer in time).
struct Started {
  pid_t pid = -1;
  std::string line;
};

// Starts the program in a session of its own with its arguments and then
// `--ready-fd 3`, and waits for its line.
velmar::Result<Started> startOnItsOwn(const std::filesystem::path& program, std::vector<std::string> args,
                                      const std::string& log);

// A program that did not come up is ended; the command says what it said
// (`who` names it: "viewer", "bridge"), or where to look.
int notUp(const Started& started, const std::string& log, const std::string& who);

}  // namespace velmar::cli
