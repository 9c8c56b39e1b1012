// What the desktop's benchmarks share: a raw Unix-socket round trip between
// two processes as the floor, measured interleaved with the work it is
// compared with; medians over repetitions; and the counters that say where
// the time goes (context switches and read/write-class system calls of every
// process on the path, from /proc).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One byte written to `fd` and read back; false when the far end is gone.
inline bool byteThereAndBack(int fd) {
  char b = 1;
  return ::write(fd, &b, 1) == 1 && ::read(fd, &b, 1) == 1;
}

inline double timedThereAndBack(int fd) {
  auto t0 = Clock::now();
  if (!byteThereAndBack(fd)) std::exit(1);
  return micros(Clock::now() - t0);
}

// What an echo process does until its socket closes.
[[noreturn]] inline void echoForever(int fd) {
  char b;
  while (::read(fd, &b, 1) == 1)
    if (::write(fd, &b, 1) != 1) break;
  ::_exit(0);
}

// A child process that echoes one byte for ever: the floor under every
// message between two processes. Fork it before any thread exists.
class RawEcho {
 public:
  RawEcho() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::exit(1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(sv[0]);
      echoForever(sv[1]);
    }
    ::close(sv[1]);
    fd_ = sv[0];
  }
  ~RawEcho() {
    ::close(fd_);
    ::waitpid(pid_, nullptr, 0);
  }
  // One byte there and back: two hops, four system calls, two wake-ups.
  void roundTrip() const {
    if (!byteThereAndBack(fd_)) std::exit(1);
  }
  double timedRoundTrip() const { return timedThereAndBack(fd_); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// The floor in the shape of a path through the desktop: one byte from this
// process to a relay process, on to an echo process and back through the
// relay, four hops over three processes, every one blocking. A key's path
// has this shape (the benchmark, the desktop, the hooked program, the
// desktop again, the benchmark). Where idle CPUs are slow to wake, this shape
// costs several raw round trips: the round trip keeps its two processes on
// one CPU, while here the scheduler wakes the echo on a CPU of its own.
// A benchmark takes it in rounds of its own, not beside the raw round trip:
// running it moves this process between CPUs and slows a round trip taken
// next to it. Fork it before any thread exists.
class RawRelay {
 public:
  RawRelay() {
    int near[2], far[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, near) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, far) != 0)
      std::exit(1);
    echo_ = ::fork();
    if (echo_ == 0) {
      ::close(near[0]);
      ::close(near[1]);
      ::close(far[0]);
      echoForever(far[1]);
    }
    ::close(far[1]);
    relay_ = ::fork();
    if (relay_ == 0) {
      ::close(near[0]);
      char b;
      while (::read(near[1], &b, 1) == 1)
        if (!byteThereAndBack(far[0]) || ::write(near[1], &b, 1) != 1) break;
      ::_exit(0);
    }
    ::close(far[0]);
    ::close(near[1]);
    fd_ = near[0];
  }
  ~RawRelay() {
    ::close(fd_);
    ::waitpid(relay_, nullptr, 0);
    ::waitpid(echo_, nullptr, 0);
  }
  double timedRoundTrip() const { return timedThereAndBack(fd_); }

 private:
  pid_t relay_ = -1, echo_ = -1;
  int fd_ = -1;
};

// The sum over every thread of a process of what `read` takes from the
// thread's file `name` under /proc.
template <class Read>
long long sumOverThreads(pid_t pid, const char* name, Read&& read) {
  long long n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / name);
    n += read(in);
  }
  return n;
}

// Context switches, voluntary and not, over every thread of a set of processes.
inline long long switchesOf(pid_t pid) {
  return sumOverThreads(pid, "status", [](std::istream& in) {
    long long n = 0, v;
    std::string key;
    while (in >> key)
      if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") && in >> v) n += v;
    return n;
  });
}

// The time a process's threads have run on a CPU, in nanoseconds.
inline long long cpuNsOf(pid_t pid) {
  return sumOverThreads(pid, "schedstat", [](std::istream& in) {
    long long v = 0;
    return in >> v ? v : 0;
  });
}

inline long long switchesOf(const std::vector<pid_t>& pids) {
  long long n = 0;
  for (pid_t p : pids) n += switchesOf(p);
  return n;
}

// System calls of a set of processes (every thread) while `work` runs,
// counted by strace attached to them; -1 when strace is not there.
template <class F>
long long syscallsDuring(const std::vector<pid_t>& pids, F&& work) {
  if (::access("/usr/bin/strace", X_OK) != 0) return -1;
  char out[] = "/tmp/vlm-strace-XXXXXX";
  int fd = ::mkstemp(out);
  if (fd < 0) return -1;
  ::close(fd);
  std::string cmd = "/usr/bin/strace -c -f -q -o " + std::string(out);
  for (pid_t p : pids) cmd += " -p " + std::to_string(p);
  pid_t tracer = ::fork();
  if (tracer == 0) {
    ::execl("/bin/sh", "sh", "-c", ("exec " + cmd + " 2>/dev/null").c_str(), nullptr);
    ::_exit(127);
  }
  // Attaching takes a moment and says nothing; a benchmark may wait for it.
  ::usleep(500000);
  work();
  ::usleep(100000);
  ::kill(tracer, SIGINT);
  ::waitpid(tracer, nullptr, 0);
  std::ifstream in(out);
  std::string line;
  long long total = -1;
  while (std::getline(in, line)) {
    if (line.find(" total") == std::string::npos) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // % time, seconds, usecs/call, calls, [errors], total
    if (w.size() >= 5) total = std::atoll(w[3].c_str());
  }
  ::unlink(out);
  return total;
}

struct Counters {
  double switches = 0;      // per message
  double syscalls = 0;      // per message; negative when not counted
  std::vector<double> cpu;  // microseconds on a CPU per message, each process in turn
};

// Context switches, system calls and CPU time per message of `once`, over
// `n` messages.
template <class F>
Counters perMessage(const std::vector<pid_t>& pids, int n, F&& once) {
  Counters c;
  long long before = switchesOf(pids);
  std::vector<long long> ran;
  for (pid_t p : pids) ran.push_back(cpuNsOf(p));
  for (int i = 0; i < n; ++i) once();
  c.switches = static_cast<double>(switchesOf(pids) - before) / n;
  for (std::size_t k = 0; k < pids.size(); ++k)
    c.cpu.push_back(static_cast<double>(cpuNsOf(pids[k]) - ran[k]) / 1000.0 / n);
  long long calls = syscallsDuring(pids, [&] {
    for (int i = 0; i < n; ++i) once();
  });
  c.syscalls = calls < 0 ? -1 : static_cast<double>(calls) / n;
  return c;
}

// A measurement beside its floor: `rounds` pairs per repetition, the floor
// and the work taken in turn, so that both see the same machine. The result
// is the median over repetitions of each repetition's median.
struct Paired {
  double base = 0, work = 0;
  double ratioLow = 0, ratioHigh = 0;  // smallest and largest ratio of a repetition
  double workP99 = 0;                  // the 99th percentile of the work over all rounds
  double ratio() const { return base > 0 ? work / base : 0; }
};

template <class Base, class Work>
Paired interleaved(int repetitions, int rounds, Base&& base, Work&& work) {
  std::vector<double> bases, works, ratios, all;
  for (int i = 0; i < std::max(rounds / 10, 20); ++i) {
    base();
    work();
  }
  for (int r = 0; r < repetitions; ++r) {
    std::vector<double> b, w;
    for (int i = 0; i < rounds; ++i) {
      b.push_back(base());
      w.push_back(work());
    }
    all.insert(all.end(), w.begin(), w.end());
    bases.push_back(median(b));
    works.push_back(median(w));
    ratios.push_back(bases.back() > 0 ? works.back() / bases.back() : 0);
  }
  Paired p;
  p.base = median(bases);
  p.work = median(works);
  p.ratioLow = *std::min_element(ratios.begin(), ratios.end());
  p.ratioHigh = *std::max_element(ratios.begin(), ratios.end());
  std::sort(all.begin(), all.end());
  p.workP99 = all.empty() ? 0 : all[all.size() * 99 / 100];
  return p;
}

inline std::string binDir() {
  char buf[4096];
  long n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  std::string self(buf);
  return self.substr(0, self.rfind('/'));
}

}  // namespace bench
