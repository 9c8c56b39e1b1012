// ZORVANK start to its window shown and to every window painted, and a
// second start until the first copy is in front, each beside starting
// SAMPLE.EXE to its window shown and painted, in the same round. Painted:
// the desktop has no window left that it told to paint and whose drawing
// has not come. Each figure is the median of the rounds' ratios.
//
//   zorvank_start [ROUNDS]   (default 15)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DesktopFixture.h"
#include "HOTSTORE.H"
#include "ZorvankProfile.h"
#include "BenchSupport.h"
#include "client/connection/Connection.h"
#include "velmar.h"

// Each round spawns the sample program, then ZORVANK.EXE, and polls the switch list until the
// frame with the expected title is visible. It then moves the activation to the sample and times a
// second ZORVANK.EXE until the first copy's frame is active again. The round ends by killing both
// long-running processes and waiting for ZORVANK's switch entry to go, so the next round starts
// without a running copy. The three lists of times are reduced to medians, with the sample's as
// the divisor.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The path goes in front of the arguments before any pointer is taken, because inserting moves the
// strings that argv points into.
pid_t Spawn(const std::string& program, std::vector<std::string> args) {
  std::string path = (scenario::Desktop::binDir() / program).string();
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    std::perror(program.c_str());
    std::exit(1);
  }
  return pid;
}

// The frame of the switch entry with this title, or 0.
HWND FrameTitled(HAB hab, const char* pszTitle) {
  // Static, so the polling loops reuse one buffer of 51204 bytes instead of allocating on each
  // call.
  static std::vector<char> block(4 + 100 * 512);
  ULONG c = WinQuerySwitchList(hab, reinterpret_cast<PSWBLOCK>(block.data()), (ULONG)block.size());
  auto* p = reinterpret_cast<PSWBLOCK>(block.data());
  for (ULONG i = 0; i < c; i++)
    if (std::strcmp(p->aswentry[i].swctl.szSwtitle, pszTitle) == 0) return p->aswentry[i].swctl.hwnd;
  return 0;
}

// Yields instead of sleeping, so no sleep interval is added to the measured times. After 20
// seconds it prints the window list to stderr and ends the run.
template <class F>
void SpinUntil(const char* pszWhat, F cond) {
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "timed out waiting until %s\n", pszWhat);
      std::fflush(stderr);
      std::system((scenario::Desktop::binDir() / "velmar").string().append(" windows >&2").c_str());
      std::exit(1);
    }
    std::this_thread::yield();
  }
}

// Until no window waits for its drawing, asked for now and then (not in a
// loop that would crowd the desktop the programs are painting with).
void SpinUntilPainted(const char* pszWhat) {
  auto* c = velmar::client::Connection::get();
  SpinUntil(pszWhat, [&] {
    auto st = c->call(velmar::protocol::QueryStatus{});
    if (st && st->paintsPending == 0) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return false;
  });
}

void Reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  scenario::Desktop desk;
  HAB hab = WinInitialize(0);
  if (!WriteZorvankProfile()) return 1;
  std::vector<double> sample, samplePainted, first, firstPainted, second;
  for (int i = 0; i < rounds; i++) {
    std::string title = "Sample " + std::to_string(i);
    auto t0 = Clock::now();
    pid_t pidSample = Spawn("SAMPLE.EXE", {"--title", title});
    SpinUntil("the sample shows", [&] {
      HWND h = FrameTitled(hab, title.c_str());
      return h && WinIsWindowVisible(h);
    });
    sample.push_back(Ms(Clock::now() - t0));
    SpinUntilPainted("the sample has painted");
    samplePainted.push_back(Ms(Clock::now() - t0));

    t0 = Clock::now();
    pid_t pidZorvank = Spawn("ZORVANK.EXE", {});
    HWND hwndMain = 0;
    SpinUntil("ZORVANK shows", [&] {
      hwndMain = FrameTitled(hab, "Zorvank/2");
      return hwndMain && WinIsWindowVisible(hwndMain);
    });
    first.push_back(Ms(Clock::now() - t0));
    SpinUntilPainted("ZORVANK has painted");
    firstPainted.push_back(Ms(Clock::now() - t0));

    // Its start ends by giving itself the focus; after that another window
    // goes in front, and the second copy brings the first back.
    SpinUntil("ZORVANK has the focus", [&] { return WinQueryActiveWindow(HWND_DESKTOP) == hwndMain; });
    WinSetActiveWindow(HWND_DESKTOP, FrameTitled(hab, title.c_str()));
    SpinUntil("the sample is active", [&] { return WinQueryActiveWindow(HWND_DESKTOP) != hwndMain; });
    t0 = Clock::now();
    pid_t pidSecond = Spawn("ZORVANK.EXE", {});
    SpinUntil("ZORVANK is active again", [&] { return WinQueryActiveWindow(HWND_DESKTOP) == hwndMain; });
    second.push_back(Ms(Clock::now() - t0));

    ::waitpid(pidSecond, nullptr, 0);
    Reap(pidZorvank);
    Reap(pidSample);
    SpinUntil("ZORVANK is gone", [&] { return FrameTitled(hab, "Zorvank/2") == 0; });
  }
  WinTerminate(hab);
  auto ms = [](bench::Figure f) {
    f.unit = "ms";
    bench::emit(f);
  };
  ms(bench::figureOf("ZORVANK.EXE start to shown", "SAMPLE.EXE start to shown", first, sample, 2));
  ms(bench::figureOf("ZORVANK.EXE start to painted", "SAMPLE.EXE start to painted", firstPainted, samplePainted, 2));
  ms(bench::figureOf("second start until the first copy is in front", "SAMPLE.EXE start to shown", second, sample, 0));
  return 0;
}
