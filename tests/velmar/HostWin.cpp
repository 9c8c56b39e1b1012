// host-window: a plain window of the host's own X desktop for the bridge's
// tests. It takes the title it is given, maps itself and writes each key
// press it receives to its log ("KEYCODE STATE" a line), so that a test can
// see which keys reached the host's focused window.
//
//   host-window TITLE LOG
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host-window TITLE LOG\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  FILE* log = std::fopen(argv[2], "a");
  if (!log) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 320, 200, 1, 0, 0xFFFFFF);
  XStoreName(d, w, argv[1]);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<unsigned char*>(argv[1]), static_cast<int>(std::strlen(argv[1])));
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(d, w, &hints);
  XSelectInput(d, w, KeyPressMask);
  XMapWindow(d, w);
  XFlush(d);
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type != KeyPress) continue;
    std::fprintf(log, "%u %u\n", ev.xkey.keycode, ev.xkey.state);
    std::fflush(log);
  }
}
