// The peer side of the hot-key comparison, on a private X server with a
// window manager and an X hot-key daemon bound to Ctrl+F5 -> a
// window-control command that activates the window titled "Mail - Inbox".
// Makes the same windows as the desktop's benchmark (Mail, Editor and the
// others), then for each press: the editor active, Ctrl held through XTest,
// a pause for idle CPUs, a raw Unix-socket round trip, a pause, and F5
// injected through XTest until the PropertyNotify of _NET_ACTIVE_WINDOW
// names the mail window. Prints the figure like hook_e2e's, the press
// beside the raw round trip of its round, both after a pause.
//
// With `bridge`, the same rounds also press Ctrl+F6, which a Velmar desktop
// joined to this display through `velmar bridge x11` binds to the mail
// window: in each round the raw round trip, the peer's press and the
// bridge's press follow one another, from the same editor, to the same
// PropertyNotify.
//
// Beside both, in the same rounds, the floor: the window manager alone. A
// raw X client of ours (a child process with its own connection) grabs
// Ctrl+F7 on the root window as the bridge grabs its keys (the lock
// modifiers masked, both modes asynchronous) and, on the press, sends the
// _NET_ACTIVE_WINDOW client message the bridge sends (a pager's source, no
// timestamp) for the mail window, nothing else: from the XTest key to the
// same PropertyNotify, it is what any hot key pays through this manager.
//
//   peer_probe WINDOWS PRESSES REPETITIONS [bridge]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../BenchSupport.h"

namespace {

using namespace std::chrono_literals;

Display* dpy = nullptr;
Atom netActive = 0;

Window makeWindow(const std::string& title, int i) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 20 + (i % 40) * 10, 20 + (i % 30) * 10, 400, 300, 1,
                                 0, 0xFFFFFF);
  XStoreName(dpy, w, title.c_str());
  XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.c_str()),
                  static_cast<int>(title.size()));
  XMapWindow(dpy, w);
  return w;
}

Window activeWindow() {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  Window w = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), netActive, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                         &data) == Success &&
      data && n == 1)
    w = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  return w;
}

// Waits for the PropertyNotify that makes `want` the active window.
// With `asked`, also notes when the request to activate it went to the
// window manager (seen on the root window with SubstructureNotifyMask).
bool waitActive(Window want, bench::Clock::time_point* asked = nullptr) {
  auto deadline = bench::Clock::now() + 10s;
  if (activeWindow() == want) return true;
  while (bench::Clock::now() < deadline) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (asked && ev.type == ClientMessage && ev.xclient.message_type == netActive && ev.xclient.window == want &&
          *asked == bench::Clock::time_point{})
        *asked = bench::Clock::now();
      if (ev.type == PropertyNotify && ev.xproperty.atom == netActive && activeWindow() == want) return true;
    }
    // Nothing queued: block on the connection until the server says more.
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(dpy), &fds);
    timeval tv{0, 100000};
    select(ConnectionNumber(dpy) + 1, &fds, nullptr, nullptr, &tv);
  }
  return false;
}

void activate(Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = netActive;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // as a pager would ask
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
}

// The modifier bit Num Lock sets on this display.
unsigned numLockMask(Display* d) {
  unsigned mask = 0;
  KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(d);
  if (!map) return 0;
  for (int m = 0; m < 8; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (numLock && map->modifiermap[m * map->max_keypermod + k] == numLock) mask = 1u << m;
  XFreeModifiermap(map);
  return mask;
}

// The floor's X client: Ctrl+F7 grabbed on the root window, and on each
// press the request to activate the window whose id comes down `in`. Says
// "ok" on `out` once the grab holds. Runs until its parent ends.
[[noreturn]] void floorClient(int in, int out) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  Window mail = 0;
  if (read(in, &mail, sizeof mail) != sizeof mail) _exit(1);
  Display* d = XOpenDisplay(nullptr);
  if (!d) _exit(1);
  Window root = DefaultRootWindow(d);
  Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  KeyCode f7 = XKeysymToKeycode(d, XK_F7);
  unsigned numLock = numLockMask(d);
  for (unsigned lock : {0u, unsigned(LockMask), numLock, LockMask | numLock})
    XGrabKey(d, f7, ControlMask | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  if (write(out, "ok", 2) != 2) _exit(1);
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type != KeyPress || ev.xkey.keycode != f7) continue;
    XEvent msg{};
    msg.xclient.type = ClientMessage;
    msg.xclient.window = mail;
    msg.xclient.message_type = active;
    msg.xclient.format = 32;
    msg.xclient.data.l[0] = 2;  // as the bridge asks: a pager's source, for the user
    msg.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &msg);
    XFlush(d);
  }
}

}  // namespace

// The press of F`key` with Ctrl held from the editor, timed to the mail
// window's activation.
struct Press {
  Window editor, mail;
  KeyCode ctrl, key;
  bench::RawEcho& raw;
  bool& failed;

  double base() {
    activate(editor);
    if (!waitActive(editor)) failed = true;
    XTestFakeKeyEvent(dpy, ctrl, True, 0);
    XSync(dpy, False);
    std::this_thread::sleep_for(3ms);
    double us = raw.timedRoundTrip();
    std::this_thread::sleep_for(3ms);
    return us;
  }
  double asked = 0;  // the last press: from the key to the request to the window manager

  double press() {
    bench::Clock::time_point askedAt{};
    auto t0 = bench::Clock::now();
    XTestFakeKeyEvent(dpy, key, True, 0);
    XFlush(dpy);
    if (!waitActive(mail, &askedAt)) failed = true;
    double us = bench::micros(bench::Clock::now() - t0);
    asked = askedAt == bench::Clock::time_point{} ? us : bench::micros(askedAt - t0);
    XTestFakeKeyEvent(dpy, key, False, 0);
    XTestFakeKeyEvent(dpy, ctrl, False, 0);
    XSync(dpy, False);
    return us;
  }
};

// One side of the comparison: its press, and every round's times of it.
struct Side {
  const char* name;     // "peer", "bridge", "floor"
  const char* key;      // "Ctrl+F5", ...
  const char* meaning;  // what the side is, for the figures' names
  Press& press;
  std::vector<double> us, asked;  // every round
  std::vector<double> medians, askedMedians;  // each repetition's
};

// Waits until a side's key makes the mail window active: a bridge puts up a
// stand-in for each window as the manager lists them, a client grabs its key.
bool cameUp(Press& side) {
  auto ready = bench::Clock::now() + 60s;
  while (bench::Clock::now() < ready) {
    bool failed = false;
    Press probe{side.editor, side.mail, side.ctrl, side.key, side.raw, failed};
    probe.base();
    probe.press();
    if (!failed) return true;
  }
  return false;
}

// Peer, bridge and floor in the same rounds, one after another from the
// same editor: medians of each repetition, then the median of those.
int compareWithBridge(int cWindows, int cPresses, int cRepetitions, Press& peer, Press& bridge, Press& floor) {
  Side sides[] = {{"peer", "Ctrl+F5", "sxhkd + wmctrl", peer, {}, {}, {}, {}},
                  {"bridge", "Ctrl+F6", "the bridge", bridge, {}, {}, {}, {}},
                  {"floor", "Ctrl+F7", "the window manager alone", floor, {}, {}, {}, {}}};
  for (Side& side : sides)
    if (!cameUp(side.press)) {
      std::printf("%5d windows: the %s's key never made the mail window active\n", cWindows, side.name);
      return 1;
    }
  for (int i = 0; i < 20; ++i)
    for (Side& side : sides) {
      side.press.base();
      side.press.press();
    }
  std::vector<double> bases;
  for (int r = 0; r < cRepetitions; ++r) {
    std::vector<double> round[3], asked[3];
    for (int i = 0; i < cPresses; ++i)
      for (int k = 0; k < 3; ++k) {
        double base = sides[k].press.base();
        if (k == 0) bases.push_back(base);
        round[k].push_back(sides[k].press.press());
        asked[k].push_back(sides[k].press.asked);
      }
    for (int k = 0; k < 3; ++k) {
      Side& side = sides[k];
      side.us.insert(side.us.end(), round[k].begin(), round[k].end());
      side.asked.insert(side.asked.end(), asked[k].begin(), asked[k].end());
      side.medians.push_back(bench::median(round[k]));
      side.askedMedians.push_back(bench::median(asked[k]));
    }
  }
  for (Side& side : sides)
    if (side.press.failed) {
      std::printf("%5d windows: a press of the %s did not make the mail window active\n", cWindows, side.name);
      return 1;
    }
  double p = bench::median(sides[0].medians), q = bench::median(sides[1].medians),
         f = bench::median(sides[2].medians);
  std::printf("%5d windows: peer Ctrl+F5 to mail active %10.1f us, bridge Ctrl+F6 to mail active %10.1f us, "
              "floor Ctrl+F7 to mail active %10.1f us, raw round trip %6.1f us, bridge %5.1f times faster, "
              "%5.2f times the floor\n",
              cWindows, p, q, f, bench::median(bases), q > 0 ? p / q : 0, f > 0 ? q / f : 0);
  // The same presses up to the request to the window manager, before the
  // manager's own part, which every side pays.
  double pa = bench::median(sides[0].askedMedians), qa = bench::median(sides[1].askedMedians),
         fa = bench::median(sides[2].askedMedians);
  std::printf("%5d windows: peer Ctrl+F5 to the request %10.1f us, bridge Ctrl+F6 to the request %10.1f us, "
              "floor Ctrl+F7 to the request %10.1f us, bridge %5.1f times faster\n",
              cWindows, pa, qa, fa, qa > 0 ? pa / qa : 0);
  // And after it: the manager's part, from the request to the PropertyNotify.
  std::printf("%5d windows: the window manager's part after the request: peer %8.1f us, bridge %8.1f us, "
              "floor %8.1f us\n",
              cWindows, p - pa, q - qa, f - fa);
  // For the results: each round's own ratios. How many times faster a side
  // is: the peer's press over its own, round by round.
  const std::string size = ", " + std::to_string(cWindows) + " windows";
  bench::emit(bench::figureOf("peer: Ctrl+F5 to mail active, after a pause" + size, "raw round trip, after a pause",
                              sides[0].us, bases, 0));
  auto faster = [&](const std::string& what, const std::string& baseline, const std::vector<double>& peerUs,
                    const std::vector<double>& sideUs, double goal) {
    bench::Figure fig = bench::figureOf(what, baseline, peerUs, sideUs, goal, ">=");
    std::swap(fig.work, fig.base);  // the side's time beside the peer's
    fig.workP90 = bench::percentile(sideUs, 0.9);
    bench::emit(fig);
  };
  faster("bridge: Ctrl+F6 to mail active, times faster than the peer" + size, "peer: Ctrl+F5 to mail active",
         sides[0].us, sides[1].us, 5);
  faster("bridge: Ctrl+F6 to its request to the window manager, times faster than the peer" + size,
         "peer: Ctrl+F5 to its request", sides[0].asked, sides[1].asked, 0);
  faster("floor: the window manager alone, Ctrl+F7 to mail active, times faster than the peer" + size,
         "peer: Ctrl+F5 to mail active", sides[0].us, sides[2].us, 0);
  // How near the bridge comes to what no hot key through this manager can beat.
  bench::emit(bench::figureOf("bridge: Ctrl+F6 to mail active, times the floor" + size,
                              "floor: the window manager alone, Ctrl+F7 to mail active", sides[1].us, sides[2].us, 0));
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "bridge")) return 2;
  int cWindows = std::atoi(argv[1]), cPresses = std::atoi(argv[2]), cRepetitions = std::atoi(argv[3]);
  // The floor's client is a process of its own, started before this one has
  // a connection to share with it; it learns the mail window once there is one.
  int toFloor = -1, fromFloor = -1;
  pid_t floorPid = -1;
  if (argc == 5) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return 1;
    floorPid = fork();
    if (floorPid < 0) return 1;
    if (floorPid == 0) {
      close(down[1]);
      close(up[0]);
      floorClient(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    toFloor = down[1];
    fromFloor = up[0];
  }
  bench::RawEcho raw;
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  netActive = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
  Window mail = makeWindow("Mail - Inbox", 0);
  Window editor = makeWindow("Editor", 1);
  for (int i = 0; i < cWindows - 2; ++i) makeWindow("Other " + std::to_string(i), i + 2);
  XSync(dpy, False);
  // The window manager takes them all before the first press.
  std::this_thread::sleep_for(1s);
  KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L), f5 = XKeysymToKeycode(dpy, XK_F5);
  if (argc == 5) {
    if (write(toFloor, &mail, sizeof mail) != sizeof mail) return 1;
    char ok[2];
    if (read(fromFloor, ok, sizeof ok) != sizeof ok) {
      std::printf("%5d windows: the floor's client did not grab its key\n", cWindows);
      return 1;
    }
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask | SubstructureNotifyMask);
    bool peerFailed = false, bridgeFailed = false, floorFailed = false;
    Press peer{editor, mail, ctrl, f5, raw, peerFailed};
    Press bridge{editor, mail, ctrl, XKeysymToKeycode(dpy, XK_F6), raw, bridgeFailed};
    Press floor{editor, mail, ctrl, XKeysymToKeycode(dpy, XK_F7), raw, floorFailed};
    int rc = compareWithBridge(cWindows, cPresses, cRepetitions, peer, bridge, floor);
    XCloseDisplay(dpy);
    kill(floorPid, SIGTERM);
    waitpid(floorPid, nullptr, 0);
    return rc;
  }
  bool failed = false;
  // Before each round: the editor active again and Ctrl held there.
  auto reset = [&] {
    activate(editor);
    if (!waitActive(editor)) failed = true;
    XTestFakeKeyEvent(dpy, ctrl, True, 0);
    XSync(dpy, False);
    return 0.0;
  };
  auto press = [&] {
    auto t0 = bench::Clock::now();
    XTestFakeKeyEvent(dpy, f5, True, 0);
    XFlush(dpy);
    if (!waitActive(mail)) failed = true;
    double us = bench::micros(bench::Clock::now() - t0);
    XTestFakeKeyEvent(dpy, f5, False, 0);
    XTestFakeKeyEvent(dpy, ctrl, False, 0);
    XSync(dpy, False);
    return us;
  };
  auto t = bench::inRounds(cPresses * cRepetitions, bench::kCold, reset, [&] { return raw.timedRoundTrip(); }, press);
  if (failed) {
    std::printf("%5d windows: the peer's mail window did not become active\n", cWindows);
    return 1;
  }
  bench::emit(bench::figureOf("peer: Ctrl+F5 to mail active, after a pause, " + std::to_string(cWindows) + " windows",
                              "raw round trip, after a pause", t[2], t[1], 0));
  XCloseDisplay(dpy);
  return 0;
}
