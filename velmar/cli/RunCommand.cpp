// `velmar run`: a program started on the desktop by host path, Velmar path
// or bare name on the search path.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/Command.h"
#include "client/connection/Connection.h"
#include "common/Json.h"
#include "common/Result.h"
#include "prefix/Prefix.h"
#include "prefix/ProgramSearch.h"
#include "prefix/Resolver.h"

extern char** environ;

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;
using namespace velmar::protocol;
using velmar::client::Connection;

struct ProgramToRun {
  fs::path host;
  std::string velmar;  // its Velmar name, when it lies on a drive
};

// A program given by host path, or as any start finds one
// (prefix/ProgramSearch.h): a Velmar path, or a bare name in the folder it
// starts in, along the search path, then among the system's programs.
// Velmar names go through the prefix's resolver, so a link planted in a
// drive cannot have a host program started under a Velmar name.
velmar::Result<ProgramToRun> resolveProgram(const std::string& name, const std::string& startFolder,
                                            const prefix::Prefix& prefix) {
  std::error_code ec;
  if (name.find('/') != std::string::npos && fs::exists(name, ec)) return ProgramToRun{fs::absolute(name), {}};
  const char boot = prefix.settings().bootDrive;
  prefix::ProgramSearch found = prefix::findProgram(
      name, startFolder, prefix.settings().searchPath, ownDirectory(),
      [&](std::string_view velmarPath) { return prefix::resolvePath(prefix, velmarPath, startFolder, boot); });
  if (found) {
    const bool onDrive = found.program->velmar.find(':') != std::string::npos;
    return ProgramToRun{found.program->host, onDrive ? found.program->velmar : std::string()};
  }
  if (found.miss == prefix::ProgramSearch::Miss::Refused) return velmar::Error{found.message};
  return velmar::Error{"no such program: " + name};
}

int cmdRun(const Args& argsIn) {
  Args args = argsIn;
  bool wait = false, passExitCode = false;
  std::string cwd;
  while (!args.empty() && (args[0] == "--wait" || args[0] == "--exit-code" || args[0] == "--cwd")) {
    if (args[0] != "--cwd") {
      wait = true;
      passExitCode = passExitCode || args[0] == "--exit-code";
      args.erase(args.begin());
      continue;
    }
    if (args.size() < 2) return usage("--cwd needs a Velmar folder");
    cwd = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage("missing PROGRAM");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  // The program is looked for first in the folder it starts in: the one
  // given, or the boot drive's root, where a program started without one
  // begins.
  std::string startFolder{prefix->settings().bootDrive, ':', '\\'};
  prefix::Resolution folder;
  if (!cwd.empty()) {
    folder = prefix::resolvePath(*prefix, cwd, {}, prefix->settings().bootDrive);
    if (!folder) return fail(folder.message);
    if (!folder.path.exists || !folder.path.isDirectory) return fail("no folder " + cwd);
    startFolder = folder.path.velmar();
  }
  auto resolved = resolveProgram(args[0], startFolder, *prefix);
  if (!resolved) return fail(resolved.error().message);
  const fs::path* program = &resolved->host;
  // The program would start the desktop itself; starting it here first
  // means a program that fails early has not left a desktop half made.
  if (!startDesktop()) return kNotFound;
  // The program starts in a Velmar folder: its current drive and folder,
  // and the host folder under it for what it opens by host name.
  std::string hostCwd;
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    if (entry.rfind("VELMAR_CURDIRS=", 0) == 0 || entry.rfind("VELMAR_PROGRAM", 0) == 0 ||
        entry.rfind("VELMAR_CMDLINE=", 0) == 0)
      continue;
    envStore.emplace_back(entry);
  }
  if (!cwd.empty()) {
    hostCwd = folder.path.host().string();
    envStore.push_back("VELMAR_CURDIRS=" + folder.path.velmar());
  }
  if (!resolved->velmar.empty()) {
    envStore.push_back("VELMAR_PROGRAM=" + resolved->velmar);
    envStore.push_back("VELMAR_PROGRAM_HOST=" + resolved->host.string());
    std::string line;
    for (std::size_t i = 1; i < args.size(); ++i) line += (i > 1 ? " " : "") + args[i];
    envStore.push_back("VELMAR_CMDLINE=" + line);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  fs::path logs = prefix->runDir() / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  std::string log = (logs / (program->filename().string() + ".log")).string();

  std::vector<std::string> argvStore;
  argvStore.push_back(program->string());
  argvStore.insert(argvStore.end(), args.begin() + 1, args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!hostCwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, hostCwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A started program belongs to the desktop, not to this command's terminal.
  if (!wait) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("cannot start " + program->string());
  if (!wait) return succeed(JsonWriter().beginObject().member("pid", static_cast<std::int64_t>(pid)).endObject());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  JsonWriter j;
  j.beginObject().member("pid", static_cast<std::int64_t>(pid));
  int code = 0;
  if (WIFEXITED(status)) {
    code = WEXITSTATUS(status);
    j.member("exitCode", code);
  } else {
    code = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    j.key("exitCode").null();
    j.member("signal", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  print(j.endObject());
  return passExitCode ? code : kOk;
}

const Register registered[] = {
    {{.name = "run",
      .run = cmdRun,
      .usage = "[--wait | --exit-code] [--cwd FOLDER] PROGRAM [ARGS...]",
      .summary = "Starts a program by host path, Velmar path or bare name, starting the desktop if need be; "
                 "prints {\"pid\":N}. A bare name is looked for as a program's DosExecPgm looks: in the folder "
                 "it starts in, along search_path, then among the system's programs. With --wait it waits for the program to end and "
                 "adds its \"exitCode\" (exit 0 whatever the program returned); with --exit-code it also ends "
                 "with the program's exit code. With --cwd the program starts in that Velmar folder as its "
                 "current drive and folder. Output goes to run/logs/PROGRAM.log.",
      .examples = {"velmar run SAMPLE.EXE --title 'Mail - Inbox'", "velmar run C:\\VELMAR\\APPS\\ZORVANK.EXE",
                   "velmar run --wait PROBE.EXE", "velmar run --cwd A:\\ A:\\INSTALL.EXE"},
      .minArgs = 1,
      .maxArgs = kAnyNumber,
      .options = {{"--wait", false}, {"--exit-code", false}, {"--cwd", true}},
      .restIsVerbatim = true,
      .startsDesktop = true}},
};

}  // namespace
}  // namespace velmar::cli
