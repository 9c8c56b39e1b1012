// The sizes of a frame's own parts: its border, title bar and menu bar. One
// source for the desktop, which lays frames out, draws them and finds the
// mouse on them, and for the programs, which size a dialog so that its
// template's controls fill the space inside those parts.
#pragma once

#include <algorithm>
#include <cstdint>

#include "velmar/win.h"

namespace velmar::draw::frame {

inline constexpr std::int32_t kTitleBarHeight = 20;
inline constexpr std::int32_t kMenuBarHeight = 20;
inline constexpr std::int32_t kButtonSize = 20;

// The border of a frame with these creation flags; `thin` is the desktop's
// thin border (SV_CXBORDER).
inline std::int32_t borderWidth(std::uint32_t frameFlags, std::int32_t thin) {
  if (frameFlags & FCF_SIZEBORDER) return 4;
  if (frameFlags & FCF_DLGBORDER) return 3;
  if (frameFlags & FCF_BORDER) return thin;
  return 0;
}

// What the frame's parts take around the space inside them.
struct Decoration {
  std::int32_t side = 0;  // left, right and bottom: the border
  std::int32_t top = 0;   // the border, the title bar and the menu bar
};

inline Decoration decorationOf(std::uint32_t frameFlags, std::int32_t thin) {
  Decoration d;
  d.side = borderWidth(frameFlags, thin);
  d.top = d.side + ((frameFlags & FCF_TITLEBAR) ? kTitleBarHeight : 0) + ((frameFlags & FCF_MENU) ? kMenuBarHeight : 0);
  return d;
}

// The smallest a frame can be sized to, by its border or from its system
// menu: its title bar's buttons and a little of the title, and a row of its
// client under the title and menu bars.
struct MinimumSize {
  std::int32_t cx = 0, cy = 0;
};

inline MinimumSize minimumSize(std::uint32_t frameFlags, std::int32_t thin) {
  Decoration d = decorationOf(frameFlags, thin);
  return {2 * d.side + 5 * kButtonSize, d.top + d.side + kTitleBarHeight};
}

// The edges of a frame being sized, as bits.
inline constexpr std::uint32_t kEdgeLeft = 1, kEdgeRight = 2, kEdgeBottom = 4, kEdgeTop = 8;

// A frame's rectangle (origin lower left) with the edges moved by dx, dy,
// kept from growing smaller than the minimum: a moving left or bottom edge
// stops where the right or top one would have to move.
struct FrameRect {
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
};

inline FrameRect sizedRect(const FrameRect& from, std::uint32_t edges, std::int32_t dx, std::int32_t dy,
                           const MinimumSize& min) {
  FrameRect r = from;
  if (edges & kEdgeRight) r.cx = std::max(from.cx + dx, min.cx);
  if (edges & kEdgeLeft) {
    r.cx = std::max(from.cx - dx, min.cx);
    r.x = from.x + from.cx - r.cx;
  }
  if (edges & kEdgeTop) r.cy = std::max(from.cy + dy, min.cy);
  if (edges & kEdgeBottom) {
    r.cy = std::max(from.cy - dy, min.cy);
    r.y = from.y + from.cy - r.cy;
  }
  return r;
}

}  // namespace velmar::draw::frame
