// Menu windows: their items (a submenu is a menu window of its own), the
// menu messages, choosing an item, and the keyboard's and the mouse's way
// through a frame's menu bar and system menu. The desktop keeps a copy of every menu, which the owning process
// sends on each change, so that menus can be drawn and listed from outside.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "client/connection/Connection.h"
#include "client/help/HelpHooks.h"
#include "client/windows/FrameControls.h"
#include "client/windows/Process.h"
#include "draw/MenuLayout.h"
#include "keyboard/Keyboard.h"
#include "velmar/dos.h"

using namespace velmar::protocol;

namespace velmar::client::ui {

namespace {

struct Item {
  USHORT id = 0;
  USHORT style = 0;
  USHORT attribute = 0;
  std::string text;
  HWND submenu = 0;
  ULONG hItem = 0;
};

struct Menu {
  std::vector<Item> items;
  HWND parentMenu = 0;  // the menu with the item that opens this one
  // Keyboard mode of a menu bar: which bar item is selected, whether its
  // submenu is open, and which item of that submenu is selected.
  bool active = false;
  USHORT barItem = 0;
  bool open = false;
  USHORT subItem = 0;
  // The first button went down on this menu and is still held.
  bool tracking = false;
};

// Submenus nest; a menu put into itself must not send a search round for ever.
constexpr int kMaxDepth = 8;

// The menu code runs under this lock: a menu reaches into its submenus' items.
std::recursive_mutex gMutex;

// A menu window's items live with the window (made by WM_CREATE, dropped by
// WM_DESTROY); null for a window that is no menu of this process.
Menu* menuOf(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  if (!w || w->className != "#4") return nullptr;
  return static_cast<Menu*>(w->instance.get());
}

struct Found {
  HWND menu = 0;
  std::size_t index = 0;
};

std::optional<Found> findItem(HWND hwnd, USHORT id, bool deep, int depth = 0) {
  Menu* m = menuOf(hwnd);
  if (!m || depth > kMaxDepth) return std::nullopt;
  for (std::size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].id == id) return Found{hwnd, i};
  if (!deep) return std::nullopt;
  for (const Item& item : m->items)
    if (item.submenu)
      if (auto f = findItem(item.submenu, id, true, depth + 1)) return f;
  return std::nullopt;
}

Item* itemAt(const Found& f) { return &menuOf(f.menu)->items[f.index]; }

HWND rootOf(HWND hwnd) {
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    Menu* m = menuOf(hwnd);
    if (!m || !m->parentMenu || !menuOf(m->parentMenu)) return hwnd;
    hwnd = m->parentMenu;
  }
  return hwnd;
}

void flatten(HWND hwnd, USHORT submenuOf, std::vector<MenuItemInfo>& out, int depth) {
  Menu* m = menuOf(hwnd);
  if (!m || depth > kMaxDepth) return;
  for (const Item& item : m->items) {
    out.push_back(MenuItemInfo{item.id, item.style, item.attribute, submenuOf, item.text});
    if (item.submenu) flatten(item.submenu, item.id, out, depth + 1);
  }
}

// The desktop's copy of a menu: what it draws and lists.
MenuState desktopCopy(HWND hwnd, const Menu& m) {
  MenuState state;
  flatten(hwnd, 0, state.items, 0);
  if (m.active) {
    state.openSubmenu = m.open ? m.barItem : 0;
    state.selected = m.open ? m.subItem : m.barItem;
  }
  return state;
}

// Sends the desktop the new state of a menu and of every menu it sits in.
void publish(HWND hwnd) {
  Connection* c = desktop();
  if (!c) return;
  for (int depth = 0; hwnd && depth <= kMaxDepth; ++depth) {
    Menu* m = menuOf(hwnd);
    if (!m) return;
    SetMenuState req;
    req.hwnd = hwnd;
    req.state = desktopCopy(hwnd, *m);
    c->post(req);
    hwnd = m->parentMenu;
  }
}

bool searchesSubmenus(MPARAM mp1) { return SHORT2FROMMP(mp1) != 0; }

void fillMenuItem(const Item& item, SHORT position, PMENUITEM out) {
  out->iPosition = position;
  out->afStyle = item.style;
  out->afAttribute = item.attribute;
  out->id = item.id;
  out->hwndSubMenu = item.submenu;
  out->hItem = item.hItem;
}

char mnemonicOf(const std::string& text) {
  auto tilde = text.find('~');
  if (tilde == std::string::npos || tilde + 1 >= text.size()) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(text[tilde + 1])));
}

// The letter or digit a key stands for, whatever modifiers are held.
char letterOfScan(std::uint8_t scan) {
  const keyboard::KeyInfo* key = keyboard::findKey(scan);
  if (!key || !std::isalnum(static_cast<unsigned char>(key->character))) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(key->character)));
}

bool selectable(const Item& item) {
  return !(item.style & (MIS_SEPARATOR | MIS_BREAKSEPARATOR | MIS_BUTTONSEPARATOR | MIS_STATIC));
}

// The item opened by an item of `parent` whose submenu is `menu`.
std::optional<Found> openerOf(HWND menu) {
  Menu* m = menuOf(menu);
  if (!m || !m->parentMenu) return std::nullopt;
  Menu* parent = menuOf(m->parentMenu);
  if (!parent) return std::nullopt;
  for (std::size_t i = 0; i < parent->items.size(); ++i)
    if (parent->items[i].submenu == menu) return Found{m->parentMenu, i};
  return std::nullopt;
}

// An item can be chosen when neither it nor an item on the way to it is disabled.
bool enabledOnTheWay(Found f) {
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    if (itemAt(f)->attribute & MIA_DISABLED) return false;
    auto opener = openerOf(f.menu);
    if (!opener) return true;
    f = *opener;
  }
  return true;
}

void endMenuMode(HWND bar) {
  Menu* m = menuOf(bar);
  if (!m || !m->active) return;
  m->active = false;
  m->open = false;
  m->tracking = false;
  m->barItem = m->subItem = 0;
  publish(bar);
}

// `pointer` tells the receiver that the mouse chose the item.
bool chooseItem(HWND menu, USHORT id, bool pointer = false) {
  auto f = findItem(menu, id, true);
  if (!f) return false;
  Item item = *itemAt(*f);
  if (item.submenu || (item.style & MIS_SUBMENU) || !selectable(item) || !enabledOnTheWay(*f)) return false;
  HWND root = rootOf(f->menu);
  endMenuMode(root);
  auto rootWindow = Process::get().window(root);
  HWND frame = 0;
  if (rootWindow)
    if (auto parent = Process::get().window(rootWindow->parent); parent && parent->isFrame) frame = parent->hwnd;
  bool system =
      (item.style & MIS_SYSCOMMAND) || (rootWindow && (rootWindow->id == FID_SYSMENU || rootWindow->id == FID_MINMAX));
  MPARAM source = MPFROM2SHORT(CMDSRC_MENU, pointer ? TRUE : FALSE);
  if (system) {
    HWND to = frame ? frame : WinQueryWindow(root, QW_OWNER);
    return to && WinPostMsg(to, WM_SYSCOMMAND, MPFROMSHORT(id), source);
  }
  HWND to = frame ? commandTarget(frame) : WinQueryWindow(root, QW_OWNER);
  if (!to) return false;
  // The help manager answers WM_HELP; the program's own commands come as WM_COMMAND.
  return WinPostMsg(to, (item.style & MIS_HELP) ? WM_HELP : WM_COMMAND, MPFROMSHORT(id), source);
}

std::optional<std::size_t> indexOf(const Menu& m, USHORT id) {
  for (std::size_t i = 0; i < m.items.size(); ++i)
    if (m.items[i].id == id) return i;
  return std::nullopt;
}

// The next selectable item from `from` in direction `step`, round the end.
USHORT stepSelection(const Menu& m, USHORT from, int step) {
  if (m.items.empty()) return 0;
  int n = static_cast<int>(m.items.size());
  // 0 is no selection yet (separators have id 0 as well).
  auto at = from ? indexOf(m, from) : std::nullopt;
  int start = at ? static_cast<int>(*at) : (step > 0 ? -1 : n);
  for (int k = 1; k <= n; ++k) {
    int i = ((start + step * k) % n + n) % n;
    if (selectable(m.items[i])) return m.items[i].id;
  }
  return 0;
}

Menu* submenuOfBarItem(Menu& bar) {
  auto i = indexOf(bar, bar.barItem);
  if (!i) return nullptr;
  return menuOf(bar.items[*i].submenu);
}

// Opens the selected bar item's submenu, or chooses the item if it has none.
void openOrChoose(HWND barHwnd, Menu& bar) {
  if (Menu* sub = submenuOfBarItem(bar)) {
    bar.open = true;
    bar.subItem = stepSelection(*sub, 0, 1);
    publish(barHwnd);
    return;
  }
  chooseItem(barHwnd, bar.barItem);
}

std::optional<USHORT> byMnemonic(const Menu& m, char letter) {
  for (const Item& item : m.items)
    if (selectable(item) && mnemonicOf(item.text) == letter) return item.id;
  return std::nullopt;
}

void navigate(HWND barHwnd, Menu& bar, USHORT flags, USHORT vk, std::uint8_t scan) {
  Menu* sub = bar.open ? submenuOfBarItem(bar) : nullptr;
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT: {
      bool wasOpen = bar.open;
      bar.barItem = stepSelection(bar, bar.barItem, vk == VK_RIGHT ? 1 : -1);
      bar.open = false;
      if (wasOpen && submenuOfBarItem(bar))
        openOrChoose(barHwnd, bar);
      else
        publish(barHwnd);
      return;
    }
    case VK_DOWN:
      if (!sub) {
        if (submenuOfBarItem(bar)) openOrChoose(barHwnd, bar);
        return;
      }
      bar.subItem = stepSelection(*sub, bar.subItem, 1);
      publish(barHwnd);
      return;
    case VK_UP:
      if (!sub) return;
      bar.subItem = stepSelection(*sub, bar.subItem, -1);
      publish(barHwnd);
      return;
    case VK_ENTER:
    case VK_NEWLINE:
      if (sub) {
        chooseItem(barHwnd, bar.subItem);  // a disabled item leaves the menu open
        return;
      }
      openOrChoose(barHwnd, bar);
      return;
    case VK_ESC:
      if (bar.open) {
        bar.open = false;
        publish(barHwnd);
        return;
      }
      endMenuMode(barHwnd);
      return;
    case VK_F10: endMenuMode(barHwnd); return;
    case VK_F1: {
      // Help on the highlighted item, from the frame's help instance.
      USHORT item = sub ? bar.subItem : bar.barItem;
      HWND parent = WinQueryWindow(barHwnd, QW_PARENT);
      auto frame = Process::get().window(parent);
      endMenuMode(barHwnd);
      if (item && frame && frame->isFrame) help::menuItemHelp(commandTarget(parent), item);
      return;
    }
    default: break;
  }
  if (flags & KC_CTRL) return;
  char letter = letterOfScan(scan);
  if (!letter) return;
  if (sub) {
    if (auto id = byMnemonic(*sub, letter)) {
      bar.subItem = *id;
      chooseItem(barHwnd, *id);
    }
    return;
  }
  if (auto id = byMnemonic(bar, letter)) {
    bar.barItem = *id;
    openOrChoose(barHwnd, bar);
  }
}

void enterMenuMode(HWND barHwnd, Menu& bar) {
  bar.active = true;
  bar.open = false;
  bar.subItem = 0;
  bar.barItem = stepSelection(bar, 0, 1);
  publish(barHwnd);
}

HWND controlOf(HWND frame, ULONG fid) {
  for (HWND child : Process::get().childrenOf(frame))
    if (auto w = Process::get().window(child); w && w->id == fid && menuOf(child)) return child;
  return 0;
}

HWND menuBarOf(HWND frame) { return controlOf(frame, FID_MENU); }

// The menu bar or system menu that is in keyboard mode, if one is.
HWND activeMenuOf(HWND frame) {
  for (ULONG fid : {FID_MENU, FID_SYSMENU}) {
    HWND h = controlOf(frame, fid);
    if (Menu* m = menuOf(h); m && m->active) return h;
  }
  return 0;
}

bool isAltKey(USHORT vk) { return vk == VK_ALT || vk == VK_ALTGRAF; }

// Opens the system menu in keyboard mode, its first item selected.
bool openSystemMenuOf(HWND frame) {
  HWND sysHwnd = controlOf(frame, FID_SYSMENU);
  Menu* sys = menuOf(sysHwnd);
  if (!sys || sys->items.empty()) return false;
  enterMenuMode(sysHwnd, *sys);
  openOrChoose(sysHwnd, *sys);
  return true;
}

// ---- the mouse on a menu ------------------------------------------------------
// The desktop draws a menu from its copy with the draw::menu layout, over the
// menu window's own rectangle; the mouse finds items with the same layout
// over the same copy, so that the item pressed is the item the user sees.

struct Under {
  enum Kind { Nothing, BarItem, SubItem, Popup } kind = Nothing;  // Popup: in an open submenu, on no item
  USHORT id = 0;
};

Under underPointer(HWND hwnd, const Menu& m, MPARAM mp1) {
  SWP swp{};
  if (!WinQueryWindowPos(hwnd, &swp)) return {};
  auto x = static_cast<SHORT>(SHORT1FROMMP(mp1));
  auto y = static_cast<SHORT>(SHORT2FROMMP(mp1));
  auto w = Process::get().window(hwnd);
  bool system = w && w->id == FID_SYSMENU;
  MenuState state = desktopCopy(hwnd, m);
  draw::Rect bar{0, 0, swp.cx, swp.cy};
  USHORT id = static_cast<USHORT>(draw::menu::itemAt(state, bar, system, x, y));
  if (id && indexOf(m, id)) return {Under::BarItem, id};
  if (id) return {Under::SubItem, id};
  for (const auto& rows : draw::menu::openPopups(state, bar, system))
    if (draw::menu::outline(rows).contains(x, y)) return {Under::Popup, 0};
  return {};
}

// A bar item under the mouse: selected, with its submenu open if it has one.
void selectBarItem(HWND hwnd, Menu& m, USHORT id) {
  m.active = true;
  m.barItem = id;
  m.subItem = 0;
  m.open = submenuOfBarItem(m) != nullptr;
  publish(hwnd);
}

void selectSubItem(HWND hwnd, Menu& m, USHORT id) {
  if (m.subItem == id) return;
  m.subItem = id;
  publish(hwnd);
}

void pressOnMenu(HWND hwnd, Menu& m, const Under& u) {
  m.tracking = true;
  switch (u.kind) {
    case Under::BarItem:
      // A second press on the item whose submenu is open closes it again.
      if (m.active && m.open && m.barItem == u.id) {
        endMenuMode(hwnd);
        return;
      }
      selectBarItem(hwnd, m, u.id);
      return;
    case Under::SubItem: selectSubItem(hwnd, m, u.id); return;
    case Under::Popup: return;
    case Under::Nothing: endMenuMode(hwnd); return;
  }
}

// With the button held, or with a submenu open, the selection follows the mouse.
void moveOverMenu(HWND hwnd, Menu& m, const Under& u) {
  if (!m.active || (!m.tracking && !m.open)) return;
  switch (u.kind) {
    case Under::BarItem:
      if (u.id != m.barItem) selectBarItem(hwnd, m, u.id);
      return;
    case Under::SubItem: selectSubItem(hwnd, m, u.id); return;
    default: selectSubItem(hwnd, m, 0); return;
  }
}

void releaseOnMenu(HWND hwnd, Menu& m, const Under& u) {
  bool pressedHere = m.tracking;
  m.tracking = false;
  if (!m.active || !pressedHere) return;
  switch (u.kind) {
    case Under::SubItem:
      // A disabled item, or one that opens a further submenu, leaves the menu open.
      chooseItem(hwnd, u.id, true);
      return;
    case Under::BarItem:
      // A bar item with a submenu stays open for the next click.
      if (submenuOfBarItem(m) || u.id != m.barItem) return;
      if (!chooseItem(hwnd, u.id, true)) endMenuMode(hwnd);
      return;
    case Under::Popup: return;
    case Under::Nothing: endMenuMode(hwnd); return;
  }
}

MRESULT mouseOnMenu(HWND hwnd, Menu& m, ULONG msg, MPARAM mp1) {
  switch (msg) {
    case WM_BUTTON1DOWN: pressOnMenu(hwnd, m, underPointer(hwnd, m, mp1)); break;
    case WM_BUTTON1UP: releaseOnMenu(hwnd, m, underPointer(hwnd, m, mp1)); break;
    case WM_MOUSEMOVE:
      if (m.active) moveOverMenu(hwnd, m, underPointer(hwnd, m, mp1));
      break;
    default: break;  // the other buttons and the clicks do nothing on a menu
  }
  return MRFROMLONG(TRUE);
}

MRESULT insertItem(HWND hwnd, Menu& m, PMENUITEM mi, PCSZ text) {
  if (!mi) return MRFROMSHORT(MIT_ERROR);
  Item item;
  item.id = mi->id;
  item.style = mi->afStyle;
  item.attribute = mi->afAttribute;
  item.submenu = mi->hwndSubMenu;
  item.hItem = mi->hItem;
  if (text) item.text = text;
  if (item.submenu) {
    if (item.submenu == hwnd) return MRFROMSHORT(MIT_ERROR);
    if (Menu* sub = menuOf(item.submenu)) sub->parentMenu = hwnd;
    item.style |= MIS_SUBMENU;
  }
  std::size_t pos = m.items.size();
  if (mi->iPosition >= 0 && static_cast<std::size_t>(mi->iPosition) < m.items.size()) pos = mi->iPosition;
  m.items.insert(m.items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
  publish(hwnd);
  return MRFROMSHORT(static_cast<USHORT>(pos));
}

MRESULT removeItem(HWND hwnd, MPARAM mp1, bool destroySubmenu) {
  auto f = findItem(hwnd, SHORT1FROMMP(mp1), searchesSubmenus(mp1));
  if (!f) return MRFROMSHORT(MIT_ERROR);
  Menu* m = menuOf(f->menu);
  HWND sub = m->items[f->index].submenu;
  m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(f->index));
  std::size_t left = m->items.size();
  if (Menu* s = menuOf(sub)) s->parentMenu = 0;
  publish(f->menu);
  if (destroySubmenu && sub) WinDestroyWindow(sub);
  return MRFROMSHORT(static_cast<USHORT>(left));
}

}  // namespace

MRESULT EXPENTRY MenuWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard lock(gMutex);
  if (msg == WM_CREATE) {
    if (auto w = Process::get().window(hwnd)) w->instance = std::make_shared<Menu>();
    return nullptr;
  }
  if (msg == WM_DESTROY) {
    if (auto w = Process::get().window(hwnd)) w->instance.reset();
    return nullptr;
  }
  Menu* m = menuOf(hwnd);
  if (!m) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case MM_INSERTITEM: return insertItem(hwnd, *m, static_cast<PMENUITEM>(mp1), static_cast<PCSZ>(mp2));
    case MM_REMOVEITEM: return removeItem(hwnd, mp1, false);
    case MM_DELETEITEM: return removeItem(hwnd, mp1, true);
    case MM_QUERYITEMCOUNT: return MRFROMSHORT(static_cast<USHORT>(m->items.size()));
    case MM_QUERYITEM: {
      auto f = findItem(hwnd, SHORT1FROMMP(mp1), searchesSubmenus(mp1));
      if (!f || !mp2) return MRFROMLONG(FALSE);
      fillMenuItem(*itemAt(*f), static_cast<SHORT>(f->index), static_cast<PMENUITEM>(mp2));
      return MRFROMLONG(TRUE);
    }
    case MM_SETITEM: {
      auto* mi = static_cast<PMENUITEM>(mp2);
      if (!mi) return MRFROMLONG(FALSE);
      auto f = findItem(hwnd, mi->id, searchesSubmenus(mp1));
      if (!f) return MRFROMLONG(FALSE);
      Item* item = itemAt(*f);
      item->style = mi->afStyle;
      item->attribute = mi->afAttribute;
      item->submenu = mi->hwndSubMenu;
      item->hItem = mi->hItem;
      if (Menu* sub = menuOf(item->submenu)) sub->parentMenu = f->menu;
      publish(f->menu);
      return MRFROMLONG(TRUE);
    }
    case MM_SETITEMATTR: {
      auto f = findItem(hwnd, SHORT1FROMMP(mp1), searchesSubmenus(mp1));
      if (!f) return MRFROMLONG(FALSE);
      USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
      Item* item = itemAt(*f);
      item->attribute = static_cast<USHORT>((item->attribute & ~mask) | (value & mask));
      publish(f->menu);
      return MRFROMLONG(TRUE);
    }
    case MM_QUERYITEMATTR: {
      auto f = findItem(hwnd, SHORT1FROMMP(mp1), searchesSubmenus(mp1));
      if (!f) return MRFROMSHORT(0);
      return MRFROMSHORT(itemAt(*f)->attribute & SHORT1FROMMP(mp2));
    }
    case MM_ISITEMVALID: {
      auto f = findItem(hwnd, SHORT1FROMMP(mp1), searchesSubmenus(mp1));
      return MRFROMLONG(f && selectable(*itemAt(*f)) && enabledOnTheWay(*f));
    }
    case MM_QUERYITEMTEXT: {
      auto f = findItem(hwnd, SHORT1FROMMP(mp1), true);
      auto* out = static_cast<PCHAR>(mp2);
      USHORT max = SHORT2FROMMP(mp1);
      if (!out || max == 0) return MRFROMSHORT(0);
      if (!f) {
        out[0] = 0;
        return MRFROMSHORT(0);
      }
      const std::string& text = itemAt(*f)->text;
      std::size_t n = std::min<std::size_t>(text.size(), max - 1u);
      std::memcpy(out, text.data(), n);
      out[n] = 0;
      return MRFROMSHORT(static_cast<USHORT>(n));
    }
    case MM_QUERYITEMTEXTLENGTH: {
      auto f = findItem(hwnd, SHORT1FROMMP(mp1), true);
      return MRFROMSHORT(f ? static_cast<USHORT>(itemAt(*f)->text.size()) : 0);
    }
    case MM_SETITEMTEXT: {
      auto f = findItem(hwnd, SHORT1FROMMP(mp1), true);
      if (!f) return MRFROMLONG(FALSE);
      itemAt(*f)->text = mp2 ? static_cast<PCSZ>(mp2) : "";
      publish(f->menu);
      return MRFROMLONG(TRUE);
    }
    case MM_ITEMPOSITIONFROMID: {
      auto i = indexOf(*m, SHORT1FROMMP(mp1));
      return MRFROMSHORT(i ? static_cast<USHORT>(*i) : static_cast<USHORT>(MIT_NONE));
    }
    case MM_ITEMIDFROMPOSITION: {
      SHORT pos = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (pos < 0 || static_cast<std::size_t>(pos) >= m->items.size()) return MRFROMSHORT(MIT_ERROR);
      return MRFROMSHORT(m->items[pos].id);
    }
    case MM_QUERYSELITEMID:
      if (!m->active) return MRFROMSHORT(MIT_NONE);
      return MRFROMSHORT(m->open ? m->subItem : m->barItem);
    case MM_STARTMENUMODE:
      enterMenuMode(hwnd, *m);
      if (mp1) openOrChoose(hwnd, *m);
      return MRFROMLONG(TRUE);
    case MM_ENDMENUMODE: endMenuMode(hwnd); return MRFROMLONG(TRUE);
    case MM_SELECTITEM: {
      // Selects a bar item in keyboard mode; with mp2 TRUE it is chosen at once.
      USHORT id = SHORT1FROMMP(mp1);
      if (!findItem(hwnd, id, searchesSubmenus(mp1))) return MRFROMLONG(FALSE);
      if (mp2) return MRFROMLONG(chooseItem(hwnd, id));
      if (!indexOf(*m, id)) return MRFROMLONG(FALSE);
      if (!m->active) enterMenuMode(hwnd, *m);
      m->barItem = id;
      m->open = false;
      publish(hwnd);
      return MRFROMLONG(TRUE);
    }
    case kChooseItem: return MRFROMLONG(chooseItem(hwnd, SHORT1FROMMP(mp1)));
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON1CLICK:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DOWN:
    case WM_BUTTON2UP:
    case WM_BUTTON2CLICK:
    case WM_BUTTON3DOWN:
    case WM_BUTTON3UP:
    case WM_BUTTON3CLICK: return mouseOnMenu(hwnd, *m, msg, mp1);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}


bool menuActive(HWND frame) {
  std::lock_guard lock(gMutex);
  return activeMenuOf(frame) != 0;
}

void endMenuModeOf(HWND frame) {
  std::lock_guard lock(gMutex);
  endMenuMode(menuBarOf(frame));
  endMenuMode(controlOf(frame, FID_SYSMENU));
}

bool openSystemMenu(HWND frame) {
  std::lock_guard lock(gMutex);
  return openSystemMenuOf(frame);
}

bool menuKey(HWND frame, const QMSG& qmsg) {
  std::lock_guard lock(gMutex);
  USHORT flags = SHORT1FROMMP(qmsg.mp1);
  USHORT vk = (flags & KC_VIRTUALKEY) ? SHORT2FROMMP(qmsg.mp2) : 0;
  std::uint8_t scan = CHAR4FROMMP(qmsg.mp1);
  bool up = flags & KC_KEYUP;
  bool loneAlt = up && (flags & KC_LONEKEY) && isAltKey(vk);
  // In keyboard mode the menu takes every key.
  if (HWND activeHwnd = activeMenuOf(frame)) {
    if (loneAlt)
      endMenuMode(activeHwnd);
    else if (!up)
      navigate(activeHwnd, *menuOf(activeHwnd), flags, vk, scan);
    return true;
  }
  // Alt+Space opens the system menu.
  if (!up && vk == VK_SPACE && (flags & KC_ALT) && !(flags & (KC_CTRL | KC_SHIFT))) return openSystemMenuOf(frame);
  HWND barHwnd = menuBarOf(frame);
  Menu* bar = menuOf(barHwnd);
  if (!bar || bar->items.empty()) return false;
  if (loneAlt) {
    enterMenuMode(barHwnd, *bar);
    return true;
  }
  if (up) return false;
  if (vk == VK_F10 && !(flags & (KC_SHIFT | KC_CTRL | KC_ALT))) {
    enterMenuMode(barHwnd, *bar);
    return true;
  }
  if ((flags & KC_ALT) && !(flags & KC_CTRL)) {
    char letter = letterOfScan(scan);
    auto id = letter ? byMnemonic(*bar, letter) : std::nullopt;
    if (!id) return false;
    enterMenuMode(barHwnd, *bar);
    bar->barItem = *id;
    openOrChoose(barHwnd, *bar);
    return true;
  }
  return false;
}

}  // namespace velmar::client::ui
