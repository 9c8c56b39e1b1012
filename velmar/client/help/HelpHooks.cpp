// The help manager's part in default window processing.
#include "client/help/HelpHooks.h"

#include "client/help/HelpManager.h"
#include "client/windows/Process.h"

namespace velmar::client::help {

namespace {

constexpr int kMaxChain = 64;

// The window's frame: itself, or the nearest frame among its parents, or
// else its top-level window.
HWND frameOf(HWND hwnd) {
  HWND w = hwnd, top = 0;
  for (int i = 0; w && w != HWND_DESKTOP && i < kMaxChain; ++i) {
    auto facts = windowFacts(w);
    if (!facts) break;
    if (facts->className == "#1") return w;
    top = w;
    w = facts->parent;
  }
  return top;
}

bool isF1Down(MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  if (fs & (KC_KEYUP | KC_PREVDOWN | KC_ALT | KC_CTRL)) return false;
  return (fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_F1;
}

bool isHelpNotification(ULONG msg) {
  return msg == HM_ERROR || msg == HM_HELPSUBITEM_NOT_FOUND || msg == HM_QUERY_KEYS_HELP;
}

bool helpItem(HWND hwnd, USHORT cmd) {
  HWND app = 0;
  auto inst = instanceServing(hwnd, &app);
  if (!inst) return false;
  switch (cmd) {
    case SC_HELPKEYS: displayKeysHelp(*inst, app); break;
    case SC_HELPINDEX: displayIndex(*inst, app); break;
    case SC_HELPEXTENDED: {
      HWND start = app ? app : hwnd;
      auto facts = windowFacts(start);
      // A client asks for its frame's help.
      if (facts && facts->parent != HWND_DESKTOP && facts->id == FID_CLIENT) start = facts->parent;
      displayExtendedHelp(*inst, app, start);
      break;
    }
    default: return false;
  }
  return true;
}

}  // namespace

bool handleHelpRequest(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT& result) {
  switch (msg) {
    case WM_CHAR: {
      if (!isF1Down(mp1, mp2)) return false;
      HWND frame = frameOf(hwnd);
      if (!frame) return false;
      WinSendMsg(frame, WM_HELP, nullptr, MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      result = MRFROMLONG(TRUE);
      return true;
    }
    case WM_HELP: {
      HWND app = 0;
      auto inst = instanceServing(hwnd, &app);
      if (!inst) return false;
      result = nullptr;
      // F1 inside the help window is help on using help.
      if (!app) {
        displayUsingHelp(*inst);
        return true;
      }
      // A help item of the menu (style MIS_HELP) chosen: carry it out.
      USHORT cmd = SHORT1FROMMP(mp1), source = SHORT1FROMMP(mp2);
      if (source == CMDSRC_MENU && cmd >= SC_HELPKEYS && cmd <= SC_HELPEXTENDED) return helpItem(hwnd, cmd);
      contextHelp(*inst, app, source, cmd);
      return true;
    }
    case WM_COMMAND: {
      USHORT cmd = SHORT1FROMMP(mp1);
      if (cmd < SC_HELPKEYS || cmd > SC_HELPEXTENDED) return false;
      result = nullptr;
      return helpItem(hwnd, cmd);
    }
    default:
      if (!isHelpNotification(msg)) return false;
      // A frame passes the help manager's notifications on to its client.
      auto w = Process::get().window(hwnd);
      if (!w || !w->isFrame) return false;
      HWND client = WinWindowFromID(hwnd, FID_CLIENT);
      if (!client) return false;
      result = WinSendMsg(client, msg, mp1, mp2);
      return true;
  }
}

bool menuItemHelp(HWND hwnd, USHORT item) {
  HWND app = 0;
  auto inst = instanceServing(hwnd, &app);
  if (!inst || !app) return false;
  contextHelp(*inst, app, CMDSRC_MENU, item);
  return true;
}

}  // namespace velmar::client::help
