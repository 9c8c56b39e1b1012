#include "bridge/HostChanges.h"

#include <algorithm>

namespace velmar::bridge {

void HostChanges::changed(const HostWindow& w) {
  // An id the X server hands out again after its window closed: the window
  // is there after all.
  std::erase(closed_, w.xid);
  auto [it, added] = at_.try_emplace(w.xid, windows_.size());
  if (added) windows_.push_back(w);
  else windows_[it->second] = w;
}

void HostChanges::closed(HostXid xid) {
  if (std::find(closed_.begin(), closed_.end(), xid) == closed_.end()) closed_.push_back(xid);
  auto it = at_.find(xid);
  if (it == at_.end()) return;
  std::size_t gone = it->second;
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(gone));
  at_.erase(it);
  for (auto& entry : at_)
    if (entry.second > gone) --entry.second;
}

void HostChanges::merge(HostChanges&& later) {
  // Within one set of changes a window is either changed or closed, never
  // both, so the order of the two lists among themselves says nothing.
  for (HostXid xid : later.closed_) closed(xid);
  for (const HostWindow& w : later.windows_) changed(w);
  if (later.active_) active_ = later.active_;
}

}  // namespace velmar::bridge
