// Input on its way from a viewer to the desktop. One injection is out at a
// time: what arrives meanwhile is gathered, the pointer's moves folded into
// the last place, so a slow program does not make the desktop's input
// queue grow without end.
#pragma once

#include <vector>

#include "protocol/Protocol.h"
#include "viewing/DesktopLink.h"

namespace velmar::viewing {

class InputQueue {
 public:
  void add(const std::vector<protocol::InputRecord>& records) {
    for (const protocol::InputRecord& r : records) add(r);
  }
  void add(const protocol::InputRecord& r) {
    if (isMove(r) && !pending_.empty() && isMove(pending_.back())) {
      pending_.back() = r;
      return;
    }
    pending_.push_back(r);
  }
  // Sends what is gathered unless an injection is still out.
  void sendIfIdle(DesktopLink& link) {
    if (injecting_ || pending_.empty()) return;
    protocol::InjectInput req;
    req.events.swap(pending_);
    link.send(req);
    injecting_ = true;
  }
  // The desktop has taken the last injection.
  void answered() { injecting_ = false; }

 private:
  static bool isMove(const protocol::InputRecord& r) {
    return r.device == protocol::kMouse && r.action == protocol::kMouseMove;
  }

  std::vector<protocol::InputRecord> pending_;
  bool injecting_ = false;
};

}  // namespace velmar::viewing
