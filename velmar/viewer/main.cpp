// velmar-viewer: a live window on the desktop of the current prefix. It
// shows the screen as it changes and hands the host's keyboard and mouse to
// the desktop as its own devices. Closing it leaves the desktop running.
//
//   velmar-viewer [--ready-fd N]
//
// With --ready-fd the viewer writes one line to descriptor N once it is up,
// "ok WINDOW" with its X window id, "already PID WINDOW" when a viewer of
// this desktop is open already (which is brought to the front instead), or
// "error MESSAGE", and closes it.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "prefix/Prefix.h"
#include "viewing/SingleInstance.h"
#include "viewing/DesktopLink.h"
#include "viewing/HostInput.h"
#include "viewing/InputQueue.h"
#include "viewing/ScreenFeed.h"
// Last: the X headers define names (None, Status) the protocol uses.
#include "viewer/HostWindow.h"

namespace velmar::viewer {
namespace {

using namespace velmar::protocol;
using viewing::DesktopLink;
using viewing::HostInput;
using viewing::ScreenFeed;
using viewing::ScreenUpdate;

// Another `velmar view` asks the open viewer to come to the front.
volatile std::sig_atomic_t gRaiseAsked = 0;
void askToRaise(int) { gRaiseAsked = 1; }

// The lock's name for a display: ":1" and ":1.0" are one display, and the
// name keeps only characters a file name takes.
std::string viewerLockName(const char* display) {
  std::string name = display ? display : "";
  if (auto dot = name.rfind('.'); dot != std::string::npos && name.find(':') < dot) name.erase(dot);
  if (name.empty() || name == ":0") return "viewer.lock";
  std::string safe;
  for (char ch : name) safe += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return "viewer-" + safe + ".lock";
}

class Viewer {
 public:
  Viewer(DesktopLink link, std::unique_ptr<HostWindow> window)
      : link_(std::move(link)), window_(std::move(window)), input_(link_.screenCy()) {}

  // Runs until the window is closed (0) or the desktop goes away (1).
  int run() {
    for (;;) {
      if (gRaiseAsked) {
        gRaiseAsked = 0;
        window_->raise();
      }
      // Host events first, so that input they bring goes out before the wait.
      if (!hostEvents()) return 0;
      feed_.askIfDue(link_);
      pending_.sendIfIdle(link_);
      pollfd fds[2] = {{window_->connectionFd(), POLLIN, 0}, {link_.fd(), POLLIN, 0}};
      if (::poll(fds, 2, feed_.pollTimeout()) < 0 && errno != EINTR) return 1;
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!link_.receive() || !desktopFrames()) {
          std::fprintf(stderr, "velmar-viewer: the desktop has ended\n");
          return 1;
        }
      }
    }
  }

 private:

  // Takes every host event that has arrived; false when the window closes.
  bool hostEvents() {
    Display* d = window_->display();
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (!hostEvent(ev)) return false;
    }
    return true;
  }

  bool hostEvent(XEvent& ev) {
    switch (ev.type) {
      case KeyPress:
        pending_.add(input_.keyPress(ev.xkey.keycode));
        return true;
      case KeyRelease:
        if (isAutoRepeatRelease(ev)) return true;
        pending_.add(input_.keyRelease(ev.xkey.keycode));
        return true;
      case FocusOut:
        // Focus moving inside the window, or a grab's passing change, is no loss.
        if (ev.xfocus.detail == NotifyInferior || ev.xfocus.mode == NotifyGrab) return true;
        pending_.add(input_.focusLost());
        return true;
      case MotionNotify:
        pending_.add(input_.motion(ev.xmotion.x, ev.xmotion.y));
        return true;
      case ButtonPress:
      case ButtonRelease:
        pending_.add(input_.button(ev.xbutton.button, ev.type == ButtonPress, ev.xbutton.x, ev.xbutton.y));
        return true;
      case Expose:
        if (ev.xexpose.count == 0 && feed_.hasShownAny()) window_->redraw();
        return true;
      case ClientMessage:
        return !window_->isCloseRequest(ev);
      case DestroyNotify:
        return false;
      default:
        return true;
    }
  }

  // Without detectable auto-repeat X reports a held key as release-press
  // pairs of one time stamp; the release of such a pair is no release.
  bool isAutoRepeatRelease(const XEvent& ev) {
    if (window_->detectableAutoRepeat()) return false;
    Display* d = window_->display();
    if (!XEventsQueued(d, QueuedAfterReading)) return false;
    XEvent next;
    XPeekEvent(d, &next);
    return next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time;
  }

  // Handles the desktop's answers; false when one cannot be read.
  bool desktopFrames() {
    while (auto frame = link_.next()) {
      std::uint16_t kind = frame->header.kind;
      if (kind == (static_cast<std::uint16_t>(Kind::QueryFrame) | kReplyBit)) {
        if (!screenFrame(*frame)) return false;
      } else if (kind == (static_cast<std::uint16_t>(Kind::InjectInput) | kReplyBit)) {
        pending_.answered();
      }
      // Broadcasts meant for programs (the hook list) are not the viewer's business.
    }
    return true;
  }

  bool screenFrame(Frame& frame) {
    std::optional<ScreenUpdate> update;
    if (!feed_.take(frame, update)) return false;
    if (!update) return true;
    if (update->partial) {
      std::vector<HostWindow::Part> parts;
      for (const FrameRect& r : update->rects) parts.push_back({r.x, r.y, r.cx, r.cy});
      if (!window_->showParts(update->pixels.bytes(), parts)) return true;
    } else if (!window_->show(update->pixels.bytes(), update->cx, update->cy)) {
      return true;
    }
    feed_.shown(*update);
    return true;
  }

  DesktopLink link_;
  std::unique_ptr<HostWindow> window_;
  HostInput input_;
  viewing::InputQueue pending_;
  ScreenFeed feed_;
};

int run(int readyFd) {
  viewing::ReadyReport ready(readyFd, "viewer");
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "velmar-viewer: %s\n", message.c_str());
    ready.say("error " + message);
    return 1;
  };
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  viewing::InstanceLock lock((prefix->runDir() / viewerLockName(std::getenv("DISPLAY"))).string());
  if (!lock.take()) {
    long pid = 0, window = 0;
    if (std::sscanf(lock.holder().c_str(), "%ld %ld", &pid, &window) != 2 || pid <= 0)
      return fail("another viewer of this desktop is starting");
    ::kill(static_cast<pid_t>(pid), SIGUSR1);
    ready.say("already " + std::to_string(pid) + " " + std::to_string(window));
    return 0;
  }
  struct sigaction raise {};
  raise.sa_handler = askToRaise;
  ::sigaction(SIGUSR1, &raise, nullptr);

  auto link = DesktopLink::connect();
  if (!link) return fail(link.error().message);
  auto window = HostWindow::open(link->screenCx(), link->screenCy(), "Velmar desktop - " + prefix->root().string());
  if (!window) return fail(window.error().message);
  (*window)->map();
  lock.record(std::to_string(::getpid()) + " " + std::to_string((*window)->window()));
  ready.say("ok " + std::to_string((*window)->window()));
  Viewer viewer(std::move(*link), std::move(*window));
  return viewer.run();
}

}  // namespace
}  // namespace velmar::viewer

int main(int argc, char** argv) {
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ready-fd" && i + 1 < argc) {
      char* end = nullptr;
      long fd = std::strtol(argv[++i], &end, 10);
      if (!end || *end || fd < 0) {
        std::fprintf(stderr, "usage: velmar-viewer [--ready-fd N]\n");
        return 2;
      }
      readyFd = static_cast<int>(fd);
      continue;
    }
    std::fprintf(stderr, "usage: velmar-viewer [--ready-fd N]\n");
    return 2;
  }
  return velmar::viewer::run(readyFd);
}
