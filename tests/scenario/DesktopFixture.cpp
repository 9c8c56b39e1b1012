/*
 * Runs the velmar command as a child process, collects its exit code and output, and builds the
 * rest of a scenario desktop on that. The constructor creates the prefix and exports it before the
 * first command, because children find their desktop through the inherited environment. Queries
 * parse the command's JSON output afresh on every call, so waiting means polling them. Pids of
 * started programs are kept until the destructor kills what is left and deletes the prefix.
 */
#include "DesktopFixture.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace scenario {

namespace fs = std::filesystem;

nlohmann::json CommandResult::json() const {
  // With exceptions off, unparsable output becomes a null value, over which a range-for loops zero
  // times.
  auto j = nlohmann::json::parse(out, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

fs::path Desktop::binDir() { return fs::path(VELMAR_TEST_BIN_DIR); }

Desktop::Desktop() {
  // Short, because the server's socket path must fit a Unix address.
  char templ[] = "/tmp/vlm-XXXXXX";
  // mkdtemp replaces the X's in place, so templ holds the real path afterwards.
  if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
  prefix_ = templ;
  ::setenv("VELMAR_PREFIX", prefix_.c_str(), 1);
  auto up = velmar({"up"});
  if (up.exitCode != 0) throw std::runtime_error("velmar up failed: " + up.err);
}

Desktop::~Desktop() {
  velmar({"down"});
  for (int pid : pids_) ::kill(pid, SIGKILL);
  // A desktop that did not go down in order is stopped all the same.
  auto status = velmar({"status"});
  if (status.exitCode == 0) {
    auto j = status.json();
    if (j.contains("pid")) ::kill(j["pid"].get<int>(), SIGKILL);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(prefix_, ec);
}

CommandResult Desktop::velmar(const std::vector<std::string>& args) const { return run(args, nullptr); }

CommandResult Desktop::velmarWithInput(const std::vector<std::string>& args, const std::string& input) const {
  return run(args, &input);
}

// A null input leaves the child with the caller's own standard input. An exit code of -1 means
// that the command did not start or did not exit normally.
CommandResult Desktop::run(const std::vector<std::string>& args, const std::string* input) const {
  std::vector<std::string> store{(binDir() / "velmar").string()};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of store, which must not change from here until the spawn.
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2], in[2] = {-1, -1};
  // Close-on-exec keeps these ends out of children spawned by other threads; a stray write end
  // there would delay end of file here. The copies made by dup2 stay open in the child.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  if (input && ::pipe2(in, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (input) {
    ::signal(SIGPIPE, SIG_IGN);  // a command that refuses does not read
    // A password is a line; the command reads it and the pipe ends.
    ::close(in[0]);
    (void)!::write(in[1], input->data(), input->size());
    ::close(in[1]);
  }
  CommandResult result;
  if (rc == 0) {
    // Both pipes are drained together, since a child blocked on a full error pipe would never end
    // its output.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        long n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
          fds[i].fd = -1;
          --open;
        } else {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  ::close(err[0]);
  return result;
}

int Desktop::runProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> a{"run", program};
  a.insert(a.end(), args.begin(), args.end());
  auto r = velmar(a);
  if (r.exitCode != 0) throw std::runtime_error("velmar run " + program + " failed: " + r.err);
  int pid = r.json().value("pid", 0);
  if (pid <= 0) throw std::runtime_error("velmar run " + program + " printed no pid: " + r.out);
  pids_.push_back(pid);
  return pid;
}

std::uint32_t Desktop::startSample(const std::string& title, const std::vector<std::string>& extra) {
  std::vector<std::string> args{"--title", title};
  args.insert(args.end(), extra.begin(), extra.end());
  int pid = runProgram("SAMPLE.EXE", args);
  std::uint32_t hwnd = 0;
  // Ready once it has shown (and so activated) itself, unless it starts hidden.
  bool hidden = std::find(extra.begin(), extra.end(), "hidden") != extra.end();
  // The pid is matched too, so an older window with the same title is not taken. On timeout the
  // handle stays 0.
  waitUntil([&] {
    for (const auto& w : windows())
      if (w["title"] == title && w["pid"] == pid && (hidden || w["visible"].get<bool>())) hwnd = w["hwnd"];
    return hwnd != 0;
  });
  return hwnd;
}

nlohmann::json Desktop::windows() const { return velmar({"windows"}).json(); }
nlohmann::json Desktop::switchList() const { return velmar({"switchlist"}).json(); }

std::optional<nlohmann::json> Desktop::windowTitled(const std::string& title) const {
  for (const auto& w : windows())
    if (w["title"] == title) return w;
  return std::nullopt;
}

std::uint32_t Desktop::hwndOf(const std::string& title) const {
  auto w = windowTitled(title);
  return w ? (*w)["hwnd"].get<std::uint32_t>() : 0;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Desktop::received(std::uint32_t hwnd) const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  auto r = velmar({"received", std::to_string(hwnd)});
  // A failed command looks the same as a window that received nothing.
  if (r.exitCode != 0) return out;
  for (const auto& m : r.json()) out.emplace_back(m["mp1"].get<std::uint32_t>(), m["mp2"].get<std::uint32_t>());
  return out;
}

bool Desktop::waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a zero timeout.
  // With 12ms and a quick condition, tests fall near 0, 5, 10 and 15ms, and the last one gives up.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace scenario
