/*
 * Works out where menu items lie and which one is under a point. bar() places the top-level items,
 * openPopups() starts from those rows and hangs each open submenu off the row that opened it, and
 * itemAt() searches the result, so hit testing follows the same rectangles as drawing. Rows point
 * into the given menu's items and must not outlive them or a change to that list.
 */
#include "draw/MenuLayout.h"

#include <algorithm>

namespace velmar::draw::menu {

namespace {

constexpr std::int32_t kRowHeight = 18;
constexpr std::int32_t kSeparatorHeight = 8;

// The first pass finds the widest item, since all rows share one width; the second stacks them
// downwards from top - 2. With top 500 an ordinary first row spans y 480 to 498.
std::vector<Row> popup(const protocol::MenuState& menu, std::uint32_t submenu, std::int32_t left, std::int32_t top) {
  const Font* f = font();
  std::vector<Row> rows;
  if (!f) return rows;
  std::int32_t width = 60;
  for (const auto& item : menu.items) {
    if (item.submenuOf != submenu) continue;
    auto [text, accel] = label(item.text);
    width = std::max(width, f->measure(text) + (accel.empty() ? 0 : f->measure(accel) + 24) + 40);
    rows.push_back({&item, {}});
  }
  std::int32_t y = top - 2;
  for (Row& r : rows) {
    std::int32_t h = (r.item->style & kSeparator) ? kSeparatorHeight : kRowHeight;
    y -= h;
    r.rect = {left + 2, y, width, h};
  }
  return rows;
}

}  // namespace

const Font* font() {
  static const auto face = Font::get({Family::Sans, 9});
  return face.get();
}

// Each tilde is dropped, and text after a tab goes to the accelerator: "E~xit\tF3" gives "Exit"
// and "F3".
std::pair<std::string, std::string> label(const std::string& text) {
  std::string shown, accel;
  std::string* into = &shown;
  for (char ch : text) {
    if (ch == '\t') {
      into = &accel;
      continue;
    }
    if (ch == '~') continue;
    into->push_back(ch);
  }
  return {shown, accel};
}

std::vector<Row> bar(const protocol::MenuState& menu, const Rect& barRect, bool systemMenu) {
  std::vector<Row> rows;
  const Font* f = font();
  if (!f) return rows;
  std::int32_t x = barRect.x + 4;
  for (const auto& item : menu.items) {
    if (item.submenuOf != 0) continue;
    if (systemMenu) {
      rows.push_back({&item, barRect});
      continue;
    }
    if (item.style & kSeparator) continue;
    std::int32_t width = f->measure(label(item.text).first) + 16;
    rows.push_back({&item, {x, barRect.y, width, barRect.cy}});
    x += width;
  }
  return rows;
}

std::vector<std::vector<Row>> openPopups(const protocol::MenuState& menu, const Rect& barRect, bool systemMenu) {
  std::vector<std::vector<Row>> out;
  // The chain of open submenus, from the bar down to the innermost.
  std::vector<std::uint32_t> chain;
  // Walks outwards from the innermost submenu, putting each parent in front. An unknown id ends
  // the walk, and the limit of 16 ends it when items name each other in a circle.
  for (std::uint32_t open = menu.openSubmenu; open && chain.size() < 16;) {
    chain.insert(chain.begin(), open);
    auto it = std::find_if(menu.items.begin(), menu.items.end(),
                           [open](const protocol::MenuItemInfo& i) { return i.id == open; });
    open = it == menu.items.end() ? 0 : it->submenuOf;
  }
  std::vector<Row> rows = bar(menu, barRect, systemMenu);
  for (std::uint32_t sub : chain) {
    auto it = std::find_if(rows.begin(), rows.end(), [sub](const Row& r) { return r.item->id == sub; });
    if (it == rows.end()) break;
    bool fromBar = it->item->submenuOf == 0;
    std::int32_t left = fromBar ? it->rect.x : it->rect.right();
    // The 2 added here cancels the 2 popup() takes off, so an inner submenu's first row lines up
    // with its parent item.
    std::int32_t top = fromBar ? it->rect.y : it->rect.top() + 2;
    rows = popup(menu, sub, left, top);
    if (rows.empty()) break;
    out.push_back(rows);
  }
  return out;
}

Rect outline(const std::vector<Row>& rows) {
  Rect box;
  for (const Row& r : rows) box = unite(box, r.rect);
  return {box.x - 2, box.y - 2, box.cx + 4, box.cy + 4};
}

std::uint32_t itemAt(const protocol::MenuState& menu, const Rect& barRect, bool systemMenu, std::int32_t x,
                     std::int32_t y) {
  // Open submenus lie above the bar, the innermost above all.
  auto popups = openPopups(menu, barRect, systemMenu);
  for (auto p = popups.rbegin(); p != popups.rend(); ++p)
    for (const Row& r : *p)
      if (r.rect.contains(x, y)) return (r.item->style & kSeparator) ? 0 : r.item->id;
  for (const Row& r : bar(menu, barRect, systemMenu))
    if (r.rect.contains(x, y)) return r.item->id;
  return 0;
}

}  // namespace velmar::draw::menu
