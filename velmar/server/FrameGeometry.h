// Where a frame's own parts lie: border, title bar, system-menu icon,
// minimize and maximize buttons, menu bar. The renderer draws them there and
// the mouse finds them there; the sizes match the client's place that the
// desktop lays out (Desktop::layOutFrame).
#pragma once

#include <cstdint>

#include "draw/FrameMetrics.h"
#include "draw/Geometry.h"
#include "server/Desktop.h"
#include "velmar/win.h"

namespace velmar::server::frame {

using draw::frame::kButtonSize;
using draw::frame::kMenuBarHeight;
using draw::frame::kTitleBarHeight;

inline bool isFrame(const Window& w) { return w.className == "#1"; }

inline std::int32_t borderWidth(const Window& frame, std::int32_t thin) {
  return draw::frame::borderWidth(frame.frameFlags, thin);
}

enum class Part { None, Border, Title, SysMenu, MinButton, MaxButton, MenuBar, Inside };

// The parts of a frame of size cx x cy, in frame coordinates.
struct Layout {
  std::int32_t border = 0;
  draw::Rect titleRow, title, sysMenu, minButton, maxButton, menuBar;
};

inline Layout layout(const Window& frame, std::int32_t thin) {
  Layout l;
  std::int32_t cx = frame.rect.cx, cy = frame.rect.cy;
  l.border = borderWidth(frame, thin);
  std::int32_t inner = cx - 2 * l.border;
  std::int32_t top = cy - l.border;
  if (frame.frameFlags & FCF_TITLEBAR) {
    l.titleRow = {l.border, top - kTitleBarHeight, inner, kTitleBarHeight};
    std::int32_t left = l.titleRow.x, right = l.titleRow.right();
    if (frame.frameFlags & FCF_SYSMENU) {
      l.sysMenu = {left, l.titleRow.y, kButtonSize, kButtonSize};
      left += kButtonSize;
    }
    if (frame.frameFlags & FCF_MAXBUTTON) {
      right -= kButtonSize;
      l.maxButton = {right, l.titleRow.y, kButtonSize, kButtonSize};
    }
    if (frame.frameFlags & FCF_MINBUTTON) {
      right -= kButtonSize;
      l.minButton = {right, l.titleRow.y, kButtonSize, kButtonSize};
    }
    l.title = {left, l.titleRow.y, std::max(right - left, 0), kTitleBarHeight};
    top -= kTitleBarHeight;
  }
  if (frame.frameFlags & FCF_MENU) l.menuBar = {l.border, top - kMenuBarHeight, inner, kMenuBarHeight};
  return l;
}

// Which part of a frame holds the point (frame coordinates).
inline Part partAt(const Layout& l, const Window& frame, std::int32_t x, std::int32_t y) {
  if (!draw::Rect{0, 0, frame.rect.cx, frame.rect.cy}.contains(x, y)) return Part::None;
  if (l.sysMenu.contains(x, y)) return Part::SysMenu;
  if (l.minButton.contains(x, y)) return Part::MinButton;
  if (l.maxButton.contains(x, y)) return Part::MaxButton;
  if (l.title.contains(x, y)) return Part::Title;
  if (l.menuBar.contains(x, y)) return Part::MenuBar;
  draw::Rect inside{l.border, l.border, frame.rect.cx - 2 * l.border, frame.rect.cy - 2 * l.border};
  return inside.contains(x, y) ? Part::Inside : Part::Border;
}

}  // namespace velmar::server::frame
