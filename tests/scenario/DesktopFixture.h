// A private desktop in a fresh prefix, for scenario tests: real server, real
// programs as processes, driven and watched through the `velmar` command.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace scenario {

using namespace std::chrono_literals;

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  nlohmann::json json() const;
};

class Desktop {
 public:
  // Makes a fresh prefix, points this process's VELMAR_PREFIX at it (so that
  // the test itself may act as a program of the desktop) and starts the
  // desktop. A process can belong to one desktop only: CTest runs each test
  // in its own process.
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  CommandResult velmar(const std::vector<std::string>& args) const;
  // The same with `input` on the command's standard input (a password).
  CommandResult velmarWithInput(const std::vector<std::string>& args, const std::string& input) const;
  // Starts a program of the build (e.g. "SAMPLE.EXE") or a host path; returns its pid.
  int runProgram(const std::string& program, const std::vector<std::string>& args = {});
  // Starts a SAMPLE.EXE window and waits until it exists; returns its frame handle.
  std::uint32_t startSample(const std::string& title, const std::vector<std::string>& extra = {});

  nlohmann::json windows() const;
  nlohmann::json switchList() const;
  std::optional<nlohmann::json> windowTitled(const std::string& title) const;
  std::uint32_t hwndOf(const std::string& title) const;  // 0 when there is none
  // The WM_CHAR messages a SAMPLE.EXE frame received, as (mp1, mp2) pairs.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> received(std::uint32_t hwnd) const;

  bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s) const;

  const std::filesystem::path& prefix() const { return prefix_; }
  static std::filesystem::path binDir();

 private:
  CommandResult run(const std::vector<std::string>& args, const std::string* input) const;

  std::filesystem::path prefix_;
  std::vector<int> pids_;
};

}  // namespace scenario
