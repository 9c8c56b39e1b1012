// What the desktop's benchmarks share: a raw Unix-socket round trip between
// two processes as the floor, and the raw relay of a three-process path,
// measured in the same rounds as the work they are compared with, back to
// back or each after a pause; where the processes run (one CPU, or a CPU
// each); the figures themselves, each the median of the rounds' ratios with
// their spread, printed for a person and as one JSON line for
// scripts/run-benchmarks; and the counters that say where the time goes
// (context switches and read/write-class system calls of every process on
// the path, from /proc).
#pragma once

#include <sched.h>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <map>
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
// desktop again, the benchmark). Left to the scheduler it is placed unlike
// the round trip (whose echo is woken on the writer's own CPU, where the
// relay's far end wakes on an idle CPU of its own), so it is held against
// the round trip only in the same placement and the same rounds. The
// processes' pids, for pinning: pid() the relay, farPid() the echo. Fork it
// before any thread exists.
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
  pid_t pid() const { return relay_; }
  pid_t farPid() const { return echo_; }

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

// The value below which the given share of `v` lies (0.5: the median).
inline double percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(share * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The rounds' ratios: their median, and the 10th and 90th percentile as the
// range a figure moves in from round to round.
struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread spreadOf(const std::vector<double>& v) { return {percentile(v, 0.5), percentile(v, 0.1), percentile(v, 0.9)}; }

// One figure: the work beside its baseline, taken in the same rounds. The
// ratio is the median of the rounds' own ratios, not a ratio of medians, so
// that a slow moment weighs on both sides of the rounds it falls in alike.
struct Figure {
  std::string figure;    // what is measured
  std::string baseline;  // what it is held against
  std::string unit = "us";
  double work = 0, base = 0;  // medians over the rounds
  double workP90 = 0;         // the work's 90th percentile
  Spread ratio;
  int rounds = 0;
  bool hasGoal = false;       // without: a figure that says where the time goes
  double goal = 0;
  std::string goalOp = "<=";  // the ratio must be at most (<=) or at least (>=) the goal
  bool met() const { return goalOp == "<=" ? ratio.median <= goal : ratio.median >= goal; }
};

// `work[i]` beside `base[i]`, round by round.
inline Figure figureOf(std::string figure, std::string baseline, const std::vector<double>& work,
                       const std::vector<double>& base, double goal, std::string goalOp = "<=") {
  // A goal of 0 here: none.
  Figure f;
  f.figure = std::move(figure);
  f.baseline = std::move(baseline);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < work.size() && i < base.size(); ++i)
    if (base[i] > 0) ratios.push_back(work[i] / base[i]);
  f.work = percentile(work, 0.5);
  f.workP90 = percentile(work, 0.9);
  f.base = percentile(base, 0.5);
  f.ratio = spreadOf(ratios);
  f.rounds = static_cast<int>(ratios.size());
  f.hasGoal = goal > 0;
  f.goal = goal;
  f.goalOp = std::move(goalOp);
  return f;
}

inline std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (static_cast<unsigned char>(ch) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", ch);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Prints a figure for a person, then as one line of JSON (it begins with
// {"bench": and nothing else printed does) for scripts/run-benchmarks.
inline void emit(const Figure& f) {
  char goalText[64] = "(no goal: where the time goes)";
  if (f.hasGoal) std::snprintf(goalText, sizeof goalText, "goal %s %g  %s", f.goalOp.c_str(), f.goal, f.met() ? "met" : "NOT MET");
  std::string goal = goalText;
  char goalJson[32] = "null";
  if (f.hasGoal) std::snprintf(goalJson, sizeof goalJson, "%g", f.goal);
  std::printf("%-58s %9.1f %s  beside %-38s %9.1f %s  ratio %7.2f (rounds %.2f-%.2f)  %s\n", f.figure.c_str(),
              f.work, f.unit.c_str(), f.baseline.c_str(), f.base, f.unit.c_str(), f.ratio.median, f.ratio.low,
              f.ratio.high, goal.c_str());
  std::printf("{\"bench\": %s, \"figure\": %s, \"baseline\": %s, \"unit\": %s, \"work\": %.4g, \"work_p90\": %.4g, "
              "\"base\": %.4g, \"ratio\": %.4g, \"low\": %.4g, \"high\": %.4g, \"rounds\": %d, \"goal\": %s, "
              "\"goal_op\": %s, \"met\": %s}\n",
              jsonString(program_invocation_short_name).c_str(), jsonString(f.figure).c_str(),
              jsonString(f.baseline).c_str(), jsonString(f.unit).c_str(), f.work, f.workP90, f.base, f.ratio.median,
              f.ratio.low, f.ratio.high, f.rounds, goalJson,
              jsonString(f.goalOp).c_str(), f.hasGoal ? (f.met() ? "true" : "false") : "null");
  std::fflush(stdout);
}

// How the sides of a round follow each other: back to back, each starting
// on CPUs that have just run it, or each after a pause long enough for every
// CPU on the way to go idle, as a person's key finds them.
struct Pace {
  const char* name;
  std::chrono::microseconds pause;
};
inline constexpr Pace kBackToBack{"back to back", std::chrono::microseconds(0)};
inline constexpr Pace kCold{"after a pause", std::chrono::microseconds(3000)};

// `rounds` rounds, each every side in turn (the baselines first, the work
// last), each side after the pace's pause; a tenth of the rounds before is
// taken and thrown away. Each side returns its time; the result has one
// list of times per side.
template <class... Side>
std::vector<std::vector<double>> inRounds(int rounds, Pace pace, Side&&... side) {
  std::vector<std::vector<double>> times(sizeof...(Side));
  int warm = std::max(rounds / 10, 3);
  for (int r = -warm; r < rounds; ++r) {
    std::size_t k = 0;
    auto one = [&](auto&& s) {
      if (pace.pause.count() > 0) std::this_thread::sleep_for(pace.pause);
      double us = s();
      if (r >= 0) times[k].push_back(us);
      ++k;
    };
    (one(side), ...);
  }
  return times;
}

// The floor under a burst of requests (a dialog opened): the median of
// `n` raw round trips one after the other, after a few that wake the echo.
// Left to the scheduler, the echo is woken on this thread's CPU (a few
// microseconds) or on another one (several times as long), and stays so for
// a while: a count in round trips would swing with it. `oneCpu` puts the
// echo on this thread's CPU for the burst, the floor at its lowest, so that
// a count in those round trips cannot flatter.
inline double burstRoundTrip(const RawEcho& echo, int n = 200, bool oneCpu = false) {
  cpu_set_t mine, here;
  ::sched_getaffinity(0, sizeof mine, &mine);
  if (oneCpu) {
    CPU_ZERO(&here);
    CPU_SET(::sched_getcpu(), &here);
    ::sched_setaffinity(0, sizeof here, &here);
    ::sched_setaffinity(echo.pid(), sizeof here, &here);
  }
  std::vector<double> us;
  for (int i = 0; i < n + 20; ++i) {
    double t = echo.timedRoundTrip();
    if (i >= 20) us.push_back(t);
  }
  if (oneCpu) {
    ::sched_setaffinity(echo.pid(), sizeof mine, &mine);
    ::sched_setaffinity(0, sizeof mine, &mine);
  }
  return percentile(us, 0.5);
}

// Where the processes of a path and of its raw baseline run. The scheduler
// wakes a process on its waker's CPU or on an idle one as it sees fit, and
// a path of three processes is placed differently from a round trip of two;
// pinned alike, the path and its baseline pay for the same wake-ups.
inline std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &set)) cpus.push_back(i);
  return cpus;
}

// Every thread of `pid` on the CPUs given (all of them: as the scheduler likes).
inline void pinTo(pid_t pid, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    ::sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof set, &set);
}

// A placement: for each role on a path (the caller, the middle, the far
// end), the CPUs its processes may run on.
struct Placement {
  const char* name;
  std::vector<int> caller, middle, far;
};

// As the scheduler likes; all on one CPU; and a CPU each (where there are three).
inline std::vector<Placement> placements() {
  std::vector<int> all = allowedCpus();
  std::vector<Placement> out{{"placed freely", all, all, all}};
  if (all.empty()) return out;
  // The last CPUs: the first ones take the machine's interrupts.
  int n = static_cast<int>(all.size());
  out.push_back({"all on one CPU", {all[n - 1]}, {all[n - 1]}, {all[n - 1]}});
  if (n >= 3) out.push_back({"a pinned CPU each", {all[n - 1]}, {all[n - 2]}, {all[n - 3]}});
  return out;
}

inline std::string binDir() {
  char buf[4096];
  long n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  std::string self(buf);
  return self.substr(0, self.rfind('/'));
}

#ifdef BENCHMARK_BENCHMARK_H_
// Google Benchmark's repetitions as the rounds of a figure: run with
// --benchmark_repetitions=N and --benchmark_enable_random_interleaving=true,
// the i-th repetitions of a work and of its baseline fall in the same
// stretch of the run, and the figure is the median of their ratios. The
// console shows the aggregates; the figures follow at the end.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  // In colour only on a terminal: the run's log is read in a file too.
  FigureReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  // `work` and `base` are benchmark names as printed ("BM_X/256").
  void add(std::string figure, std::string work, std::string baseline, std::string base, double goal,
           std::string unit = "us") {
    wanted_.push_back({std::move(figure), std::move(work), std::move(baseline), std::move(base), goal, std::move(unit)});
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    // Of repeated runs, the aggregates are shown; the repetitions are kept.
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
      if (run.run_type != Run::RT_Aggregate && !run.error_occurred)
        // In microseconds, whatever unit the benchmark prints in.
        us_[run.benchmark_name()].push_back(run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
                                            1e6);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Wanted& w : wanted_) {
      if (!us_.count(w.work) || !us_.count(w.base)) continue;  // not run (a filter)
      Figure f = figureOf(w.figure, w.baseline, us_[w.work], us_[w.base], w.goal);
      f.unit = w.unit;
      double scale = w.unit == "ns" ? 1000 : w.unit == "ms" ? 0.001 : 1;
      f.work *= scale;
      f.workP90 *= scale;
      f.base *= scale;
      emit(f);
    }
  }

 private:
  struct Wanted {
    std::string figure, work, baseline, base;
    double goal;
    std::string unit;
  };
  std::vector<Wanted> wanted_;
  std::map<std::string, std::vector<double>> us_;
};

// Runs the benchmarks of this program with a FigureReporter set up by `figures`.
template <class F>
int runWithFigures(int argc, char** argv, F&& figures) {
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  figures(reporter);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
#endif

}  // namespace bench
