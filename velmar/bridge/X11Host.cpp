#include "bridge/X11Host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "viewing/HostKeys.h"

namespace velmar::bridge {

struct X11Host::Atoms {
  Atom clientList, activeWindow, wmName, utf8, netState, wmState, hidden, maxVert, maxHorz, changeState, closeWindow,
      supportingCheck;
};

namespace {

// A window may go between the manager's list and the bridge's look at it;
// another client may hold a key already. Such errors are expected: they are
// noted, never fatal.
int gLastError = 0;
int noteError(Display*, XErrorEvent* e) {
  gLastError = e->error_code;
  return 0;
}

constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask;

unsigned xModifiers(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kCtrl) mask |= ControlMask;
  if (modifiers & kAlt) mask |= Mod1Mask;
  return mask;
}

// The modifier bit Num Lock sets on this display.
unsigned findNumLockMask(Display* d) {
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

}  // namespace

velmar::Result<std::unique_ptr<X11Host>> X11Host::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return velmar::Error{"no host display (DISPLAY is not set)"};
  std::unique_ptr<X11Host> host(new X11Host);
  host->displayName_ = name;
  host->display_ = XOpenDisplay(name);
  if (!host->display_) return velmar::Error{std::string("cannot open the host display ") + name};
  Display* d = host->display_;
  XSetErrorHandler(noteError);
  int event, error, major, minor;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor))
    return velmar::Error{std::string("the host display ") + name + " lacks the XTest extension"};
  host->root_ = DefaultRootWindow(d);
  host->atoms_ = std::make_unique<Atoms>(Atoms{
      host->atom("_NET_CLIENT_LIST"), host->atom("_NET_ACTIVE_WINDOW"), host->atom("_NET_WM_NAME"),
      host->atom("UTF8_STRING"), host->atom("_NET_WM_STATE"), host->atom("WM_STATE"),
      host->atom("_NET_WM_STATE_HIDDEN"), host->atom("_NET_WM_STATE_MAXIMIZED_VERT"),
      host->atom("_NET_WM_STATE_MAXIMIZED_HORZ"), host->atom("WM_CHANGE_STATE"), host->atom("_NET_CLOSE_WINDOW"),
      host->atom("_NET_SUPPORTING_WM_CHECK")});
  // The manager's check window names itself too while the manager runs; a
  // manager that went leaves the root's property behind, naming no window.
  auto checkWindow = [&](Window w) -> Window {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    gLastError = 0;
    Window named = 0;
    if (XGetWindowProperty(d, w, host->atoms_->supportingCheck, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && gLastError == 0)
      named = *reinterpret_cast<const Window*>(data);
    if (data) XFree(data);
    return named;
  };
  Window check = checkWindow(host->root_);
  if (!check || checkWindow(check) != check)
    return velmar::Error{std::string("no window manager that speaks EWMH runs on the host display ") + name};
  // A held key repeats as presses alone, without a release between them.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
  for (unsigned xKey = 8; xKey < 256; ++xKey)
    if (auto key = viewing::keyFromXKeycode(xKey); key && !host->xKeyOf_[*key])
      host->xKeyOf_[*key] = static_cast<std::uint8_t>(xKey);
  host->numLockMask_ = findNumLockMask(d);
  XSelectInput(d, host->root_, PropertyChangeMask);
  host->readClientList();
  host->readActive();
  XFlush(d);
  return host;
}

X11Host::~X11Host() {
  if (!display_) return;
  // Closing the connection lets every grab go as well; said here so that a
  // bridge that stops in order leaves the keys to the host at once.
  XUngrabKey(display_, AnyKey, AnyModifier, root_);
  XCloseDisplay(display_);
}

int X11Host::fd() const { return ConnectionNumber(display_); }

bool X11Host::queued() const { return XQLength(display_) > 0; }

unsigned long X11Host::atom(const char* name) { return XInternAtom(display_, name, False); }

std::string X11Host::title(HostXid xid) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display_, xid, atoms_->wmName, 0, 1024, False, atoms_->utf8, &type, &format, &n, &after,
                         &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  if (!text.empty()) return text;
  char* name = nullptr;
  if (XFetchName(display_, xid, &name) && name) text = name;
  if (name) XFree(name);
  return text;
}

bool X11Host::readWindow(HostWindow& w) {
  gLastError = 0;
  w.title = title(w.xid);
  readState(w);
  return gLastError == 0;
}

void X11Host::readState(HostWindow& w) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  w.iconic = w.maximized = false;
  bool vert = false, horz = false;
  if (XGetWindowProperty(display_, w.xid, atoms_->netState, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* states = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) {
      w.iconic = w.iconic || states[i] == atoms_->hidden;
      vert = vert || states[i] == atoms_->maxVert;
      horz = horz || states[i] == atoms_->maxHorz;
    }
  }
  if (data) XFree(data);
  w.maximized = vert && horz;
}

void X11Host::readClientList() {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::vector<HostXid> listed;
  if (XGetWindowProperty(display_, root_, atoms_->clientList, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after,
                         &data) == Success &&
      data && format == 32) {
    const auto* windows = reinterpret_cast<const Window*>(data);
    listed.assign(windows, windows + n);
  }
  if (data) XFree(data);
  std::unordered_set<HostXid> now(listed.begin(), listed.end());
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (now.count(it->first)) {
      ++it;
      continue;
    }
    changes_.closed(it->first);
    it = windows_.erase(it);
  }
  std::erase_if(notMirrored_, [&](HostXid xid) { return !now.count(xid); });
  // Only the windows new to the list are read, in the manager's order.
  for (HostXid xid : listed) {
    if (windows_.count(xid) || notMirrored_.count(xid)) continue;
    // The desktop's own viewer shows the Velmar desktop: it is not mirrored back.
    XClassHint cls{};
    bool viewer = XGetClassHint(display_, xid, &cls) && cls.res_name && std::strcmp(cls.res_name, "velmar-viewer") == 0;
    if (cls.res_name) XFree(cls.res_name);
    if (cls.res_class) XFree(cls.res_class);
    if (viewer) {
      notMirrored_.insert(xid);
      continue;
    }
    HostWindow w;
    w.xid = xid;
    XSelectInput(display_, xid, PropertyChangeMask);
    if (!readWindow(w)) continue;
    changes_.changed(w);
    windows_.emplace(xid, std::move(w));
  }
}

void X11Host::readActive() {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  HostXid active = 0;
  if (XGetWindowProperty(display_, root_, atoms_->activeWindow, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                         &data) == Success &&
      data && n == 1)
    active = *reinterpret_cast<const Window*>(data);
  if (data) XFree(data);
  if (active == active_) return;
  active_ = active;
  changes_.activeIs(active);
}

bool X11Host::takeEvents(std::vector<BoundCombo>& presses) {
  while (XPending(display_)) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (ev.type == KeyPress) {
      unsigned mods = ev.xkey.state & kModifierMask;
      for (const BoundCombo& c : grabbed_)
        if (xKeyOf_[c.key] == ev.xkey.keycode && xModifiers(c.modifiers) == mods) {
          presses.push_back(c);
          break;
        }
      continue;
    }
    if (ev.type != PropertyNotify) continue;
    const XPropertyEvent& p = ev.xproperty;
    if (p.window == root_) {
      if (p.atom == atoms_->clientList) readClientList();
      else if (p.atom == atoms_->activeWindow) readActive();
      continue;
    }
    bool named = p.atom == atoms_->wmName || p.atom == XA_WM_NAME;
    if (!named && p.atom != atoms_->netState && p.atom != atoms_->wmState) continue;
    auto it = windows_.find(p.window);
    if (it == windows_.end()) continue;
    // Only what the property says is read again: the title, or the state.
    HostWindow now = it->second;
    if (named) now.title = title(now.xid);
    else readState(now);
    if (now == it->second) continue;
    it->second = now;
    changes_.changed(now);
  }
  return !changes_.empty();
}

void X11Host::sendToManager(HostXid xid, unsigned long type, std::array<long, 4> data) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  for (std::size_t i = 0; i < data.size(); ++i) ev.xclient.data.l[i] = data[i];
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// Source 2 in each request: the bridge asks as a pager does, for the user.
void X11Host::activate(HostXid xid) { sendToManager(xid, atoms_->activeWindow, {2, CurrentTime, 0, 0}); }

void X11Host::iconify(HostXid xid) { sendToManager(xid, atoms_->changeState, {IconicState, 0, 0, 0}); }

void X11Host::maximize(HostXid xid) {
  sendToManager(xid, atoms_->netState,
                {1, static_cast<long>(atoms_->maxVert), static_cast<long>(atoms_->maxHorz), 2});
  // As a maximize on the desktop, it brings a minimized window back too.
  restore(xid);
}

void X11Host::restore(HostXid xid) {
  auto it = windows_.find(xid);
  if (it == windows_.end()) return;
  const HostWindow& w = it->second;
  if (!w.iconic) {
    if (w.maximized)
      sendToManager(xid, atoms_->netState,
                    {0, static_cast<long>(atoms_->maxVert), static_cast<long>(atoms_->maxHorz), 2});
    return;
  }
  // Out of the icon: the manager takes a map request of an iconic window
  // as the client's own wish to be normal again; a manager that keeps the
  // hidden state in its hands also hears it asked off.
  sendToManager(xid, atoms_->netState, {0, static_cast<long>(atoms_->hidden), 0, 2});
  XMapWindow(display_, xid);
}

void X11Host::close(HostXid xid) { sendToManager(xid, atoms_->closeWindow, {CurrentTime, 2, 0, 0}); }

unsigned X11Host::lockMasks(std::size_t i) const {
  unsigned masks[] = {0, LockMask, numLockMask_, LockMask | numLockMask_};
  return masks[i];
}

bool X11Host::grabOne(const BoundCombo& c, bool take) {
  KeyCode key = xKeyOf_[c.key];
  if (!key) return false;
  unsigned mods = xModifiers(c.modifiers);
  gLastError = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i >= 2 && !numLockMask_) break;
    if (take) XGrabKey(display_, key, mods | lockMasks(i), root_, False, GrabModeAsync, GrabModeAsync);
    else XUngrabKey(display_, key, mods | lockMasks(i), root_);
  }
  if (!take) return true;
  XSync(display_, False);
  if (gLastError == 0) return true;
  // Half a grab is no grab: let go of what was taken.
  grabOne(c, false);
  return false;
}

std::vector<BoundCombo> X11Host::grab(std::span<const BoundCombo> combos) {
  std::vector<BoundCombo> refused, now;
  for (const BoundCombo& c : grabbed_)
    if (std::find(combos.begin(), combos.end(), c) == combos.end()) grabOne(c, false);
  for (const BoundCombo& c : combos) {
    if (std::find(grabbed_.begin(), grabbed_.end(), c) != grabbed_.end() || grabOne(c, true)) now.push_back(c);
    else refused.push_back(c);
  }
  grabbed_ = std::move(now);
  XFlush(display_);
  return refused;
}

void X11Host::passOn(std::uint16_t keyCode) {
  auto c = std::find_if(grabbed_.begin(), grabbed_.end(), [&](const BoundCombo& g) { return g.keyCode == keyCode; });
  if (c == grabbed_.end()) return;
  KeyCode key = xKeyOf_[c->key];
  // The press that the grab caught holds the keyboard for the bridge until
  // its release: that goes first, then the combination's own grab while the
  // key is pressed again for the focused window. The modifiers are still
  // held as the person holds them.
  XUngrabKeyboard(display_, CurrentTime);
  grabOne(*c, false);
  // A key that another injector holds down (a test's, a remote desktop's)
  // is down on the server's one XTest keyboard, where a second press is no
  // press: it is let go there first. A key held on a real keyboard is not.
  XTestFakeKeyEvent(display_, key, False, CurrentTime);
  XTestFakeKeyEvent(display_, key, True, CurrentTime);
  XTestFakeKeyEvent(display_, key, False, CurrentTime);
  // The server has handed the press out before the grab is back.
  XSync(display_, False);
  if (!grabOne(*c, true)) grabbed_.erase(c);
  XFlush(display_);
}

void X11Host::flush() { XFlush(display_); }

}  // namespace velmar::bridge
