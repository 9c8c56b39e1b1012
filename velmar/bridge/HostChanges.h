// What changed on the host since the desktop thread last looked, as the
// host thread hands it over: each window that opened or changed (its whole
// new record), each that closed, and the active window when that changed.
// Only what changed travels, so that a press among many host windows costs
// the desktop the window or two it touched, never a walk of them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmar::bridge {

using HostXid = unsigned long;

struct HostWindow {
  HostXid xid = 0;
  std::string title;
  bool iconic = false;     // minimized by the window manager
  bool maximized = false;  // both ways
  bool operator==(const HostWindow&) const = default;
};

class HostChanges {
 public:
  // A window opened or changed: this is its newest record.
  void changed(const HostWindow& w);
  void closed(HostXid xid);
  // The host's active window is now this one (0 for none).
  void activeIs(HostXid xid) { active_ = xid; }
  // Takes in what came after: a window's later record stands in place of
  // its earlier one, a close undoes an earlier change, a later active
  // window wins.
  void merge(HostChanges&& later);
  bool empty() const { return windows_.empty() && closed_.empty() && !active_; }

  // The windows that opened or changed, in the order they first came (those
  // that opened together in the manager's order).
  const std::vector<HostWindow>& windows() const { return windows_; }
  const std::vector<HostXid>& closedOnes() const { return closed_; }
  std::optional<HostXid> active() const { return active_; }

 private:
  std::vector<HostWindow> windows_;
  std::unordered_map<HostXid, std::size_t> at_;  // each window's place in windows_
  std::vector<HostXid> closed_;
  std::optional<HostXid> active_;
};

}  // namespace velmar::bridge
