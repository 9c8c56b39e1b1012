// The host's own X display and its window manager, as the bridge sees them:
// the top-level windows the manager lists (_NET_CLIENT_LIST) with their
// titles and states, the active one, the hot keys grabbed on the root
// window, and the requests that ask the manager to activate, minimize,
// maximize or restore a window (EWMH client messages, as a pager sends
// them). Used by one thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bridge/HotKeyBindings.h"
#include "common/Result.h"

struct _XDisplay;

namespace velmar::bridge {

using HostXid = unsigned long;

struct HostWindow {
  HostXid xid = 0;
  std::string title;
  bool iconic = false;     // minimized by the window manager
  bool maximized = false;  // both ways
  bool operator==(const HostWindow&) const = default;
};

// The host's windows in the manager's order, and which one is active (0 for none).
struct HostPicture {
  std::vector<HostWindow> windows;
  HostXid active = 0;
  bool operator==(const HostPicture&) const = default;
};

class X11Host {
 public:
  // Opens $DISPLAY and checks for XTest and a window manager that speaks EWMH.
  static velmar::Result<std::unique_ptr<X11Host>> open();
  ~X11Host();
  X11Host(const X11Host&) = delete;
  X11Host& operator=(const X11Host&) = delete;

  int fd() const;
  // Events Xlib has read from the connection already but not handed out.
  bool queued() const;
  const std::string& displayName() const { return displayName_; }

  // Takes every event that has arrived: the picture follows the manager's
  // lists and properties; a press of a grabbed combination goes to
  // `presses`. True when the picture changed.
  bool takeEvents(std::vector<BoundCombo>& presses);
  const HostPicture& picture() const { return picture_; }

  void activate(HostXid xid);
  void iconify(HostXid xid);
  void maximize(HostXid xid);
  void restore(HostXid xid);
  void close(HostXid xid);

  // Grabs exactly these combinations (whatever Caps Lock and Num Lock say),
  // letting every other grab go; returns those another client holds already.
  std::vector<BoundCombo> grab(std::span<const BoundCombo> combos);
  const std::vector<BoundCombo>& grabbed() const { return grabbed_; }
  // Presses and releases the key of the grabbed combination with this key
  // code on the host's focused window, as the keyboard would, its grab
  // lifted meanwhile so that the bridge does not catch it again.
  void passOn(std::uint16_t keyCode);
  void flush();

 private:
  X11Host() = default;
  void readClientList();
  void readActive();
  bool readWindow(HostWindow& w);
  std::string title(HostXid xid);
  unsigned long atom(const char* name);
  void sendToManager(HostXid xid, unsigned long type, std::array<long, 4> data);
  bool grabOne(const BoundCombo& c, bool take);
  unsigned lockMasks(std::size_t i) const;

  ::_XDisplay* display_ = nullptr;
  std::string displayName_;
  HostXid root_ = 0;
  HostPicture picture_;
  std::vector<BoundCombo> grabbed_;
  std::array<std::uint8_t, 256> xKeyOf_{};  // the X key code of each desktop key, 0 for none
  unsigned numLockMask_ = 0;
  bool changed_ = false;
  struct Atoms;
  std::unique_ptr<Atoms> atoms_;
};

}  // namespace velmar::bridge
