// The mouse as the `velmar` commands move and press it: one input record of
// the desktop's input queue.
#pragma once

#include <cstdint>

#include "protocol/Protocol.h"

namespace velmar::cli {

// Button 0 with kMouseMove moves; button N (1 left, 2 right, 3 middle) with
// action 0 goes down, with 2 comes up.
inline protocol::InputRecord mouseRecord(std::uint32_t button, std::uint32_t action, std::int32_t x, std::int32_t y) {
  protocol::InputRecord r;
  r.device = protocol::kMouse;
  r.key = button;
  r.action = action;
  r.x = x;
  r.y = y;
  return r;
}

}  // namespace velmar::cli
