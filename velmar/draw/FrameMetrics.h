// The sizes of a frame's own parts: its border, title bar and menu bar. One
// source for the desktop, which lays frames out, draws them and finds the
// mouse on them, and for the programs, which size a dialog so that its
// template's controls fill the space inside those parts.
#pragma once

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

}  // namespace velmar::draw::frame
