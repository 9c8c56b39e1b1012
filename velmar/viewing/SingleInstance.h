// What a program that runs once per desktop (a viewer, the web viewer, the
// host bridge) needs to start: a lock in the run folder that the running
// one holds as long as it lives, with a line about itself in it, and the
// one line it reports to whoever started it once it is up or has failed.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace velmar::viewing {

class InstanceLock {
 public:
  explicit InstanceLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
  ~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Whether this process is now the one: the lock goes with its end.
  bool take() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  // Tells the others about the running one ("PID WINDOW", "PID HOST PORT").
  void record(const std::string& line) {
    std::string text = line + "\n";
    if (::ftruncate(fd_, 0) != 0) return;
    [[maybe_unused]] auto n = ::pwrite(fd_, text.data(), text.size(), 0);
  }
  // What the running one recorded; empty while it is still starting.
  std::string holder() const {
    char buf[256] = {};
    if (fd_ < 0 || ::pread(fd_, buf, sizeof buf - 1, 0) <= 0) return {};
    std::string line(buf);
    return line.substr(0, line.find('\n'));
  }

 private:
  int fd_;
};

// The one line for the starter, said once; a program that ends before it
// is up says so on its way out.
class ReadyReport {
 public:
  ReadyReport(int fd, std::string who) : fd_(fd), who_(std::move(who)) {}
  ~ReadyReport() { say("error the " + who_ + " ended before it was up"); }
  ReadyReport(const ReadyReport&) = delete;
  ReadyReport& operator=(const ReadyReport&) = delete;

  void say(const std::string& line) {
    if (fd_ < 0) return;
    std::string text = line + "\n";
    [[maybe_unused]] auto n = ::write(fd_, text.data(), text.size());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string who_;
};

}  // namespace velmar::viewing
