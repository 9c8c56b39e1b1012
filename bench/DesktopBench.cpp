// The desktop's message paths against the floor under them: a raw Unix
// socket round trip between two processes, taken in the same rounds as each
// path, back to back and each after a pause (cold), and for the key, whose
// path has three processes, also the raw relay of that shape, all three in
// the same rounds and in the same placement (as the scheduler likes, all on
// one CPU, a pinned CPU each). Each figure is the median of the rounds'
// ratios; beside it, the context switches, read/write-class system calls
// and CPU time per message of every process on the path (this program
// first, then the desktop and the other program, as the path has them; the
// raw round trip's two ends).
//
//   desktop_bench [ROUNDS] [COLD ROUNDS]   (default 2000 back to back, 300 after a pause)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "client/connection/Connection.h"
#include "velmar.h"
#include "velmar/dos.h"

namespace {

constexpr ULONG kAskPlusOne = 0x1234;
constexpr ULONG kPing = 0x1235;
constexpr ULONG kPong = 0x1236;

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

HWND windowTitled(const char* title) {
  SWBLOCK* block = static_cast<SWBLOCK*>(std::calloc(1, 4 + 100 * 256));
  ULONG n = WinQuerySwitchList(0, block, 4 + 100 * 256);
  HWND found = 0;
  for (ULONG i = 0; i < n; ++i)
    if (std::string(block->aswentry[i].swctl.szSwtitle) == title) found = block->aswentry[i].swctl.hwnd;
  std::free(block);
  return found;
}

HWND waitForWindow(const char* title) {
  for (int i = 0; i < 2000; ++i) {
    if (HWND h = windowTitled(title)) return h;
    ::usleep(5000);
  }
  std::fprintf(stderr, "no window %s\n", title);
  std::exit(1);
}

pid_t pidOf(HWND hwnd) {
  PID pid = 0;
  TID tid = 0;
  WinQueryWindowProcess(hwnd, &pid, &tid);
  return static_cast<pid_t>(pid);
}

MRESULT EXPENTRY QuietProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// Whether this program talks to another through a channel of their own
// (its memory is mapped here).
bool usesChannel() {
  std::ifstream in("/proc/self/maps");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.find("velmar-channel") != std::string::npos;
}

// A worker's window on a thread of this program: a ping is answered by
// posting the event semaphore in mp1, as the installer's status dialog
// answers its worker.
HEV gAnswer = 0;
MRESULT EXPENTRY AnswerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == kPing) {
    DosPostEventSem(gAnswer);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void counters(const bench::Counters& work, const bench::Counters& raw) {
  std::printf("%-58s per message: %.1f context switches, %.1f system calls; raw: %.1f and %.1f\n", "",
              work.switches, work.syscalls, raw.switches, raw.syscalls);
  auto cpu = [](const bench::Counters& c) {
    std::string s;
    char one[32];
    for (double us : c.cpu) {
      std::snprintf(one, sizeof one, "%s%.1f", s.empty() ? "" : " / ", us);
      s += one;
    }
    return s;
  };
  std::printf("%-58s CPU per message, us: %s; raw: %s\n", "", cpu(work).c_str(), cpu(raw).c_str());
}

template <class F>
double timed(F&& once) {
  auto t0 = bench::Clock::now();
  once();
  return bench::micros(bench::Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  int coldRounds = argc > 2 ? std::atoi(argv[2]) : 300;
  bench::RawEcho raw;  // both before any thread exists
  bench::RawRelay relay;

  char templ[] = "/tmp/vlm-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bench::binDir() + "/velmar";
  run(velmar + " up >/dev/null");
  run(velmar + " run PROBE.EXE window ECHO >/dev/null");
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchWindow", QuietProc, 0, 0);
  HWND mine = WinCreateWindow(HWND_OBJECT, "BenchWindow", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
  HWND echoFrame = waitForWindow("ECHO");
  HWND echo = WinWindowFromID(echoFrame, FID_CLIENT);
  auto* c = velmar::client::Connection::get();
  const pid_t server = static_cast<pid_t>(c->hello().serverPid);
  const std::vector<pid_t> rawPids{::getpid(), raw.pid()};
  const std::vector<pid_t> echoPids{::getpid(), server, pidOf(echoFrame)};

  auto rawOnce = [&] { raw.roundTrip(); };
  bench::Counters rawCount = bench::perMessage(rawPids, 500, rawOnce);
  auto rawTimed = [&] { return raw.timedRoundTrip(); };
  // A path beside the raw round trip, back to back and after a pause.
  auto besideRaw = [&](const std::string& what, double goal, auto&& once) {
    for (bench::Pace pace : {bench::kBackToBack, bench::kCold}) {
      auto t = bench::inRounds(pace.pause.count() ? coldRounds : rounds, pace, rawTimed, [&] { return timed(once); });
      bench::emit(bench::figureOf(what + ", " + pace.name, std::string("raw round trip, ") + pace.name, t[1], t[0],
                                  goal));
    }
  };

  // A post there and back is two one-way messages, as the raw round trip is
  // two one-way hops.
  auto postOnce = [&] {
    WinPostMsg(echo, kPing, MPFROMHWND(mine), 0);
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0) && q.msg != kPong) WinDispatchMsg(hab, &q);
  };
  besideRaw("WinPostMsg there and back (2 posts)", 3, postOnce);
  counters(bench::perMessage(echoPids, 500, postOnce), rawCount);

  auto sendOnce = [&] { WinSendMsg(echo, kAskPlusOne, MPFROMLONG(1), 0); };
  besideRaw("WinSendMsg round trip", 3, sendOnce);
  counters(bench::perMessage(echoPids, 500, sendOnce), rawCount);
  std::printf("%-58s %s\n", "", usesChannel() ? "the two programs' messages went through their channel"
                                               : "the two programs' messages went through the desktop");

  // A request answered by the desktop (for an id no window has).
  auto askOnce = [&] { WinWindowFromID(HWND_DESKTOP, 0x7777); };
  besideRaw("a request the desktop answers", 1.5, askOnce);
  counters(bench::perMessage({::getpid(), server}, 500, askOnce), rawCount);
  // Between two threads of this program: the post never reaches the
  // desktop, and the answer is an event semaphore in shared memory.
  DosCreateEventSem(nullptr, &gAnswer, 0, FALSE);
  HWND other = 0;
  std::atomic<bool> otherReady{false};
  std::thread otherThread([&] {
    HMQ q = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "BenchAnswer", AnswerProc, 0, 0);
    other = WinCreateWindow(HWND_OBJECT, "BenchAnswer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    otherReady = true;
    QMSG m;
    while (WinGetMsg(hab, &m, 0, 0, 0)) WinDispatchMsg(hab, &m);
    WinDestroyWindow(other);
    WinDestroyMsgQueue(q);
  });
  while (!otherReady) std::this_thread::yield();
  auto threadOnce = [&] {
    ULONG posts = 0;
    DosResetEventSem(gAnswer, &posts);
    WinPostMsg(other, kPing, 0, 0);
    DosWaitEventSem(gAnswer, SEM_INDEFINITE_WAIT);
  };
  besideRaw("WinPostMsg to a thread, semaphore back", 3, threadOnce);
  counters(bench::perMessage({::getpid()}, 500, threadOnce), rawCount);
  bench::Counters atDesktop = bench::perMessage({server}, 500, threadOnce);
  std::printf("%-58s the desktop meanwhile: %.1f context switches, %.1f system calls per message\n", "",
              atDesktop.switches, atDesktop.syscalls);

  // A request answered by the desktop while another thread of the program
  // waits for its messages, as a dialog's thread asks while the program's
  // worker waits: the reply must wake the thread that asked, not the one
  // that happens to watch the socket.
  besideRaw("the same request while another thread waits", 1.5, askOnce);
  counters(bench::perMessage({::getpid(), server}, 500, askOnce), rawCount);
  WinPostMsg(other, WM_QUIT, 0, 0);
  otherThread.join();
  DosCloseEventSem(gAnswer);

  std::string module = bench::binDir() + "/TESTHOOK.DLL";
  run(velmar + " run PROBE.EXE hook " + module + " PassHook HOOKED >/dev/null");
  HWND hooked = waitForWindow("HOOKED");
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(hooked, FID_CLIENT));
  const std::vector<pid_t> hookPids{::getpid(), server, pidOf(hooked)};
  velmar::protocol::InjectInput press;
  press.events = {{velmar::protocol::kKeyboard, 0x2D, 0}};
  velmar::protocol::InjectInput release;
  release.events = {{velmar::protocol::kKeyboard, 0x2D, 2}};
  // One key event: to the server, to the hooked program's thread, which calls
  // the hook and takes the message, back to the server, which answers.
  bool down = false;
  auto keyOnce = [&] {
    c->call(down ? release : press);
    down = !down;
  };
  counters(bench::perMessage(hookPids, 500, keyOnce), rawCount);
  // The key's path has three processes on it: beside the raw relay of that
  // shape and the raw round trip, all in the same rounds and each placement
  // given to the path and to both baselines alike (the desktop and the
  // relay in the middle, the hooked program and the relay's echo at the far
  // end, the round trip's echo where the caller's peer runs).
  const std::vector<int> everyCpu = bench::allowedCpus();
  for (const bench::Placement& place : bench::placements()) {
    bench::pinTo(::getpid(), place.caller);
    bench::pinTo(server, place.middle);
    bench::pinTo(relay.pid(), place.middle);
    bench::pinTo(raw.pid(), place.middle);
    bench::pinTo(pidOf(hooked), place.far);
    bench::pinTo(relay.farPid(), place.far);
    for (bench::Pace pace : {bench::kBackToBack, bench::kCold}) {
      auto t = bench::inRounds(pace.pause.count() ? coldRounds : rounds, pace, rawTimed,
                               [&] { return relay.timedRoundTrip(); }, [&] { return timed(keyOnce); });
      std::string how = std::string(", ") + pace.name + ", " + place.name;
      bench::emit(bench::figureOf("key injection to hook call and back" + how, "raw relay (3 processes)" + how, t[2],
                                  t[1], 0));
      bench::emit(bench::figureOf("key injection to hook call and back" + how, "raw round trip" + how, t[2], t[0], 3));
      bench::emit(bench::figureOf("raw relay (3 processes)" + how, "raw round trip" + how, t[1], t[0], 0));
    }
  }
  for (pid_t p : {::getpid(), server, relay.pid(), raw.pid(), pidOf(hooked), relay.farPid()})
    bench::pinTo(p, everyCpu);
  if (down) keyOnce();

  WinDestroyWindow(mine);
  WinDestroyMsgQueue(hmq);
  run(velmar + " down >/dev/null");
  run(std::string("rm -rf ") + templ);
  return 0;
}
