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
//   peer_probe WINDOWS PRESSES REPETITIONS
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
bool waitActive(Window want) {
  auto deadline = bench::Clock::now() + 10s;
  if (activeWindow() == want) return true;
  while (bench::Clock::now() < deadline) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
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

int main(int argc, char** argv) {
  if (argc != 4) return 2;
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
