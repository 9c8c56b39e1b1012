// A key typed on the host into the live viewer, to the WM_CHAR a program
// takes, beside the same key injected straight into the desktop (the
// `velmar key` path) in the same run. The host key is an X key event sent
// to the viewer's window on a private Xvfb; the program is this process.
// Prints the median of each and their ratio. Then a message's round trip
// (WinSendMsg to another program) while the viewer takes frames of a window
// being dragged, beside the same round trip before the viewer came, each
// taken in turn with a raw Unix-socket round trip: composing the screen
// must not hold up the programs' messages.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "HostDisplay.h"
#include "client/connection/Connection.h"
#include "velmar.h"

// Last: the X headers define names (None, Status) the others use.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 400;
constexpr unsigned kXKeycodeA = 30 + 8;  // the kernel's KEY_A, as X numbers it
constexpr velmar::protocol::InputRecord kADown{velmar::protocol::kKeyboard, 0x1E, 0, 0, 0};
constexpr velmar::protocol::InputRecord kAUp{velmar::protocol::kKeyboard, 0x1E, 2, 0, 0};

MRESULT EXPENTRY QuietProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// Takes messages until the WM_CHAR of a press (or of a release).
void untilChar(HAB hab, bool release) {
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) {
    bool keyUp = (SHORT1FROMMP(q.mp1) & KC_KEYUP) != 0;
    if (q.msg == WM_CHAR && keyUp == release) return;
    WinDispatchMsg(hab, &q);
  }
}

// One key pressed until its WM_CHAR, in microseconds; then let go until its release's.
template <class Press, class Release>
double timedKey(HAB hab, Press&& press, Release&& release) {
  auto t0 = Clock::now();
  press();
  untilChar(hab, false);
  auto t1 = Clock::now();
  release();
  untilChar(hab, true);
  return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

void sendHostKey(Display* x, Window viewer, bool press) {
  XEvent ev{};
  ev.xkey.type = press ? KeyPress : KeyRelease;
  ev.xkey.display = x;
  ev.xkey.window = viewer;
  ev.xkey.root = DefaultRootWindow(x);
  ev.xkey.keycode = kXKeycodeA;
  ev.xkey.same_screen = True;
  XSendEvent(x, viewer, True, press ? KeyPressMask : KeyReleaseMask, &ev);
  XFlush(x);
}


constexpr ULONG kAskPlusOne = 0x1234;  // PROBE.EXE's window answers mp1 + 1

HWND windowTitled(const char* title) {
  std::vector<char> block(4 + 100 * 256);
  auto* p = reinterpret_cast<PSWBLOCK>(block.data());
  ULONG n = WinQuerySwitchList(0, p, static_cast<ULONG>(block.size()));
  for (ULONG i = 0; i < n; ++i)
    if (std::string(p->aswentry[i].swctl.szSwtitle) == title) return p->aswentry[i].swctl.hwnd;
  return 0;
}

// WinSendMsg to `target`, each round beside a raw round trip: [0] the raw, [1] the message.
std::vector<std::vector<double>> sendRoundTrips(const bench::RawEcho& raw, HWND target) {
  return bench::inRounds(3000, bench::kBackToBack, [&] { return raw.timedRoundTrip(); }, [&] {
    auto t0 = bench::Clock::now();
    WinSendMsg(target, kAskPlusOne, MPFROMLONG(1), 0);
    return bench::micros(bench::Clock::now() - t0);
  });
}

}  // namespace

int main() {
  bench::RawEcho raw;  // before any thread exists
  if (!scenario::HostDisplay::available()) {
    std::fprintf(stderr, "viewer_bench: Xvfb is not installed (scripts/setup installs it)\n");
    return 1;
  }
  scenario::HostDisplay display;
  if (!display.ok()) return 1;
  char templ[] = "/tmp/vlm-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bench::binDir() + "/velmar";
  std::string viewerOut = std::string(templ) + "/viewer.json";
  if (std::system((velmar + " up >/dev/null && " + velmar + " run PROBE.EXE window ECHO >/dev/null").c_str()) != 0)
    return 1;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND echoFrame = 0;
  for (int i = 0; i < 2000 && !echoFrame; ++i, ::usleep(5000)) echoFrame = windowTitled("ECHO");
  if (!echoFrame) return 1;
  HWND echo = WinWindowFromID(echoFrame, FID_CLIENT);
  auto alone = sendRoundTrips(raw, echo);

  if (std::system((velmar + " view >" + viewerOut).c_str()) != 0) return 1;
  unsigned long viewer = 0;
  if (FILE* f = std::fopen(viewerOut.c_str(), "r")) {
    if (std::fscanf(f, "{\"pid\":%*d,\"window\":%lu", &viewer) != 1) viewer = 0;
    std::fclose(f);
  }
  Display* x = XOpenDisplay(nullptr);
  if (!viewer || !x) return 1;

  WinRegisterClass(hab, "BenchWindow", QuietProc, 0, 0);
  HWND mine = WinCreateWindow(HWND_DESKTOP, "BenchWindow", "Typist", WS_VISIBLE, 0, 0, 100, 100, 0, HWND_TOP, 1,
                              nullptr, nullptr);
  WinSetFocus(HWND_DESKTOP, mine);
  auto* c = velmar::client::Connection::get();
  // The injection is answered once this thread is done with the message,
  // which is after the measurement: its reply is not waited for.
  auto inject = [&](const velmar::protocol::InputRecord& r) {
    velmar::protocol::InjectInput req;
    req.events = {r};
    c->start(req, nullptr);
  };

  auto keys = bench::inRounds(
      kRounds, bench::kBackToBack, [&] { return timedKey(hab, [&] { inject(kADown); }, [&] { inject(kAUp); }); },
      [&] {
        return timedKey(hab, [&] { sendHostKey(x, viewer, true); }, [&] { sendHostKey(x, viewer, false); });
      });

  bench::emit(bench::figureOf("host key in the viewer to WM_CHAR", "key injected into the desktop to WM_CHAR",
                              keys[1], keys[0], 0));
  std::printf("the viewer adds one X event hop and one injection to the desktop's own path\n");

  // The echo window dragged by its title bar, back and forth, while the
  // viewer takes every frame the desktop composes.
  SWP swp{};
  WinQueryWindowPos(echoFrame, &swp);
  std::string from = std::to_string(swp.x + swp.cx / 2) + " " + std::to_string(swp.y + swp.cy - 10);
  std::string to = std::to_string(swp.x + swp.cx / 2 + 120) + " " + std::to_string(swp.y + swp.cy - 50);
  std::string loop = "while :; do " + velmar + " drag " + from + " " + to + " --steps 30 >/dev/null; " + velmar +
                     " drag " + to + " " + from + " --steps 30 >/dev/null; done";
  pid_t dragger = ::fork();
  if (dragger == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", loop.c_str(), nullptr);
    ::_exit(127);
  }
  ::usleep(300000);  // the drag under way
  auto dragged = sendRoundTrips(raw, echo);
  ::kill(-dragger, SIGTERM);
  ::waitpid(dragger, nullptr, 0);
  bench::Figure quiet = bench::figureOf("WinSendMsg, no viewer", "raw round trip, back to back", alone[1], alone[0], 0);
  bench::Figure busy = bench::figureOf("WinSendMsg, the viewer taking a dragged window's frames",
                                       "raw round trip, back to back", dragged[1], dragged[0], 0);
  bench::emit(quiet);
  bench::emit(busy);
  // Two runs of their own: each figure's ratio to the raw round trip of its
  // rounds, held against the other's.
  bench::Figure median = bench::figureOf("WinSendMsg with the viewer and a drag, median", "the same without",
                                         {busy.ratio.median}, {quiet.ratio.median}, 1.5);
  bench::Figure tail = bench::figureOf("WinSendMsg with the viewer and a drag, 99th percentile", "the same without",
                                       {bench::percentile(dragged[1], 0.99)}, {bench::percentile(alone[1], 0.99)}, 1.5);
  median.unit = "ratio";
  bench::emit(median);
  bench::emit(tail);
  WinDestroyWindow(mine);
  WinDestroyMsgQueue(hmq);
  XCloseDisplay(x);
  std::system((velmar + " down >/dev/null").c_str());
  std::system((std::string("rm -rf ") + templ).c_str());
  return 0;
}
