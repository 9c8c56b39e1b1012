#include "cli/ProgramsOnTheirOwn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "cli/Command.h"

extern char** environ;

namespace velmar::cli {

namespace fs = std::filesystem;

fs::path programBeside(const char* name) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::path(".") : self.parent_path()) / name;
}

namespace {

// The program's one line on its ready descriptor, or empty if it ended or
// did not answer in time.
std::string readyLine(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    char buf[512];
    long got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return line;
    line.append(buf, static_cast<std::size_t>(got));
    if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
  }
}

}  // namespace

velmar::Result<Started> startOnItsOwn(const fs::path& program, std::vector<std::string> args, const std::string& log) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return Error{"cannot make a pipe for " + program.filename().string()};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  args.insert(args.begin(), path);
  args.insert(args.end(), {"--ready-fd", "3"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Started started;
  int rc = posix_spawn(&started.pid, path.c_str(), &actions, &attrs, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  ::close(ready[1]);
  if (rc != 0) {
    ::close(ready[0]);
    return Error{"cannot start " + path + ": " + std::strerror(rc)};
  }
  started.line = readyLine(ready[0]);
  ::close(ready[0]);
  return started;
}

int notUp(const Started& started, const std::string& log, const std::string& who) {
  ::kill(started.pid, SIGTERM);
  ::waitpid(started.pid, nullptr, 0);
  if (started.line.rfind("error ", 0) == 0) return fail("the " + who + " cannot start: " + started.line.substr(6));
  return fail("the " + who + " did not come up (see " + log + ")");
}

}  // namespace velmar::cli
