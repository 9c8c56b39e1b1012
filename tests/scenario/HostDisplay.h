// A private X display for tests of the live viewer: an Xvfb server on a
// free display number, chosen by the server itself, for the test's life,
// and the host tools (xdotool) run against it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace scenario {

class HostDisplay {
 public:
  // Whether Xvfb is installed; tests skip without it.
  static bool available();
  // Starts Xvfb and points this process's DISPLAY at it.
  HostDisplay();
  ~HostDisplay();
  HostDisplay(const HostDisplay&) = delete;
  HostDisplay& operator=(const HostDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

  // Runs a host program to its end; its exit code, -1 if it could not run.
  static int run(const std::vector<std::string>& argv);

 private:
  int pid_ = -1;
  std::string name_;
};

// Finds a program on $PATH.
std::optional<std::string> onPath(const std::string& program);

}  // namespace scenario
