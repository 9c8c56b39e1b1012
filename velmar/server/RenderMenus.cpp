// The menus of the desktop's screen: menu bars from the menu windows' items,
// and the open submenus, drawn above every window.
#include "draw/Color.h"
#include "draw/MenuLayout.h"
#include "draw/Text.h"
#include "server/FrameGeometry.h"
#include "server/Render.h"
#include "server/RenderParts.h"
#include "server/Scene.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

namespace velmar::server {

using draw::Canvas;
namespace menu = draw::menu;
namespace ui = draw::ui;

namespace {

bool isSystemMenu(const Window& w) { return w.id == FID_SYSMENU; }

// The colours of an item: selected (or its submenu open) inverts them.
std::uint32_t itemColours(Canvas& c, const Window& w, const menu::Row& r) {
  const auto& item = *r.item;
  bool selected = w.menu.selected == item.id || w.menu.openSubmenu == item.id;
  bool disabled = item.attribute & menu::kDisabled;
  // The highlight is filled here, before the caller draws its text, and a disabled item gets it
  // too, under the disabled text colour.
  if (selected) c.fill(r.rect, ui::kMenuSelected);
  if (disabled) return ui::kMenuDisabledText;
  return selected ? ui::kMenuSelectedText : ui::kText;
}

void drawPopup(Canvas& c, const Window& w, const std::vector<menu::Row>& rows) {
  const draw::Font& f = *menu::font();
  draw::Rect box = menu::outline(rows);
  c.fill(box, ui::kMenu);
  c.outline(box, 1, 1, ui::kBorderDark);
  for (const menu::Row& r : rows) {
    const auto& item = *r.item;
    if (item.style & menu::kSeparator) {
      c.fill({r.rect.x + 2, r.rect.y + r.rect.cy / 2, r.rect.cx - 4, 1}, ui::kBorder);
      continue;
    }
    std::uint32_t fg = itemColours(c, w, r);
    auto [text, accel] = menu::label(item.text);
    // The left 20 pixels are kept for the check mark; the accelerator below ends 16 pixels short
    // of the right edge, clear of the submenu arrow that starts at 10.
    auto p = draw::placeText(f, text, {r.rect.x + 20, r.rect.y, r.rect.cx - 20, r.rect.cy}, DT_VCENTER);
    c.text(f, p.x, p.baseline, p.shown, fg);
    if (!accel.empty()) {
      auto a = draw::placeText(f, accel, {r.rect.x, r.rect.y, r.rect.cx - 16, r.rect.cy}, DT_RIGHT | DT_VCENTER);
      c.text(f, a.x, a.baseline, a.shown, fg);
    }
    std::int32_t my = r.rect.y + r.rect.cy / 2;
    if (item.attribute & menu::kChecked) {
      // y counts upwards, so the mark goes down 3 pixels and then up 7.
      c.line(r.rect.x + 5, my, r.rect.x + 8, my - 3, fg);
      c.line(r.rect.x + 8, my - 3, r.rect.x + 14, my + 4, fg);
    }
    if (item.style & menu::kSubmenu) {
      std::int32_t ax = r.rect.right() - 10;
      // Four columns 7, 5, 3 and 1 pixels high, each centred on my, make a triangle that points
      // right.
      for (int i = 0; i < 4; ++i) c.fill({ax + i, my - 3 + i, 1, 7 - 2 * i}, fg);
    }
  }
}

}  // namespace

template <class Tree>
draw::Rect menuBarArea(const Tree& tree, const Window& menuWindow) {
  draw::Rect area = placementOf(tree, menuWindow).screen;
  if (!isSystemMenu(menuWindow) || !area.empty()) return area;
  // A system menu window without a size of its own sits on its frame's icon.
  const Window* fr = tree.find(menuWindow.parent);
  // Without its frame in the tree the menu has no place, and the empty rectangle goes back.
  if (!fr) return area;
  Placement fp = placementOf(tree, *fr);
  // The layout is relative to the frame, so the icon is moved by the frame's own place on the
  // screen.
  return frame::layout(*fr, tree.screen().cxBorder).sysMenu.offset(fp.screen.x, fp.screen.y);
}
// The template's body is in this file, so other files can link only against the trees instantiated
// here; a new tree type needs its own line.
template draw::Rect menuBarArea(const Desktop&, const Window&);
template draw::Rect menuBarArea(const Scene&, const Window&);

void Renderer::menuBar(Canvas& c, const Window& w, const draw::Rect& screen) const {
  if (isSystemMenu(w)) return;  // the frame draws the icon it sits on
  if (w.id == FID_MINMAX) return;  // and the buttons, as its frame flags ask
  c.fill(screen, ui::kMenu);
  // itemColours runs while the arguments are evaluated, so a selected item's background is down
  // before centredText draws over it.
  for (const menu::Row& row : menu::bar(w.menu, screen, false))
    render::centredText(c, *menu::font(), row.rect, menu::label(row.item->text).first, itemColours(c, w, row));
}

std::vector<draw::Rect> Renderer::openMenuAreas(const Window& w) const {
  std::vector<draw::Rect> out;
  if (!w.menu.openSubmenu) return out;
  // The tests here match those in openMenus, so that these boxes are the ones it draws. A system
  // menu passes even when not on screen, since its place can come from its frame.
  if (!placementOf(scene_, w).onScreen && !isSystemMenu(w)) return out;
  for (const auto& rows : menu::openPopups(w.menu, menuBarArea(scene_, w), isSystemMenu(w)))
    out.push_back(menu::outline(rows));
  return out;
}

void Renderer::openMenus(Canvas& c) const {
  // Open menus lie above every window: they are drawn last.
  std::vector<const Window*> stack;
  for (std::uint32_t h : scene_.topLevel())
    if (const Window* w = scene_.find(h)) stack.push_back(w);
  // Walks the windows with a stack, finishing one top-level window's tree before the next. The
  // last pushed is taken first, so with two menus open the one under the earlier entry of
  // topLevel() is drawn later and lies on top.
  while (!stack.empty()) {
    const Window* w = stack.back();
    stack.pop_back();
    for (std::uint32_t h : w->children)
      if (const Window* child = scene_.find(h)) stack.push_back(child);
    if (!w->menu.openSubmenu) continue;
    if (!placementOf(scene_, *w).onScreen && !isSystemMenu(*w)) continue;
    for (const auto& rows : menu::openPopups(w->menu, menuBarArea(scene_, *w), isSystemMenu(*w)))
      drawPopup(c, *w, rows);
  }
}

}  // namespace velmar::server
