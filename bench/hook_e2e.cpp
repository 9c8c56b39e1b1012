// End to end: `velmar key ctrl-f5` until the mail window is active, with 10
// and with 256 other windows in the switch list. The median of
// repeated presses is printed beside the desktop's raw round trip (the same
// `velmar key` with a key no binding takes) as a ratio.
//
//   hook_e2e [PRESSES]   (default 25)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DesktopFixture.h"
#include "velmar.h"

namespace {

using Clock = std::chrono::steady_clock;

HAB hab = NULLHANDLE;
HMQ hmq = NULLHANDLE;

MRESULT EXPENTRY OtherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Pump() {
  QMSG qmsg;
  while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
}

bool WaitActive(HWND hwnd) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    Pump();
    if (WinQueryActiveWindow(HWND_DESKTOP) == hwnd) return true;
    std::this_thread::yield();
  }
  return false;
}

HWND WaitWindow(scenario::Desktop& desk, const std::string& title) {
  HWND hwnd = NULLHANDLE;
  desk.waitUntil([&] {
    auto w = desk.windowTitled(title);
    if (w) hwnd = (*w)["hwnd"].get<HWND>();
    return w.has_value();
  });
  return hwnd;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Measure(int cOthers, int cPresses) {
  scenario::Desktop desk;
  setenv("VELMAR_PREFIX", desk.prefix().c_str(), 1);
  desk.runProgram("HOOKHOST.EXE", {"--bind", "ctrl-f5=15", "--sess", "3=MAIL", "--bind", "ctrl-f6=16",
                                   "--sess", "4=EDITOR", "--exacflag", "5=1"});
  WaitWindow(desk, "HOOKHOST");

  desk.runProgram("SAMPLE.EXE", {"--title", "Mail - Inbox"});
  HWND hwndMail = WaitWindow(desk, "Mail - Inbox");
  desk.runProgram("SAMPLE.EXE", {"--title", "Editor"});
  HWND hwndEditor = WaitWindow(desk, "Editor");

  // The other windows fill the switch list behind Mail and Editor: only the
  // first 256 entries are ever seen, and each press copies all of those.
  static bool fRegistered = false;
  if (!fRegistered) {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "E2EOther", OtherProc, 0, 0);
    fRegistered = true;
  }
  std::vector<HWND> others;
  for (int i = 0; i < cOthers; i++) {
    ULONG fl = FCF_TITLEBAR;
    HWND hwndClient = NULLHANDLE;
    std::string title = "Other " + std::to_string(i);
    HWND hwnd = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "E2EOther", title.c_str(), 0, 0, 0, &hwndClient);
    SWCNTRL swctl{};
    swctl.hwnd = hwnd;
    TID tid = 0;
    WinQueryWindowProcess(hwnd, &swctl.idProcess, &tid);
    swctl.uchVisibility = SWL_VISIBLE;
    swctl.fbJump = SWL_JUMPABLE;
    std::snprintf(swctl.szSwtitle, sizeof swctl.szSwtitle, "%s", title.c_str());
    WinAddSwitchEntry(&swctl);
    others.push_back(hwnd);
    Pump();
  }
  std::vector<double> raw, hot;
  for (int i = 0; i < cPresses; i++) {
    desk.velmar({"activate", std::to_string(hwndEditor)});
    WaitActive(hwndEditor);
    auto t0 = Clock::now();
    desk.velmar({"key", "a"});
    raw.push_back(Ms(Clock::now() - t0));

    t0 = Clock::now();
    desk.velmar({"key", "ctrl-f5"});
    bool fOk = WaitActive(hwndMail);
    hot.push_back(Ms(Clock::now() - t0));
    if (!fOk) {
      std::printf("  press %d: the mail window did not become active\n", i);
      break;
    }
  }
  double dRaw = Median(raw), dHot = Median(hot);
  std::printf("%3d other windows: ctrl-f5 to mail active %.2f ms, raw key round trip %.2f ms, ratio %.2f\n",
              cOthers, dHot, dRaw, dRaw > 0 ? dHot / dRaw : 0.0);
  for (HWND hwnd : others) {
    WinRemoveSwitchEntry(WinQuerySwitchHandle(hwnd, 0));
    WinDestroyWindow(hwnd);
  }
  Pump();
  // Without a queue this process no longer holds the desktop up at its end.
  WinDestroyMsgQueue(hmq);
}

}  // namespace

int main(int argc, char** argv) {
  // The client library keeps one desktop connection per process, so each
  // size runs in a child process of its own.
  if (argc == 4 && std::string(argv[1]) == "--child") {
    Measure(std::atoi(argv[2]), std::atoi(argv[3]));
    return 0;
  }
  int cPresses = argc > 1 ? std::atoi(argv[1]) : 25;
  for (int cOthers : {10, 256}) {
    std::string cmd = std::string("'") + argv[0] + "' --child " + std::to_string(cOthers) + " " +
                      std::to_string(cPresses);
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) std::printf("%d other windows: the run failed\n", cOthers);
  }
  return 0;
}
