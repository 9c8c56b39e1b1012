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
#include <utility>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bridge/HostChanges.h"
#include "bridge/HotKeyBindings.h"
#include "common/Result.h"

struct _XDisplay;

namespace velmar::bridge {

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

  // Takes every event that has arrived: the host's windows follow the
  // manager's lists and properties, reading only the property that changed;
  // a press of a grabbed combination goes to `presses`. True when something
  // changed that the desktop has not been handed yet.
  bool takeEvents(std::vector<BoundCombo>& presses);
  // What changed since the last call; the first call hands every window
  // open at the start, and the active one.
  HostChanges takeChanges() { return std::exchange(changes_, {}); }
  // The host's active window, 0 for none.
  HostXid active() const { return active_; }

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
  // The title and the state; false when the window went meanwhile.
  bool readWindow(HostWindow& w);
  void readState(HostWindow& w);
  std::string title(HostXid xid);
  unsigned long atom(const char* name);
  void sendToManager(HostXid xid, unsigned long type, std::array<long, 4> data);
  bool grabOne(const BoundCombo& c, bool take);
  unsigned lockMasks(std::size_t i) const;

  ::_XDisplay* display_ = nullptr;
  std::string displayName_;
  HostXid root_ = 0;
  std::unordered_map<HostXid, HostWindow> windows_;  // the mirrored ones, by id
  std::unordered_set<HostXid> notMirrored_;          // listed, but the desktop's own viewer
  HostXid active_ = 0;
  HostChanges changes_;
  std::vector<BoundCombo> grabbed_;
  std::array<std::uint8_t, 256> xKeyOf_{};  // the X key code of each desktop key, 0 for none
  unsigned numLockMask_ = 0;
  struct Atoms;
  std::unique_ptr<Atoms> atoms_;
};

}  // namespace velmar::bridge
