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
//   peer_probe WINDOWS PRESSES REPETITIONS [bridge]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// Peer and bridge in the same rounds: medians of each repetition, then the
// median of those.
int compareWithBridge(int cWindows, int cPresses, int cRepetitions, Press& peer, Press& bridge) {
  // The bridge puts up a stand-in for each window as the manager lists
  // them: it is ready when its key works.
  auto ready = bench::Clock::now() + 60s;
  bool up = false;
  while (!up && bench::Clock::now() < ready) {
    bool failed = false;
    Press probe{bridge.editor, bridge.mail, bridge.ctrl, bridge.key, bridge.raw, failed};
    probe.base();
    probe.press();
    up = !failed;
  }
  if (!up) {
    std::printf("%5d windows: the bridge's key never made the mail window active\n", cWindows);
    return 1;
  }
  std::vector<double> bases, peers, bridges, peerAsks, bridgeAsks;
  struct {
    std::vector<double> base, peer, bridge, peerAsk, bridgeAsk;
  } all;  // every round
  for (int i = 0; i < 20; ++i) {
    peer.base();
    peer.press();
    bridge.base();
    bridge.press();
  }
  for (int r = 0; r < cRepetitions; ++r) {
    std::vector<double> b, p, q, pa, qa;
    for (int i = 0; i < cPresses; ++i) {
      b.push_back(peer.base());
      p.push_back(peer.press());
      pa.push_back(peer.asked);
      bridge.base();
      q.push_back(bridge.press());
      qa.push_back(bridge.asked);
    }
    all.base.insert(all.base.end(), b.begin(), b.end());
    all.peer.insert(all.peer.end(), p.begin(), p.end());
    all.bridge.insert(all.bridge.end(), q.begin(), q.end());
    all.peerAsk.insert(all.peerAsk.end(), pa.begin(), pa.end());
    all.bridgeAsk.insert(all.bridgeAsk.end(), qa.begin(), qa.end());
    bases.push_back(bench::median(b));
    peers.push_back(bench::median(p));
    bridges.push_back(bench::median(q));
    peerAsks.push_back(bench::median(pa));
    bridgeAsks.push_back(bench::median(qa));
  }
  if (peer.failed || bridge.failed) {
    std::printf("%5d windows: a press of the %s did not make the mail window active\n", cWindows,
                peer.failed && bridge.failed ? "peer and the bridge" : peer.failed ? "peer" : "bridge");
    return 1;
  }
  double p = bench::median(peers), q = bench::median(bridges);
  std::printf("%5d windows: peer Ctrl+F5 to mail active %10.1f us, bridge Ctrl+F6 to mail active %10.1f us, "
              "raw round trip %6.1f us, bridge %5.1f times faster\n",
              cWindows, p, q, bench::median(bases), q > 0 ? p / q : 0);
  // The same presses up to the request to the window manager, before the
  // manager's own part, which both sides share.
  double pa = bench::median(peerAsks), qa = bench::median(bridgeAsks);
  std::printf("%5d windows: peer Ctrl+F5 to the request %10.1f us, bridge Ctrl+F6 to the request %10.1f us, "
              "bridge %5.1f times faster\n",
              cWindows, pa, qa, qa > 0 ? pa / qa : 0);
  // For the results: each round's own ratios. How many times faster the
  // bridge is: the peer's press over the bridge's, round by round.
  const std::string size = ", " + std::to_string(cWindows) + " windows";
  bench::emit(bench::figureOf("peer: Ctrl+F5 to mail active, after a pause" + size, "raw round trip, after a pause",
                              all.peer, all.base, 0));
  auto faster = [&](const std::string& what, const std::string& baseline, const std::vector<double>& peerUs,
                    const std::vector<double>& bridgeUs, double goal) {
    bench::Figure f = bench::figureOf(what, baseline, peerUs, bridgeUs, goal, ">=");
    std::swap(f.work, f.base);  // the bridge's time beside the peer's
    f.workP90 = bench::percentile(bridgeUs, 0.9);
    bench::emit(f);
  };
  faster("bridge: Ctrl+F6 to mail active, times faster than the peer" + size, "peer: Ctrl+F5 to mail active", all.peer,
         all.bridge, 5);
  faster("bridge: Ctrl+F6 to its request to the window manager, times faster than the peer" + size,
         "peer: Ctrl+F5 to its request", all.peerAsk, all.bridgeAsk, 0);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "bridge")) return 2;
  int cWindows = std::atoi(argv[1]), cPresses = std::atoi(argv[2]), cRepetitions = std::atoi(argv[3]);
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
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask | SubstructureNotifyMask);
    bool peerFailed = false, bridgeFailed = false;
    Press peer{editor, mail, ctrl, f5, raw, peerFailed};
    Press bridge{editor, mail, ctrl, XKeysymToKeycode(dpy, XK_F6), raw, bridgeFailed};
    int rc = compareWithBridge(cWindows, cPresses, cRepetitions, peer, bridge);
    XCloseDisplay(dpy);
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
