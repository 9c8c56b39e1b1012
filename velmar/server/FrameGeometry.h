// Where a frame's own parts lie: border, title bar, system-menu icon,
// minimize and maximize buttons, menu bar. The renderer draws them there and
// the mouse finds them there; the sizes match the client's place that the
// desktop lays out (Desktop::layOutFrame).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A message box's body (below its title bar) and its push buttons, as the
// desktop draws them, in frame coordinates: the message box code answers a
// press with these.
struct BoxButton {
  const char* text;
  draw::Rect rect;
  std::uint32_t id = 0;  // MBID_*, the id of the box's button window
};

inline draw::Rect messageBoxBody(const Window& box, std::int32_t thin) {
  Layout l = layout(box, thin);
  std::int32_t top = l.titleRow.empty() ? box.rect.cy - l.border : l.titleRow.y;
  return {l.border, l.border, box.rect.cx - 2 * l.border, top - l.border};
}

inline std::vector<BoxButton> messageBoxButtons(const Window& box, std::int32_t thin) {
  // By the box's style, its low four bits (MB_OK, MB_OKCANCEL, ...).
  struct Named {
    const char* text;
    std::uint32_t id;
  };
  static const std::vector<std::vector<Named>> kSets = {
      {{"OK", MBID_OK}},
      {{"OK", MBID_OK}, {"Cancel", MBID_CANCEL}},
      {{"Retry", MBID_RETRY}, {"Cancel", MBID_CANCEL}},
      {{"Abort", MBID_ABORT}, {"Retry", MBID_RETRY}, {"Ignore", MBID_IGNORE}},
      {{"Yes", MBID_YES}, {"No", MBID_NO}},
      {{"Yes", MBID_YES}, {"No", MBID_NO}, {"Cancel", MBID_CANCEL}},
      {{"Cancel", MBID_CANCEL}},
      {{"Enter", MBID_ENTER}},
      {{"Enter", MBID_ENTER}, {"Cancel", MBID_CANCEL}}};
  std::uint32_t style = box.messageBox ? box.messageBox->style : 0;
  std::uint32_t which = style & 0x000F;
  std::vector<Named> names = kSets[which < kSets.size() ? which : 0];
  // A box with help has its Help button last, as the message box code makes it.
  if (style & MB_HELP) names.push_back({"Help", MBID_HELP});
  constexpr std::int32_t kWidth = 64, kGap = 8, kHeight = 22;
  draw::Rect body = messageBoxBody(box, thin);
  auto n = static_cast<std::int32_t>(names.size());
  std::int32_t x = body.x + (body.cx - (n * kWidth + (n - 1) * kGap)) / 2;
  std::vector<BoxButton> out;
  for (const Named& name : names) {
    out.push_back({name.text, {x, body.y + 8, kWidth, kHeight}, name.id});
    x += kWidth + kGap;
  }
  return out;
}

}  // namespace velmar::server::frame
