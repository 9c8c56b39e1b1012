// The controls of a standard frame, made as child windows with the frame
// control ids so that WinWindowFromID finds them: system menu, title bar,
// minimize and maximize buttons, and the menu bar from the program's
// resources; with the frame's accelerator table and icon.
#include <algorithm>
#include <map>
#include <mutex>

#include "client/GpiState.h"
#include "client/Internal.h"
#include "client/Resources.h"
#include "client/Ui.h"

namespace velmar::client::ui {

// The desktop draws the title bar from its frame's text; the window is there
// so that WinWindowFromID finds it.
MRESULT EXPENTRY TitleBarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

namespace {

// A control of a frame or a submenu of a menu: owned by its parent, on
// top of what the parent holds so far.
NewWindow childOf(HWND parent, PCSZ cls, PCSZ text, ULONG style, ULONG id) {
  NewWindow n;
  n.parent = parent;
  n.cls = cls;
  n.text = text;
  n.style = style;
  n.owner = parent;
  n.behind = HWND_TOP;
  n.id = id;
  return n;
}

bool insert(HWND menu, SHORT position, USHORT id, USHORT style, USHORT attribute, HWND submenu, const char* text) {
  MENUITEM mi{};
  mi.iPosition = position;
  mi.afStyle = style;
  mi.afAttribute = attribute;
  mi.id = id;
  mi.hwndSubMenu = submenu;
  MRESULT r = WinSendMsg(menu, MM_INSERTITEM, &mi, const_cast<char*>(text));
  return static_cast<SHORT>(SHORT1FROMMR(r)) != MIT_ERROR;
}

bool fillSystemMenu(HWND sysmenu, HWND pulldown, ULONG fcf) {
  if (!sysmenu || !pulldown) return false;
  struct Entry {
    USHORT id;
    USHORT style;
    const char* text;
  };
  static const Entry entries[] = {
      {SC_RESTORE, MIS_TEXT | MIS_SYSCOMMAND, "~Restore"},
      {SC_MOVE, MIS_TEXT | MIS_SYSCOMMAND, "~Move"},
      {SC_SIZE, MIS_TEXT | MIS_SYSCOMMAND, "~Size"},
      {SC_MINIMIZE, MIS_TEXT | MIS_SYSCOMMAND, "Mi~nimize"},
      {SC_MAXIMIZE, MIS_TEXT | MIS_SYSCOMMAND, "Ma~ximize"},
      {SC_HIDE, MIS_TEXT | MIS_SYSCOMMAND, "~Hide"},
      {0, MIS_SEPARATOR, nullptr},
      {SC_CLOSE, MIS_TEXT | MIS_SYSCOMMAND, "~Close\tAlt+F4"},
  };
  for (const Entry& e : entries) {
    // Only a frame with a sizing border can be sized.
    USHORT attribute = e.id == SC_SIZE && !(fcf & FCF_SIZEBORDER) ? MIA_DISABLED : 0;
    if (!insert(pulldown, MIT_END, e.id, e.style, attribute, 0, e.text)) return false;
  }
  return insert(sysmenu, MIT_END, SC_SYSMENU, MIS_BITMAP | MIS_SUBMENU | MIS_SYSCOMMAND, 0, pulldown, "");
}

bool fillMinMax(HWND minmax, ULONG fcf) {
  if ((fcf & FCF_MINBUTTON) && !insert(minmax, MIT_END, SC_MINIMIZE, MIS_BITMAP | MIS_SYSCOMMAND, 0, 0, "Minimize"))
    return false;
  if ((fcf & FCF_MAXBUTTON) && !insert(minmax, MIT_END, SC_MAXIMIZE, MIS_BITMAP | MIS_SYSCOMMAND, 0, 0, "Maximize"))
    return false;
  return true;
}

bool fillMenu(HWND menu, const std::vector<res::MenuItem>& items, int depth) {
  // The submenus of one menu are made in one request to the desktop.
  std::vector<NewWindow> list;
  for (const res::MenuItem& item : items)
    if (!item.submenu.empty() && depth < 8) list.push_back(childOf(menu, WC_MENU, nullptr, 0, item.id));
  std::vector<HWND> submenus = list.empty() ? std::vector<HWND>{} : createWindows(list);
  std::size_t next = 0;
  for (const res::MenuItem& item : items) {
    HWND submenu = 0;
    if (!item.submenu.empty() && depth < 8) {
      submenu = submenus[next++];
      if (!submenu || !fillMenu(submenu, item.submenu, depth + 1)) return false;
    }
    if (!insert(menu, MIT_END, item.id, item.style, item.attribute, submenu, item.text.c_str())) return false;
  }
  return true;
}

bool fillMenuBar(HWND bar, HMODULE hmod, ULONG id) {
  // Without the resource the bar starts empty; the program may fill it.
  auto items = res::loadMenu(hmod, id);
  return !items || fillMenu(bar, *items, 0);
}

}  // namespace

void frameNotice(HWND frame, ULONG msg, MPARAM mp1) {
  if (msg == WM_ACTIVATE && !SHORT1FROMMP(mp1)) {
    endMenuModeOf(frame);
    endKeyboardSizingOf(frame);
  }
}

HWND frameOf(HWND hwnd) {
  for (auto w = Process::get().window(hwnd); w; w = Process::get().window(w->parent))
    if (w->isFrame) return w->hwnd;
  return 0;
}

HWND commandTarget(HWND frame) {
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  return client ? client : frame;
}

FrameParts addFrame(std::vector<NewWindow>& list, HWND parent, PCSZ title, ULONG style, ULONG id, FRAMECDATA& fcd) {
  const ULONG fcf = fcd.flCreateFlags;
  const std::size_t frame = list.size();
  NewWindow f;
  f.parent = parent ? parent : HWND_DESKTOP;
  f.cls = WC_FRAME;
  f.text = title;
  f.style = style & ~WS_VISIBLE;
  f.behind = HWND_TOP;
  f.id = id;
  f.ctlData = &fcd;
  f.frameFlags = fcf;
  list.push_back(f);
  // Its controls stacked in this order, each on top of the one before.
  FrameParts parts;
  parts.first = list.size();
  auto add = [&](PCSZ cls, PCSZ text, ULONG cid) {
    list.push_back(childOf(madeInBatch(frame), cls, text, WS_VISIBLE, cid));
    return list.size() - 1;
  };
  if (fcf & FCF_SYSMENU) parts.sysmenu = add(WC_MENU, nullptr, FID_SYSMENU);
  if (fcf & FCF_TITLEBAR) add(WC_TITLEBAR, title, FID_TITLEBAR);
  if (fcf & FCF_MINMAX) parts.minmax = add(WC_MENU, nullptr, FID_MINMAX);
  if (fcf & FCF_MENU) parts.menu = add(WC_MENU, nullptr, FID_MENU);
  if (fcf & FCF_SYSMENU) {
    // The system menu's pulldown, inside it.
    list.push_back(childOf(madeInBatch(parts.sysmenu), WC_MENU, nullptr, 0, 0));
    parts.pulldown = list.size() - 1;
  }
  parts.last = list.size() - 1;
  return parts;
}

bool fillFrameControls(HWND frame, const std::vector<HWND>& made, const FrameParts& parts, ULONG fcf, HMODULE hmod,
                       ULONG idResources) {
  auto at = [&](std::size_t i) { return i < made.size() ? made[i] : HWND{0}; };
  for (std::size_t i = parts.first; i <= parts.last; ++i)
    if (!at(i)) return false;
  if ((fcf & FCF_SYSMENU) && !fillSystemMenu(at(parts.sysmenu), at(parts.pulldown), fcf)) return false;
  if ((fcf & FCF_MINMAX) && !fillMinMax(at(parts.minmax), fcf)) return false;
  if ((fcf & FCF_MENU) && !fillMenuBar(at(parts.menu), hmod, idResources)) return false;
  if (fcf & FCF_ACCELTABLE)
    if (HACCEL haccel = WinLoadAccelTable(habOfThread(), hmod, idResources))
      WinSetAccelTable(habOfThread(), haccel, frame);
  if (fcf & FCF_ICON)
    if (auto icon = res::loadIcon(hmod, idResources)) {
      // The desktop keeps it and shows it for the minimized frame.
      if (Connection* c = desktop()) c->call(protocol::SetFrameIcon{frame, gpi::imageData(gpi::pictureOf(*icon))});
    }
  return true;
}

}  // namespace velmar::client::ui
