// End to end: Ctrl held in an editor (SAMPLE.EXE, its own process), F5
// pressed, until the mail window is active - the hook runs in the editor's
// process, switches, and the mail window (this process's) is told. The mail
// program sleeps in its message loop as a real one does, and the clock
// stops when its window procedure hears WM_ACTIVATE. Measured with 2, 32,
// 256 and 1,000 windows in the switch list (all of them the mail program's).
// Beside each press, in turn with it: a raw Unix-socket round trip between
// two processes, blocking on both ends; then, in presses of their own, the
// raw relay of the press's shape (this process, the desktop, the editor, the
// desktop, this process: four hops over three processes). Every side starts
// from idle CPUs (a pause before each).
//
//   hook_e2e [PRESSES] [REPETITIONS]   (default 15 presses, 3 repetitions)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "DesktopFixture.h"
#include "client/connection/Connection.h"
#include "client/windows/Process.h"
#include "keyboard/Keyboard.h"
#include "velmar.h"

namespace {

using namespace std::chrono_literals;

HAB hab = NULLHANDLE;
bool fMailActive = false;
bench::Clock::time_point tActivated;  // when the mail window last heard it is active

MRESULT EXPENTRY MailProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_ACTIVATE) {
    fMailActive = SHORT1FROMMP(mp1) != 0;
    if (fMailActive) tActivated = bench::Clock::now();
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY OtherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Takes this thread's messages until the mail window's activation is as
// wanted, sleeping in between as a mail program idle in its message loop
// does (no polling that would keep a CPU busy).
bool PumpUntil(bool fActive) {
  auto deadline = bench::Clock::now() + 10s;
  auto* c = velmar::client::Connection::get();
  auto q = velmar::client::currentQueue();
  QMSG qmsg;
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(q->m);
      seen = q->arrivals;
    }
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
    if (fMailActive == fActive) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - bench::Clock::now()).count();
    if (left <= 0) return false;
    c->awaitFor(
        [&] {
          std::lock_guard lock(q->m);
          return q->arrivals != seen;
        },
        static_cast<int>(left));
  }
}

HWND CreateListed(const char* pszClass, const std::string& title) {
  ULONG fl = FCF_TITLEBAR | FCF_SYSMENU;
  HWND hwndClient = NULLHANDLE;
  HWND hwnd = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, pszClass, title.c_str(), 0, 0, 0, &hwndClient);
  SWCNTRL swctl{};
  swctl.hwnd = hwnd;
  TID tid = 0;
  WinQueryWindowProcess(hwnd, &swctl.idProcess, &tid);
  swctl.uchVisibility = SWL_VISIBLE;
  swctl.fbJump = SWL_JUMPABLE;
  std::snprintf(swctl.szSwtitle, sizeof swctl.szSwtitle, "%s", title.c_str());
  WinAddSwitchEntry(&swctl);
  return hwnd;
}

// Injects keys and takes this thread's messages until they are done: after
// the switch they go to the mail window, which is this thread's.
void InjectPumping(velmar::client::Connection& c, const velmar::protocol::InjectInput& req) {
  auto pending = c.start(req, nullptr);
  if (!pending) return;
  auto done = [&] {
    std::lock_guard lock(pending->m);
    return pending->done;
  };
  QMSG qmsg;
  while (!done()) {
    if (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
    else std::this_thread::yield();
  }
  c.finish<velmar::protocol::InjectInput>(*pending);
}

velmar::protocol::InjectInput Key(velmar::keyboard::KeyId key, velmar::keyboard::Action action) {
  velmar::protocol::InjectInput req;
  req.events = {{velmar::protocol::kKeyboard, key, static_cast<std::uint32_t>(action)}};
  return req;
}

int Measure(int cWindows, int cPresses, int cRepetitions) {
  bench::RawEcho raw;  // both before any thread exists
  bench::RawRelay relay;
  scenario::Desktop desk;
  desk.runProgram("HOOKHOST.EXE", {"--bind", "ctrl-f5=15", "--sess", "3=MAIL"});
  desk.waitUntil([&] { return desk.windowTitled("HOOKHOST").has_value(); });
  std::uint32_t hwndEditor = desk.startSample("Editor");

  hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "E2EMail", MailProc, 0, 0);
  WinRegisterClass(hab, "E2EOther", OtherProc, 0, 0);
  // The mail window first, so that it is among the entries the hook reads.
  CreateListed("E2EMail", "Mail - Inbox");
  for (int i = 0; i < cWindows - 2; i++) CreateListed("E2EOther", "Other " + std::to_string(i));

  QMSG qmsg;
  while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
  auto* c = velmar::client::Connection::get();
  auto events = velmar::keyboard::parseCombos(std::vector<std::string>{"ctrl-f5"}, 0);
  if (!events || events->size() != 4) return 1;
  auto ctrlDown = Key((*events)[0].key, (*events)[0].action);
  auto f5Down = Key((*events)[1].key, (*events)[1].action);
  velmar::protocol::InjectInput up;
  for (std::size_t i = 2; i < 4; i++)
    up.events.push_back({velmar::protocol::kKeyboard, (*events)[i].key, static_cast<std::uint32_t>((*events)[i].action)});

  bool fFailed = false;
  // Before each press: the editor active again, Ctrl held there, and a pause
  // that lets every CPU go idle; the floor is taken from the same idle.
  auto before = [&](auto&& floor) {
    c->call(velmar::protocol::SetActive{hwndEditor});
    if (!PumpUntil(false)) fFailed = true;
    c->call(ctrlDown);
    std::this_thread::sleep_for(3ms);
    double us = floor();
    std::this_thread::sleep_for(3ms);
    return us;
  };
  // From the injection until the mail window's procedure hears that it is active.
  auto press = [&] {
    auto t0 = bench::Clock::now();
    auto pending = c->start(f5Down, nullptr);
    if (!PumpUntil(true)) fFailed = true;
    double us = bench::micros(tActivated - t0);
    if (pending) c->finish<velmar::protocol::InjectInput>(*pending);
    InjectPumping(*c, up);
    return us;
  };
  auto p = bench::interleaved(cRepetitions, cPresses, [&] { return before([&] { return raw.timedRoundTrip(); }); },
                              press);
  auto byRelay = bench::interleaved(
      cRepetitions, cPresses, [&] { return before([&] { return relay.timedRoundTrip(); }); }, press);
  if (fFailed) {
    std::printf("%5d windows: the mail window did not become active\n", cWindows);
    return 1;
  }
  std::printf("%5d windows: F5 (Ctrl held) to mail active %8.1f us, raw round trip %6.1f us, ratio %6.2f "
              "(repetitions %.2f-%.2f); beside the raw relay of its shape %8.1f us, relay %6.1f us, ratio %5.2f\n",
              cWindows, p.work, p.base, p.ratio(), p.ratioLow, p.ratioHigh, byRelay.work, byRelay.base,
              byRelay.ratio());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The client library keeps one desktop connection per process, so each
  // size runs in a child process of its own.
  if (argc == 5 && std::string(argv[1]) == "--child")
    return Measure(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  int cPresses = argc > 1 ? std::atoi(argv[1]) : 15;
  int cRepetitions = argc > 2 ? std::atoi(argv[2]) : 3;
  for (int cWindows : {2, 32, 256, 1000}) {
    std::string cmd = std::string("'") + argv[0] + "' --child " + std::to_string(cWindows) + " " +
                      std::to_string(cPresses) + " " + std::to_string(cRepetitions);
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) std::printf("%d windows: the run failed\n", cWindows);
  }
  std::printf("goal: ratio <= 5 at every size, and 256 windows within 1.25 times 2 windows\n");
  return 0;
}
