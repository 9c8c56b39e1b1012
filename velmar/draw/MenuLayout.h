// Where a menu's items lie: the bar's items side by side, an open submenu's
// items in a column below its bar item (or beside its parent item). The
// desktop draws menus from it, and menu code finds the item under the
// mouse with it, so both agree to the pixel. Any coordinates will do: the
// layout follows the bar rectangle given.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "draw/Font.h"
#include "draw/Geometry.h"
#include "protocol/Protocol.h"

namespace velmar::draw::menu {

// Item styles and attributes the layout and drawing go by.
inline constexpr std::uint32_t kSeparator = 0x0004;  // MIS_SEPARATOR
inline constexpr std::uint32_t kSubmenu = 0x0010;    // MIS_SUBMENU
inline constexpr std::uint32_t kChecked = 0x2000;    // MIA_CHECKED
inline constexpr std::uint32_t kDisabled = 0x4000;   // MIA_DISABLED

struct Row {
  const protocol::MenuItemInfo* item = nullptr;
  Rect rect;
};

// The face menus are drawn in; null only on a host without fonts.
const Font* font();
// A menu text as shown: the mnemonic mark taken out, the accelerator text apart.
std::pair<std::string, std::string> label(const std::string& text);

// The bar's items; a system menu's one bar item is the whole bar (its icon).
std::vector<Row> bar(const protocol::MenuState& menu, const Rect& barRect, bool systemMenu);
// The open submenus, from the one off the bar inwards, each as its rows.
std::vector<std::vector<Row>> openPopups(const protocol::MenuState& menu, const Rect& barRect, bool systemMenu);
// The outline round a submenu's rows.
Rect outline(const std::vector<Row>& rows);
// The item under a point, on the bar or in an open submenu; 0 for none.
std::uint32_t itemAt(const protocol::MenuState& menu, const Rect& barRect, bool systemMenu, std::int32_t x,
                     std::int32_t y);

}  // namespace velmar::draw::menu
