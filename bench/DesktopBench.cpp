// The desktop's message paths against the floor under them: a raw Unix
// socket round trip between two processes, taken in turn with each
// measurement in the same run (for the key, whose path has three processes,
// also the raw relay of that shape, in rounds of their own). For each path:
// the median time beside the floor's, their ratio, and the context switches,
// read/write-class system calls and CPU time per message of every process on
// the path (the CPU time of each: this program first, then the desktop and
// the other program, as the path has them; the raw round trip's two ends).
//
//   desktop_bench [ROUNDS] [REPETITIONS]   (default 2000 rounds, 5 repetitions)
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

void report(const char* what, const bench::Paired& p, const bench::Counters& work, const bench::Counters& raw,
            double goal) {
  std::printf("%-40s %7.1f us  raw %6.1f us  ratio %5.2f (repetitions %.2f-%.2f)  goal <= %.0f\n", what, p.work,
              p.base, p.ratio(), p.ratioLow, p.ratioHigh, goal);
  std::printf("%-40s per message: %.1f context switches, %.1f system calls; raw: %.1f and %.1f\n", "",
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
  std::printf("%-40s CPU per message, us: %s; raw: %s\n", "", cpu(work).c_str(), cpu(raw).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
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
  // A path's time, each round beside a floor's.
  auto beside = [&](auto&& floor, auto&& once) {
    return bench::interleaved(repetitions, rounds, floor, [&] {
      auto t0 = bench::Clock::now();
      once();
      return bench::micros(bench::Clock::now() - t0);
    });
  };
  auto besideRaw = [&](auto&& once) { return beside([&] { return raw.timedRoundTrip(); }, once); };

  // A post there and back is two one-way messages, as the raw round trip is
  // two one-way hops.
  auto postOnce = [&] {
    WinPostMsg(echo, kPing, MPFROMHWND(mine), 0);
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0) && q.msg != kPong) WinDispatchMsg(hab, &q);
  };
  auto post = besideRaw(postOnce);
  report("WinPostMsg there and back (2 posts)", post, bench::perMessage(echoPids, 500, postOnce), rawCount, 3);

  auto sendOnce = [&] { WinSendMsg(echo, kAskPlusOne, MPFROMLONG(1), 0); };
  auto send = besideRaw(sendOnce);
  report("WinSendMsg round trip", send, bench::perMessage(echoPids, 500, sendOnce), rawCount, 3);
  std::printf("%-40s %s\n", "", usesChannel() ? "the two programs' messages went through their channel"
                                               : "the two programs' messages went through the desktop");

  // A request answered by the desktop (for an id no window has).
  auto askOnce = [&] { WinWindowFromID(HWND_DESKTOP, 0x7777); };
  auto alone = besideRaw(askOnce);
  report("a request the desktop answers", alone, bench::perMessage({::getpid(), server}, 500, askOnce), rawCount, 3);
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
  auto threads = besideRaw(threadOnce);
  report("WinPostMsg to a thread, semaphore back", threads, bench::perMessage({::getpid()}, 500, threadOnce), rawCount,
         3);
  bench::Counters atDesktop = bench::perMessage({server}, 500, threadOnce);
  std::printf("%-40s the desktop meanwhile: %.1f context switches, %.1f system calls per message\n", "",
              atDesktop.switches, atDesktop.syscalls);

  // A request answered by the desktop while another thread of the program
  // waits for its messages, as a dialog's thread asks while the program's
  // worker waits: the reply must wake the thread that asked, not the one
  // that happens to watch the socket.
  auto asks = besideRaw(askOnce);
  report("the same while another thread waits", asks, bench::perMessage({::getpid(), server}, 500, askOnce),
         rawCount, 3);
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
  auto key = besideRaw(keyOnce);
  report("key injection to hook call and back", key, bench::perMessage(hookPids, 500, keyOnce), rawCount, 3);
  // The key's path has three processes on it: in rounds of their own, the
  // key beside the raw relay of that shape.
  auto byRelay = beside([&] { return relay.timedRoundTrip(); }, keyOnce);
  std::printf("%-40s beside the same shape in raw sockets (a relay and an echo: 4 hops, 3 processes), in turn:"
              " the key %.1f us, the relay %.1f us, ratio %.2f (repetitions %.2f-%.2f)\n",
              "", byRelay.work, byRelay.base, byRelay.ratio(), byRelay.ratioLow, byRelay.ratioHigh);
  if (down) keyOnce();

  std::printf("each path: the median of %d repetitions of %d rounds, each round the raw round trip and then the path\n",
              repetitions, rounds);
  WinDestroyWindow(mine);
  WinDestroyMsgQueue(hmq);
  run(velmar + " down >/dev/null");
  run(std::string("rm -rf ") + templ);
  return 0;
}
