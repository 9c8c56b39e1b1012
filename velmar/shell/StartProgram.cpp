#include "shell/StartProgram.h"

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <csignal>
#include <spawn.h>
#include <unistd.h>

#include "prefix/Prefix.h"

extern char** environ;

namespace fs = std::filesystem;

namespace velmar::shell {

namespace {

fs::path ownDirectory() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::optional<fs::path> fileIn(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (sameName(e.path().filename().string(), name) && e.is_regular_file(ec)) return e.path();
  return std::nullopt;
}

// A Velmar path names its file; a bare name is looked for along the program
// search path, then beside the desktop's own programs.
std::optional<fs::path> findProgram(const prefix::Prefix& prefix, const std::string& name) {
  std::error_code ec;
  if (name.find_first_of(":\\/") != std::string::npos) {
    auto host = prefix.hostPath(name);
    if (host && fs::is_regular_file(*host, ec)) return *host;
    return std::nullopt;
  }
  for (const std::string& dir : prefix.settings().searchPath)
    if (auto host = prefix.hostPath(dir))
      if (auto found = fileIn(*host, name)) return found;
  return fileIn(ownDirectory(), name);
}

// "C:\ZORVANK\." -> "C:\ZORVANK": the folder as the started program sees it.
std::string velmarFolder(const prefix::VelmarPath& p) {
  std::string out{p.drive, ':', '\\'};
  for (std::size_t i = 0; i < p.components.size(); ++i) {
    if (i) out += '\\';
    out += p.components[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> splitParameters(std::string_view parameters) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

int startProgram(const std::string& exeName, const std::string& parameters, const std::string& startupDir,
                 std::string& error) {
  auto prefix = prefix::Prefix::open();
  if (!prefix) {
    error = prefix.error().message;
    return 0;
  }
  auto program = exeName.empty() ? std::nullopt : findProgram(*prefix, exeName);
  if (!program) {
    error = "The program " + exeName + " cannot be found.";
    return 0;
  }
  std::string boot{prefix->settings().bootDrive, ':', '\\'};
  auto split = prefix::splitVelmarPath(startupDir.empty() ? boot : startupDir, boot, prefix->settings().bootDrive);
  std::optional<fs::path> dir;
  if (split)
    if (auto host = prefix->hostPath(velmarFolder(*split))) dir = *host;
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) {
    error = "The start-up folder " + startupDir + " does not exist.";
    return 0;
  }

  std::vector<std::string> store{program->string()};
  for (std::string& a : splitParameters(parameters)) store.push_back(std::move(a));
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The started program learns its current Velmar folder from its
  // environment, as a child inherits it on the target.
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("VELMAR_CURRENT_DIR=", 0) != 0) envStore.emplace_back(*e);
  envStore.push_back("VELMAR_CURRENT_DIR=" + velmarFolder(*split));
  // The libraries a program is linked with by name are found as
  // DosLoadModule finds them: beside the program, then along the machine's
  // module path (an installed ZORVANK.EXE in C:\VELMAR\APPS takes its
  // ZORVHOOK.DLL from C:\VELMAR\APPS\DLL).
  std::string libraryPath = program->parent_path().string();
  for (const std::string& folder : prefix->settings().modulePath)
    if (auto host = prefix->hostPath(folder)) libraryPath += ":" + host->string();
  std::erase_if(envStore, [](const std::string& e) { return e.rfind("LD_LIBRARY_PATH=", 0) == 0; });
  envStore.push_back("LD_LIBRARY_PATH=" + libraryPath);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  fs::path logs = prefix->runDir() / "logs";
  fs::create_directories(logs, ec);
  std::string log = (logs / (program->filename().string() + ".log")).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir->c_str());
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
  int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = "The program " + exeName + " cannot be started.";
    return 0;
  }
  return pid;
}

}  // namespace velmar::shell
