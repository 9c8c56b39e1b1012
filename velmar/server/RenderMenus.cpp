// The menus of the desktop's screen: menu bars from the menu windows' items,
// and the open submenus, drawn above every window.
#include <algorithm>

#include "draw/Color.h"
#include "draw/Text.h"
#include "server/FrameGeometry.h"
#include "server/Render.h"
#include "server/RenderParts.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

namespace velmar::server {

using draw::Canvas;
using render::centredText;
using render::uiFont;
namespace ui = draw::ui;

namespace {

// Menu item styles and attributes the menus are drawn by.
constexpr std::uint32_t kMisSeparator = 0x0004;
constexpr std::uint32_t kMisSubmenu = 0x0010;
constexpr std::uint32_t kMiaChecked = 0x2000;
constexpr std::uint32_t kMiaDisabled = 0x4000;
constexpr std::int32_t kMenuRow = 18;
constexpr std::int32_t kSeparatorRow = 8;

// A menu text as shown: without the mnemonic mark, its accelerator apart.
std::pair<std::string, std::string> menuText(const std::string& text) {
  std::string label, accel;
  std::string* into = &label;
  for (char ch : text) {
    if (ch == '\t') {
      into = &accel;
      continue;
    }
    if (ch == '~') continue;
    into->push_back(ch);
  }
  return {label, accel};
}

struct MenuRow {
  const protocol::MenuItemInfo* item = nullptr;
  draw::Rect rect;
};

std::vector<MenuRow> barRows(const Window& w, const draw::Rect& screen) {
  std::vector<MenuRow> rows;
  if (w.id == FID_SYSMENU) {
    // The system menu's one bar item is the icon it sits on.
    for (const auto& item : w.menu.items)
      if (item.submenuOf == 0) rows.push_back({&item, screen});
    return rows;
  }
  std::int32_t x = screen.x + 4;
  for (const auto& item : w.menu.items) {
    if (item.submenuOf != 0) continue;
    if (item.style & kMisSeparator) continue;
    std::int32_t width = uiFont().measure(menuText(item.text).first) + 16;
    rows.push_back({&item, {x, screen.y, width, screen.cy}});
    x += width;
  }
  return rows;
}

std::vector<MenuRow> popupRows(const Window& w, std::uint32_t submenu, std::int32_t left, std::int32_t top) {
  std::vector<const protocol::MenuItemInfo*> items;
  std::int32_t width = 60;
  for (const auto& item : w.menu.items) {
    if (item.submenuOf != submenu) continue;
    items.push_back(&item);
    auto [label, accel] = menuText(item.text);
    width = std::max(width, uiFont().measure(label) + (accel.empty() ? 0 : uiFont().measure(accel) + 24) + 40);
  }
  std::vector<MenuRow> rows;
  std::int32_t y = top - 2;
  for (const auto* item : items) {
    std::int32_t h = (item->style & kMisSeparator) ? kSeparatorRow : kMenuRow;
    y -= h;
    rows.push_back({item, {left + 2, y, width, h}});
  }
  return rows;
}

void drawPopup(Canvas& c, const Window& w, const std::vector<MenuRow>& rows) {
  if (rows.empty()) return;
  draw::Rect box = rows.front().rect;
  for (const auto& r : rows) box = draw::unite(box, r.rect);
  box = {box.x - 2, box.y - 2, box.cx + 4, box.cy + 4};
  c.fill(box, ui::kMenu);
  c.outline(box, 1, 1, ui::kBorderDark);
  for (const auto& r : rows) {
    const auto& item = *r.item;
    if (item.style & kMisSeparator) {
      c.fill({r.rect.x + 2, r.rect.y + r.rect.cy / 2, r.rect.cx - 4, 1}, ui::kBorder);
      continue;
    }
    bool selected = w.menu.selected == item.id || w.menu.openSubmenu == item.id;
    std::uint32_t fg = (item.attribute & kMiaDisabled) ? ui::kMenuDisabledText : ui::kText;
    if (selected) {
      c.fill(r.rect, ui::kMenuSelected);
      if (!(item.attribute & kMiaDisabled)) fg = ui::kMenuSelectedText;
    }
    auto [label, accel] = menuText(item.text);
    auto p = draw::placeText(uiFont(), label, {r.rect.x + 20, r.rect.y, r.rect.cx - 20, r.rect.cy}, DT_VCENTER);
    c.text(uiFont(), p.x, p.baseline, p.shown, fg);
    if (!accel.empty()) {
      auto a = draw::placeText(uiFont(), accel, {r.rect.x, r.rect.y, r.rect.cx - 16, r.rect.cy}, DT_RIGHT | DT_VCENTER);
      c.text(uiFont(), a.x, a.baseline, a.shown, fg);
    }
    std::int32_t my = r.rect.y + r.rect.cy / 2;
    if (item.attribute & kMiaChecked) {
      c.line(r.rect.x + 5, my, r.rect.x + 8, my - 3, fg);
      c.line(r.rect.x + 8, my - 3, r.rect.x + 14, my + 4, fg);
    }
    if (item.style & kMisSubmenu) {
      std::int32_t ax = r.rect.right() - 10;
      for (int i = 0; i < 4; ++i) c.fill({ax + i, my - 3 + i, 1, 7 - 2 * i}, fg);
    }
  }
}

}  // namespace

void Renderer::menuBar(Canvas& c, const Window& w, const draw::Rect& screen) const {
  if (w.id == FID_SYSMENU) return;  // the frame draws the icon it sits on
  c.fill(screen, ui::kMenu);
  for (const MenuRow& row : barRows(w, screen)) {
    const auto& item = *row.item;
    bool selected = w.menu.selected == item.id || w.menu.openSubmenu == item.id;
    std::uint32_t fg = (item.attribute & kMiaDisabled) ? ui::kMenuDisabledText : ui::kText;
    if (selected) {
      c.fill(row.rect, ui::kMenuSelected);
      if (!(item.attribute & kMiaDisabled)) fg = ui::kMenuSelectedText;
    }
    centredText(c, uiFont(), row.rect, menuText(item.text).first, fg);
  }
}

void Renderer::openMenus(Canvas& c) const {
  // Open menus lie above every window: they are drawn last.
  std::vector<const Window*> stack;
  for (std::uint32_t h : desktop_.topLevel())
    if (const Window* w = desktop_.find(h)) stack.push_back(w);
  while (!stack.empty()) {
    const Window* w = stack.back();
    stack.pop_back();
    for (std::uint32_t h : w->children)
      if (const Window* child = desktop_.find(h)) stack.push_back(child);
    if (!w->menu.openSubmenu) continue;
    Placement place = placementOf(desktop_, *w);
    if (!place.onScreen && w->id != FID_SYSMENU) continue;
    // The chain of open submenus, from the bar down to the innermost.
    std::vector<std::uint32_t> chain;
    for (std::uint32_t open = w->menu.openSubmenu; open && chain.size() < 16;) {
      chain.insert(chain.begin(), open);
      auto it = std::find_if(w->menu.items.begin(), w->menu.items.end(),
                             [open](const protocol::MenuItemInfo& i) { return i.id == open; });
      open = it == w->menu.items.end() ? 0 : it->submenuOf;
    }
    draw::Rect anchorArea = place.screen;
    if (w->id == FID_SYSMENU && anchorArea.empty()) {
      // A system menu window without a size of its own opens under the icon.
      if (const Window* fr = desktop_.find(w->parent)) {
        Placement fp = placementOf(desktop_, *fr);
        anchorArea = frame::layout(*fr, desktop_.screen().cxBorder).sysMenu.offset(fp.screen.x, fp.screen.y);
      }
    }
    std::vector<MenuRow> rows = barRows(*w, anchorArea);
    for (std::uint32_t sub : chain) {
      auto it = std::find_if(rows.begin(), rows.end(), [sub](const MenuRow& r) { return r.item->id == sub; });
      if (it == rows.end()) break;
      bool fromBar = it->item->submenuOf == 0;
      std::int32_t left = fromBar ? it->rect.x : it->rect.right();
      std::int32_t top = fromBar ? it->rect.y : it->rect.top() + 2;
      rows = popupRows(*w, sub, left, top);
      drawPopup(c, *w, rows);
    }
  }
}

}  // namespace velmar::server
