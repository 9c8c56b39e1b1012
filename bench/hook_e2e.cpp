// End to end: Ctrl held in an editor, F5 pressed, until the mail window is
// active - the hook runs in the editor's process and switches. Both are
// SAMPLE.EXE windows in processes of their own, as a person's programs
// are; the other windows of the switch list (2, 32, 256 and 1,000 in all)
// belong to this process. The clock stops when the desktop's shared picture
// shows the mail window active, as the peer's stops when the X server tells
// that the active window changed; this process watches the picture without
// asking the desktop anything.
// In the same rounds as each press: a raw Unix-socket round trip between two
// processes and the raw relay of the press's shape (this process, the
// desktop, the editor, the desktop: four hops over three processes), all
// three back to back, and all three each after a pause (cold, as a person's
// key finds the CPUs).
//
//   hook_e2e [ROUNDS]   (default 40 of each pace)
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "DesktopFixture.h"
#include "client/connection/Connection.h"
#include "keyboard/Keyboard.h"
#include "velmar.h"

namespace {

using namespace std::chrono_literals;

HAB hab = NULLHANDLE;

MRESULT EXPENTRY OtherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Until the desktop's picture has `hwnd` active, read without a request;
// false after 10 s.
bool WaitActive(HWND hwnd) {
  auto deadline = bench::Clock::now() + 10s;
  while (WinQueryActiveWindow(HWND_DESKTOP) != hwnd)
    if (bench::Clock::now() > deadline) return false;
  return true;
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

velmar::protocol::InjectInput Key(velmar::keyboard::KeyId key, velmar::keyboard::Action action) {
  velmar::protocol::InjectInput req;
  req.events = {{velmar::protocol::kKeyboard, key, static_cast<std::uint32_t>(action)}};
  return req;
}

int Measure(int cWindows, int cRounds) {
  bench::RawEcho raw;  // both before any thread exists
  bench::RawRelay relay;
  scenario::Desktop desk;
  desk.runProgram("HOOKHOST.EXE", {"--bind", "ctrl-f5=15", "--sess", "3=MAIL"});
  desk.waitUntil([&] { return desk.windowTitled("HOOKHOST").has_value(); });
  HWND hwndEditor = desk.startSample("Editor");
  // The mail window before the others, so that it is among the entries the hook reads.
  HWND hwndMail = desk.startSample("Mail - Inbox");

  hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "E2EOther", OtherProc, 0, 0);
  for (int i = 0; i < cWindows - 2; i++) CreateListed("E2EOther", "Other " + std::to_string(i));

  QMSG qmsg;
  auto drain = [&] {
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
  };
  drain();
  auto* c = velmar::client::Connection::get();
  auto events = velmar::keyboard::parseCombos(std::vector<std::string>{"ctrl-f5"}, 0);
  if (!events || events->size() != 4) return 1;
  auto ctrlDown = Key((*events)[0].key, (*events)[0].action);
  auto f5Down = Key((*events)[1].key, (*events)[1].action);
  velmar::protocol::InjectInput up;
  for (std::size_t i = 2; i < 4; i++)
    up.events.push_back({velmar::protocol::kKeyboard, (*events)[i].key, static_cast<std::uint32_t>((*events)[i].action)});

  bool fFailed = false;
  // Before each round: the editor active again and Ctrl held there.
  auto reset = [&] {
    drain();
    c->call(velmar::protocol::SetActive{hwndEditor});
    if (!WaitActive(hwndEditor)) fFailed = true;
    c->call(ctrlDown);
    return 0.0;
  };
  // From the injection until the desktop has the mail window active.
  auto press = [&] {
    auto t0 = bench::Clock::now();
    c->call(f5Down);
    if (!WaitActive(hwndMail)) fFailed = true;
    double us = bench::micros(bench::Clock::now() - t0);
    c->call(up);
    return us;
  };
  const std::string size = ", " + std::to_string(cWindows) + " windows";
  for (bench::Pace pace : {bench::kBackToBack, bench::kCold}) {
    auto t = bench::inRounds(cRounds, pace, reset, [&] { return raw.timedRoundTrip(); },
                             [&] { return relay.timedRoundTrip(); }, press);
    if (fFailed) {
      std::printf("%5d windows: the mail window did not become active\n", cWindows);
      return 1;
    }
    const std::string how = std::string(", ") + pace.name;
    const std::string what = "F5 (Ctrl held) to mail active" + how + size;
    bench::emit(bench::figureOf(what, "raw round trip" + how, t[3], t[1], 5));
    bench::emit(bench::figureOf(what, "raw relay (3 processes)" + how, t[3], t[2], 0));
    bench::emit(bench::figureOf("raw relay (3 processes)" + how + size, "raw round trip" + how, t[2], t[1], 0));
    // On a machine loaded with other work, the slow presses stay near the usual one.
    bench::Figure tail = bench::figureOf("F5 to mail active, 90th percentile" + how + size, "its median", t[3], t[3], 3);
    tail.base = tail.work;
    tail.work = tail.workP90;
    tail.ratio.median = tail.ratio.low = tail.ratio.high = tail.base > 0 ? tail.work / tail.base : 0;
    bench::emit(tail);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The client library keeps one desktop connection per process, so each
  // size runs in a child process of its own; its figures are passed on, and
  // the cold press's median at 2 and at 256 windows kept for the comparison
  // of the two.
  if (argc == 4 && std::string(argv[1]) == "--child") return Measure(std::atoi(argv[2]), std::atoi(argv[3]));
  int cRounds = argc > 1 ? std::atoi(argv[1]) : 40;
  std::map<int, double> coldPress;
  for (int cWindows : {2, 32, 256, 1000}) {
    std::string cmd = std::string("'") + argv[0] + "' --child " + std::to_string(cWindows) + " " +
                      std::to_string(cRounds);
    std::fflush(stdout);
    FILE* child = ::popen(cmd.c_str(), "r");
    if (!child) return 1;
    char line[4096];
    const std::string cold = "\"F5 (Ctrl held) to mail active, " + std::string(bench::kCold.name) + ", " +
                             std::to_string(cWindows) + " windows\", \"baseline\": \"raw round trip";
    while (std::fgets(line, sizeof line, child)) {
      std::fputs(line, stdout);
      std::string l(line);
      if (auto at = l.find(cold); at != std::string::npos)
        if (auto w = l.find("\"work\": "); w != std::string::npos) coldPress[cWindows] = std::atof(l.c_str() + w + 8);
    }
    if (::pclose(child) != 0) std::printf("%d windows: the run failed\n", cWindows);
  }
  if (coldPress.count(2) && coldPress.count(256)) {
    // Two runs of their own: a ratio of their medians.
    bench::Figure f = bench::figureOf("F5 to mail active after a pause, 256 windows", "the same at 2 windows",
                                      {coldPress[256]}, {coldPress[2]}, 1.25);
    bench::emit(f);
  }
  return 0;
}
