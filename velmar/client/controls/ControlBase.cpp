#include "client/controls/ControlBase.h"

#include <algorithm>

#include "client/connection/DesktopView.h"

#include "client/connection/Connection.h"
#include "client/windows/Messages.h"

namespace velmar::client::controls {

namespace {
constexpr std::uint32_t kPaintPatienceMs = 250;
}  // namespace

void learn(HWND hwnd, ControlBase& b) {
  if (b.known) return;
  b.known = true;
  DesktopView* view = DesktopView::get();
  auto info = view ? view->info(hwnd) : std::nullopt;
  if (!info) return;
  b.style = info->style;
  b.owner = info->owner;
  b.id = static_cast<USHORT>(info->id);
  b.x = info->x;
  b.y = info->y;
  b.cx = info->cx;
  b.cy = info->cy;
  b.text = info->text;
}

namespace {

// WM_CREATE says what the desktop made the window with: its rectangle as
// the desktop placed it, and the style, owner, id and text as asked for,
// which the desktop keeps as they are (a window is never made minimized or
// maximized). A control made as part of a dialog learns them here rather
// than asking the desktop.
void learnFromCreation(ControlBase& b, const CREATESTRUCT* cs) {
  if (b.known || !cs) return;
  b.known = true;
  b.style = cs->flStyle & ~(WS_MINIMIZED | WS_MAXIMIZED);
  b.owner = cs->hwndOwner;
  b.id = static_cast<USHORT>(cs->id);
  b.x = cs->x;
  b.y = cs->y;
  b.cx = cs->cx;
  b.cy = cs->cy;
  b.text = cs->pszText ? cs->pszText : "";
}

}  // namespace

void repaint(HWND hwnd, ControlBase& b) {
  // A paint asked for a moment ago is still to come. One asked for long
  // ago may never have reached this procedure (a subclass that paints by
  // itself), so it is asked for again.
  std::uint32_t now = msNow();
  if (b.paintPending && now - b.paintAskedMs < kPaintPatienceMs) return;
  b.paintPending = true;
  b.paintAskedMs = now;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

MRESULT notifyOwner(HWND hwnd, ControlBase& b, USHORT code, MPARAM mp2) {
  learn(hwnd, b);
  if (!b.owner) return nullptr;
  return WinSendMsg(b.owner, WM_CONTROL, MPFROM2SHORT(b.id, code), mp2);
}

void track(HWND hwnd, ControlBase& b, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      learnFromCreation(b, static_cast<const CREATESTRUCT*>(PVOIDFROMMP(mp2)));
      break;
    case WM_SIZE:
      learn(hwnd, b);
      b.cx = static_cast<SHORT>(SHORT1FROMMP(mp2));
      b.cy = static_cast<SHORT>(SHORT2FROMMP(mp2));
      repaint(hwnd, b);
      break;
    case WM_ENABLE:
      learn(hwnd, b);
      if (SHORT1FROMMP(mp1)) b.style &= ~WS_DISABLED;
      else b.style |= WS_DISABLED;
      repaint(hwnd, b);
      break;
    case WM_SETFOCUS:
      b.focused = SHORT1FROMMP(mp2) != 0;
      repaint(hwnd, b);
      break;
    case WM_PAINT:
      learn(hwnd, b);
      b.paintPending = false;
      break;
    case WM_PRESPARAMCHANGED:
      b.fontKnown = false;
      b.font.clear();
      repaint(hwnd, b);
      break;
    default:
      break;
  }
}

Key keyOf(MPARAM mp1, MPARAM mp2) {
  Key k;
  USHORT fs = SHORT1FROMMP(mp1);
  k.up = fs & KC_KEYUP;
  k.shift = fs & KC_SHIFT;
  k.ctrl = fs & KC_CTRL;
  k.alt = fs & KC_ALT;
  if (fs & KC_VIRTUALKEY) k.vk = SHORT2FROMMP(mp2);
  if (fs & KC_CHAR) k.ch = static_cast<char>(SHORT1FROMMP(mp2) & 0xFF);
  return k;
}

std::string fontNameOf(HWND hwnd, ControlBase& b, const char* fallback) {
  if (!b.fontKnown) {
    b.fontKnown = true;
    char buf[64] = {};
    ULONG found = 0;
    // The font may be the dialog's, given to the control's parent.
    if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof buf - 1, buf, 0) > 0) b.font = buf;
  }
  return b.font.empty() ? fallback : b.font;
}

std::shared_ptr<draw::Font> fontOf(HWND hwnd, ControlBase& b, const char* fallback) {
  auto choice = draw::parseFont(fontNameOf(hwnd, b, fallback)).value_or(draw::kDefaultFont);
  return draw::Font::get(choice);
}

int measure(const draw::Font& font, std::string_view text) { return font.measure(text); }

}  // namespace velmar::client::controls
