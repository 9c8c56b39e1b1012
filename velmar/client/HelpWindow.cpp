// The help window: a frame titled as the instance asks, and a client of class
// "#HelpPanel" that holds and paints one panel. The client's window id is the
// panel's id and its text the panel's title, so the client is made anew for
// every panel; the frame stays for the life of the instance.
#include <algorithm>

#include "client/HelpManager.h"
#include "client/Internal.h"
#include "velmar/gpi.h"

namespace velmar::client::help {

namespace {

constexpr const char* kPanelClass = "#HelpPanel";
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_SHELLPOSITION;
// The desktop's frame layout for these flags: a sizing border and a title bar.
constexpr LONG kSizeBorder = 4;
constexpr LONG kTitleBar = 20;
constexpr LONG kMargin = 8;
constexpr LONG kLineFallback = 16;  // when the text's height cannot be measured

PFNWP gFrameDefault = nullptr;

std::shared_ptr<Instance> instanceOfWindow(HWND hwnd) {
  auto inst = instanceServing(hwnd);
  return inst && isHelpWindowOf(*inst, hwnd) ? inst : nullptr;
}

void placeClient(HWND frame, HWND client) {
  SWP swp{};
  if (!WinQueryWindowPos(frame, &swp) || !client) return;
  LONG cx = std::max<LONG>(swp.cx - 2 * kSizeBorder, 0);
  LONG cy = std::max<LONG>(swp.cy - 2 * kSizeBorder - kTitleBar, 0);
  WinSetWindowPos(client, 0, kSizeBorder, kSizeBorder, cx, cy, SWP_MOVE | SWP_SIZE);
}

// Draws text from the top of `area` down, wrapping at word boundaries; the
// area's top moves below what was drawn.
void drawWrapped(HPS hps, const std::string& text, RECTL& area, LONG lineHeight, LONG indent) {
  const char* p = text.data();
  LONG left = static_cast<LONG>(text.size());
  while (left > 0 && area.yTop - lineHeight >= area.yBottom) {
    RECTL line{area.xLeft + indent, area.yTop - lineHeight, area.xRight, area.yTop};
    LONG drawn = WinDrawText(hps, left, p, &line, SYSCLR_WINDOWTEXT, SYSCLR_WINDOW, DT_LEFT | DT_TOP | DT_WORDBREAK);
    area.yTop -= lineHeight;
    if (drawn <= 0) break;
    p += drawn;
    left -= drawn;
    while (left > 0 && *p == ' ') ++p, --left;
  }
}

LONG lineHeightOf(HPS hps) {
  RECTL r{0, 0, 10000, 1000};
  WinDrawText(hps, -1, "Ay", &r, 0, 0, DT_LEFT | DT_BOTTOM | DT_QUERYEXTENT);
  LONG h = r.yTop - r.yBottom;
  return h > 0 && h < 1000 ? h + 2 : kLineFallback;
}

void paintPanel(HWND hwnd, const Instance& inst) {
  RECTL update{};
  HPS hps = WinBeginPaint(hwnd, 0, &update);
  if (!hps) return;
  RECTL area{};
  WinQueryWindowRect(hwnd, &area);
  WinFillRect(hps, &area, SYSCLR_WINDOW);
  area.xLeft += kMargin;
  area.xRight -= kMargin;
  area.yTop -= kMargin;

  const ShownPanel& panel = inst.shown;
  std::string title = panel.title;
  if (inst.showPanelId && panel.kind == PanelKind::File) title = std::to_string(panel.id) + "  " + title;
  VelmarSetFont(hps, "12.Helv");
  drawWrapped(hps, title, area, lineHeightOf(hps) + 4, 0);
  area.yTop -= kMargin;
  VelmarSetFont(hps, "10.Helv");
  LONG line = lineHeightOf(hps);
  for (std::size_t i = 0; i < panel.paragraphs.size(); ++i) {
    const std::string& paragraph = panel.paragraphs[i];
    if (panel.kind == PanelKind::Index) {
      // The selected subject is marked; Enter opens it.
      drawWrapped(hps, (i == panel.selected ? "\xBB " : "   ") + paragraph, area, line, 0);
      continue;
    }
    // A list item hangs its bullet in the margin.
    bool item = paragraph.starts_with("- ");
    drawWrapped(hps, item ? "\xB7 " + paragraph.substr(2) : paragraph, area, line, item ? kMargin : 0);
    area.yTop -= line / 2;
  }
  WinEndPaint(hps);
}

MRESULT EXPENTRY HelpPanelProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT:
      if (auto inst = instanceOfWindow(hwnd)) paintPanel(hwnd, *inst);
      return nullptr;
    case WM_CHAR: {
      USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
      auto inst = instanceOfWindow(hwnd);
      if (!inst || (fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      // Esc puts the help away, as the frame's Close does.
      if (vk == VK_ESC) {
        hideHelpWindow(*inst);
        return MRFROMLONG(TRUE);
      }
      if (indexKey(*inst, vk)) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_CLOSE:
      if (auto inst = instanceOfWindow(hwnd)) hideHelpWindow(*inst);
      return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The help frame: closing it only hides it, and its client follows its size.
MRESULT EXPENTRY HelpFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CLOSE:
      if (auto inst = instanceOfWindow(hwnd)) hideHelpWindow(*inst);
      return nullptr;
    case WM_SIZE:
      if (auto inst = instanceOfWindow(hwnd)) placeClient(hwnd, inst->client);
      return nullptr;
    case WM_CHAR:
      // Keys reach the frame while no client has the focus.
      if (auto inst = instanceOfWindow(hwnd); inst && inst->client) return WinSendMsg(inst->client, msg, mp1, mp2);
      break;
    case WM_DESTROY:
      if (auto inst = instanceOfWindow(hwnd)) inst->frame = inst->client = 0;
      break;
    default: break;
  }
  return gFrameDefault ? gFrameDefault(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool ensurePanelClass() {
  Process::WindowClass cls;
  if (Process::get().findClass(kPanelClass, cls)) return true;
  return WinRegisterClass(0, kPanelClass, HelpPanelProc, CS_SIZEREDRAW, 0);
}

bool ensureFrame(Instance& inst) {
  if (inst.frame) return true;
  FRAMECDATA fcd{sizeof(FRAMECDATA), kFrameFlags, 0, 0};
  HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, inst.windowTitle.c_str(), 0, 0, 0, 0, 0, inst.hwnd,
                               HWND_TOP, 0, &fcd, nullptr);
  if (!frame) return false;
  PFNWP old = WinSubclassWindow(frame, HelpFrameProc);
  if (!gFrameDefault) gFrameDefault = old;
  inst.frame = frame;
  return true;
}

}  // namespace

bool showHelpWindow(Instance& inst, ShownPanel panel) {
  if (!ensurePanelClass() || !ensureFrame(inst)) return false;
  bool samePanel = inst.client && inst.shown.kind == panel.kind && inst.shown.id == panel.id &&
                   inst.shown.title == panel.title;
  inst.shown = std::move(panel);
  if (!samePanel) {
    HWND old = inst.client;
    inst.client = 0;
    if (old) WinDestroyWindow(old);
    inst.client = WinCreateWindow(inst.frame, kPanelClass, inst.shown.title.c_str(), WS_VISIBLE, 0, 0, 0, 0,
                                  inst.frame, HWND_TOP, inst.shown.id, nullptr, nullptr);
    if (!inst.client) return false;
  }
  SWP swp{};
  ULONG fl = SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE;
  if (WinQueryWindowPos(inst.frame, &swp) && (swp.fl & SWP_MINIMIZE)) fl |= SWP_RESTORE;
  WinSetWindowPos(inst.frame, HWND_TOP, 0, 0, 0, 0, fl);
  placeClient(inst.frame, inst.client);
  WinSetFocus(HWND_DESKTOP, inst.client);
  WinInvalidateRect(inst.client, nullptr, FALSE);
  return true;
}

void hideHelpWindow(Instance& inst) {
  if (inst.frame) WinShowWindow(inst.frame, FALSE);
}

void destroyHelpWindow(Instance& inst) {
  HWND frame = inst.frame;
  inst.frame = inst.client = 0;
  if (frame) WinDestroyWindow(frame);
}

}  // namespace velmar::client::help
