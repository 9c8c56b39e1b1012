#include "shell/StartProgram.h"

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <csignal>
#include <spawn.h>
#include <unistd.h>

#include "common/ArgumentWords.h"
#include "prefix/Prefix.h"
#include "prefix/ProgramSearch.h"
#include "prefix/Resolver.h"

extern char** environ;

namespace fs = std::filesystem;

namespace velmar::shell {

namespace {

fs::path ownDirectory() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

}  // namespace

std::vector<std::string> splitParameters(std::string_view parameters) { return velmar::splitArgumentWords(parameters); }

int startProgram(const std::string& exeName, const std::string& parameters, const std::string& startupDir,
                 std::string& error) {
  auto prefix = prefix::Prefix::open();
  if (!prefix) {
    error = prefix.error().message;
    return 0;
  }
  std::string boot{prefix->settings().bootDrive, ':', '\\'};
  // "C:\ZORVANK\." is the folder C:\ZORVANK, in its real spelling.
  prefix::Resolution folder =
      prefix::resolvePath(*prefix, startupDir.empty() ? boot : startupDir, boot, prefix->settings().bootDrive);
  if (!folder || !folder.path.exists || !folder.path.isDirectory) {
    error = "The start-up folder " + startupDir + " does not exist.";
    return 0;
  }
  // Found as any start finds it, first in the folder it starts in.
  const std::string startFolder = folder.path.velmar();
  prefix::ProgramSearch found;
  if (!exeName.empty())
    found = prefix::findProgram(exeName, startFolder, prefix->settings().searchPath, ownDirectory(),
                                [&](std::string_view velmarPath) {
                                  return prefix::resolvePath(*prefix, velmarPath, startFolder,
                                                             prefix->settings().bootDrive);
                                });
  if (!found) {
    error = "The program " + exeName + " cannot be found.";
    return 0;
  }
  const prefix::FoundProgram* program = &*found.program;
  const fs::path dir = folder.path.host();
  std::error_code ec;

  std::vector<std::string> store{program->host.string()};
  for (std::string& a : splitParameters(parameters)) store.push_back(std::move(a));
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The started program learns its current drive and folder, and its
  // argument string, as any started program does (DosExecPgm passes the
  // same); what the shell itself inherited is not passed on.
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    if (entry.rfind("VELMAR_CURDIRS=", 0) != 0 && entry.rfind("VELMAR_PROGRAM", 0) != 0 &&
        entry.rfind("VELMAR_CMDLINE=", 0) != 0)
      envStore.emplace_back(entry);
  }
  envStore.push_back("VELMAR_CURDIRS=" + folder.path.velmar());
  envStore.push_back("VELMAR_PROGRAM=" + program->velmar);
  envStore.push_back("VELMAR_PROGRAM_HOST=" + program->host.string());
  envStore.push_back("VELMAR_CMDLINE=" + parameters);
  // The libraries a program is linked with by name are found as
  // DosLoadModule finds them: beside the program, then along the machine's
  // module path (an installed ZORVANK.EXE in C:\VELMAR\APPS takes its
  // ZORVHOOK.DLL from C:\VELMAR\APPS\DLL).
  std::string libraryPath = program->host.parent_path().string();
  for (const std::string& folder : prefix->settings().modulePath)
    if (auto host = prefix->hostPath(folder)) libraryPath += ":" + host->string();
  std::erase_if(envStore, [](const std::string& e) { return e.rfind("LD_LIBRARY_PATH=", 0) == 0; });
  envStore.push_back("LD_LIBRARY_PATH=" + libraryPath);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  fs::path logs = prefix->runDir() / "logs";
  fs::create_directories(logs, ec);
  std::string log = (logs / (program->host.filename().string() + ".log")).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The shell lets its children go unwaited; the program itself must get
  // its own children's ends.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program->host.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = "The program " + exeName + " cannot be started.";
    return 0;
  }
  return pid;
}

}  // namespace velmar::shell
