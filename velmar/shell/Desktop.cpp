// DESKTOP.EXE: the desktop's shell. It owns the window titled "Desktop" that
// lies under every program and stands in the switch list, so that switching
// "to the desktop" has somewhere to go and keys typed there still pass
// through the input hooks of this process. It shows the shell's objects,
// which the desktop server keeps: their icons on the desktop window, and an
// open folder as a window of its own. Double-click or Enter opens an object.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>

#include "client/windows/ShellApi.h"
#include "protocol/Protocol.h"
#include "shell/IconView.h"
#include "shell/StartProgram.h"
#include "velmar.h"

using velmar::protocol::ObjectInfo;
using velmar::shell::IconView;

namespace {

constexpr const char* kFolderClass = "VelmarFolder";

HAB gHab = 0;
HWND gDesktop = 0;
// Every window that shows icons: the desktop window and the open folders'
// clients. One thread owns them all.
std::map<HWND, IconView> gViews;
// Open folder windows by the folder's object handle: frame and client.
std::map<std::uint32_t, std::pair<HWND, HWND>> gFolders;

void addSwitchEntry(HWND frame, const char* title) {
  SWCNTRL sw{};
  sw.hwnd = frame;
  WinQueryWindowProcess(frame, &sw.idProcess, nullptr);
  sw.uchVisibility = SWL_VISIBLE;
  sw.fbJump = SWL_JUMPABLE;
  std::strncpy(sw.szSwtitle, title, MAXNAMEL);
  WinAddSwitchEntry(&sw);
}

bool sameIcons(const std::vector<ObjectInfo>& a, const std::vector<ObjectInfo>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ObjectInfo& x, const ObjectInfo& y) {
    return x.handle == y.handle && x.title == y.title && x.className == y.className;
  });
}

// Shows the objects anew; a window whose icons stay as they were is not
// drawn again.
void refreshViews() {
  std::vector<ObjectInfo> all = velmar::shell::queryObjects();
  for (auto& [hwnd, view] : gViews) {
    std::vector<ObjectInfo> before = view.items;
    int selected = view.selected;
    velmar::shell::refill(view, all);
    if (!sameIcons(before, view.items) || selected != view.selected) WinInvalidateRect(hwnd, nullptr, FALSE);
  }
  // A folder whose title changed shows the new one; a folder that was
  // deleted closes its window.
  for (auto& [folder, windows] : gFolders) {
    const std::uint32_t handle = folder;  // a lambda may not capture a structured binding here
    auto o = std::find_if(all.begin(), all.end(), [handle](const ObjectInfo& x) { return x.handle == handle; });
    if (o == all.end())
      WinPostMsg(windows.second, WM_CLOSE, nullptr, nullptr);
    else
      WinSetWindowText(windows.first, o->title.c_str());
  }
}

// Says why an object did not open; the keyboard then goes on where it was.
void tell(HWND owner, const std::string& text) {
  WinMessageBox(HWND_DESKTOP, owner, text.c_str(), "Desktop", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
  WinSetFocus(HWND_DESKTOP, owner);
}

void openFolder(const ObjectInfo& folder) {
  auto open = gFolders.find(folder.handle);
  if (open != gFolders.end()) {
    WinSetWindowPos(open->second.first, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
    WinSetFocus(HWND_DESKTOP, open->second.second);
    return;
  }
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_SHELLPOSITION;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kFolderClass, folder.title.c_str(), 0, 0, 0, &client);
  if (!frame || !client) return;
  IconView view;
  view.location = folder.objectId;
  velmar::shell::refill(view, velmar::shell::queryObjects());
  gViews[client] = view;
  gFolders[folder.handle] = {frame, client};
  addSwitchEntry(frame, folder.title.c_str());
  WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  WinSetFocus(HWND_DESKTOP, client);
}

// Opens an object as a double-click on its icon does: a folder shows its
// window, a program starts with its parameters in its start-up folder.
void openObject(HWND from, const ObjectInfo& o) {
  if (o.className == "DKFolder") {
    openFolder(o);
    return;
  }
  std::string error;
  if (!velmar::shell::startProgram(o.exeName, o.parameters, o.startupDir, error)) tell(from, error);
}

void openHandle(HWND from, std::uint32_t handle) {
  for (const ObjectInfo& o : velmar::shell::queryObjects())
    if (o.handle == handle) return openObject(from, o);
}

void openSelected(HWND hwnd) {
  auto it = gViews.find(hwnd);
  if (it == gViews.end()) return;
  const IconView& v = it->second;
  if (v.selected < 0 || v.selected >= static_cast<int>(v.items.size())) return;
  openHandle(hwnd, v.items[static_cast<std::size_t>(v.selected)].handle);
}

// Delete: the selected object goes, once the user has said yes; a folder
// goes with everything in it, and its window closes.
void deleteSelected(HWND hwnd) {
  auto it = gViews.find(hwnd);
  if (it == gViews.end()) return;
  const IconView& v = it->second;
  if (v.selected < 0 || v.selected >= static_cast<int>(v.items.size())) return;
  const ObjectInfo o = v.items[static_cast<std::size_t>(v.selected)];
  std::string question = "Delete \"" + o.title + "\"";
  question += o.className == "DKFolder" ? " and everything in it?" : "?";
  ULONG answer = WinMessageBox(HWND_DESKTOP, hwnd, question.c_str(), "Desktop", 0,
                               MB_YESNO | MB_QUERY | MB_DEFBUTTON2 | MB_MOVEABLE);
  WinSetFocus(HWND_DESKTOP, hwnd);
  if (answer != MBID_YES) return;
  if (!WinDestroyObject(o.handle)) tell(hwnd, "\"" + o.title + "\" could not be deleted.");
}

// What the desktop window and the folder windows share: icons, the mouse
// and the keyboard.
MRESULT iconMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool& handled) {
  handled = true;
  auto it = gViews.find(hwnd);
  if (it == gViews.end()) {
    handled = false;
    return nullptr;
  }
  IconView& view = it->second;
  switch (msg) {
    case WM_PAINT:
      velmar::shell::paintIcons(hwnd, view);
      return nullptr;
    case WM_BUTTON1DOWN: {
      int before = view.selected;
      LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1)), y = static_cast<SHORT>(SHORT2FROMMP(mp1));
      bool twice = velmar::shell::pressAt(hwnd, view, x, y);
      if (view.selected != before) WinInvalidateRect(hwnd, nullptr, FALSE);
      WinSetFocus(HWND_DESKTOP, hwnd);
      if (twice) openSelected(hwnd);
      return MRFROMLONG(TRUE);
    }
    case WM_CHAR: {
      USHORT flags = SHORT1FROMMP(mp1);
      if ((flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY)) break;
      USHORT vk = SHORT2FROMMP(mp2);
      if (vk == VK_ENTER || vk == VK_NEWLINE) {
        openSelected(hwnd);
        return MRFROMLONG(TRUE);
      }
      if (vk == VK_DELETE) {
        deleteSelected(hwnd);
        return MRFROMLONG(TRUE);
      }
      int to = velmar::shell::moveSelection(hwnd, view, vk);
      if (to != view.selected && to >= 0) {
        view.selected = to;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMLONG(TRUE);
      }
      break;
    }
    default:
      break;
  }
  handled = false;
  return nullptr;
}

MRESULT EXPENTRY DesktopWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  bool handled = false;
  MRESULT r = iconMessage(hwnd, msg, mp1, mp2, handled);
  if (handled) return r;
  switch (msg) {
    case WM_SHELL_OBJECTSCHANGED:
      refreshViews();
      return nullptr;
    case WM_SHELL_OPENOBJECT:
      openHandle(hwnd, LONGFROMMP(mp1));
      return nullptr;
    case WM_SYSCOMMAND:
      // The desktop can be neither minimized, maximized, hidden nor closed.
      return nullptr;
    case WM_CLOSE:
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT EXPENTRY FolderWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  bool handled = false;
  MRESULT r = iconMessage(hwnd, msg, mp1, mp2, handled);
  if (handled) return r;
  switch (msg) {
    case WM_SIZE:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_CLOSE: {
      // Closing a folder's window closes only the window.
      HWND frame = WinQueryWindow(hwnd, QW_PARENT);
      for (auto it = gFolders.begin(); it != gFolders.end(); ++it)
        if (it->second.second == hwnd) {
          gFolders.erase(it);
          break;
        }
      gViews.erase(hwnd);
      if (HSWITCH sw = WinQuerySwitchHandle(frame, 0)) WinRemoveSwitchEntry(sw);
      WinDestroyWindow(frame);
      return nullptr;
    }
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main() {
  // Started programs belong to the desktop; none is waited for.
  std::signal(SIGCHLD, SIG_IGN);
  gHab = WinInitialize(0);
  if (!gHab) return 1;
  HMQ hmq = WinCreateMsgQueue(gHab, 0);
  if (!hmq) return 1;
  // The shell ends after the programs: the desktop server tells it when.
  WinCancelShutdown(hmq, TRUE);
  WinRegisterClass(gHab, "VelmarDesktop", DesktopWndProc, 0, 0);
  WinRegisterClass(gHab, kFolderClass, FolderWndProc, CS_SIZEREDRAW, 0);
  gDesktop = VelmarCreateDesktopWindow("VelmarDesktop", "Desktop");
  if (!gDesktop) return 1;
  IconView desktopView;
  desktopView.location = "<DK_DESKTOP>";
  desktopView.columns = true;
  gViews[gDesktop] = desktopView;
  refreshViews();
  addSwitchEntry(gDesktop, "Desktop");
  WinSetActiveWindow(HWND_DESKTOP, gDesktop);

  QMSG qmsg;
  while (WinGetMsg(gHab, &qmsg, 0, 0, 0)) WinDispatchMsg(gHab, &qmsg);
  for (auto& [handle, windows] : gFolders) WinDestroyWindow(windows.first);
  WinDestroyWindow(gDesktop);
  WinDestroyMsgQueue(hmq);
  WinTerminate(gHab);
  return 0;
}
