// The controls of a standard frame, made as child windows with the frame
// control ids so that WinWindowFromID finds them: system menu, title bar,
// minimize and maximize buttons, and the menu bar from the program's
// resources; with the frame's accelerator table and icon.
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

bool makeSystemMenu(HWND frame) {
  HWND sysmenu = createMenu(frame, frame, FID_SYSMENU, WS_VISIBLE);
  if (!sysmenu) return false;
  HWND pulldown = createMenu(sysmenu, sysmenu, 0);
  if (!pulldown) return false;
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
      {SC_CLOSE, MIS_TEXT | MIS_SYSCOMMAND, "~Close"},
  };
  for (const Entry& e : entries)
    if (!insert(pulldown, MIT_END, e.id, e.style, 0, 0, e.text)) return false;
  return insert(sysmenu, MIT_END, SC_SYSMENU, MIS_BITMAP | MIS_SUBMENU | MIS_SYSCOMMAND, 0, pulldown, "");
}

bool makeMinMax(HWND frame, ULONG fcf) {
  HWND minmax = createMenu(frame, frame, FID_MINMAX, WS_VISIBLE);
  if (!minmax) return false;
  if ((fcf & FCF_MINBUTTON) && !insert(minmax, MIT_END, SC_MINIMIZE, MIS_BITMAP | MIS_SYSCOMMAND, 0, 0, "Minimize"))
    return false;
  if ((fcf & FCF_MAXBUTTON) && !insert(minmax, MIT_END, SC_MAXIMIZE, MIS_BITMAP | MIS_SYSCOMMAND, 0, 0, "Maximize"))
    return false;
  return true;
}

bool fillMenu(HWND menu, const std::vector<res::MenuItem>& items, int depth) {
  for (const res::MenuItem& item : items) {
    HWND submenu = 0;
    if (!item.submenu.empty() && depth < 8) {
      submenu = createMenu(menu, menu, item.id);
      if (!submenu || !fillMenu(submenu, item.submenu, depth + 1)) return false;
    }
    if (!insert(menu, MIT_END, item.id, item.style, item.attribute, submenu, item.text.c_str())) return false;
  }
  return true;
}

bool makeMenuBar(HWND frame, HMODULE hmod, ULONG id) {
  HWND bar = createMenu(frame, frame, FID_MENU, WS_VISIBLE);
  if (!bar) return false;
  // Without the resource the bar starts empty; the program may fill it.
  auto items = res::loadMenu(hmod, id);
  return !items || fillMenu(bar, *items, 0);
}

}  // namespace

void frameNotice(HWND frame, ULONG msg, MPARAM mp1) {
  if (msg == WM_ACTIVATE && !SHORT1FROMMP(mp1)) endMenuModeOf(frame);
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

bool createFrameControls(HWND frame, ULONG fcf, HMODULE hmod, ULONG idResources, PCSZ title) {
  if ((fcf & FCF_SYSMENU) && !makeSystemMenu(frame)) return false;
  if ((fcf & FCF_TITLEBAR) &&
      !createWindow(frame, WC_TITLEBAR, title, WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_TITLEBAR, nullptr, 0))
    return false;
  if ((fcf & FCF_MINMAX) && !makeMinMax(frame, fcf)) return false;
  if ((fcf & FCF_MENU) && !makeMenuBar(frame, hmod, idResources)) return false;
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
