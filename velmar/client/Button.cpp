// Buttons (WC_BUTTON): push buttons, auto check boxes and auto radio
// buttons. Each paints itself through Gpi into its own drawing, in its own
// process, so that a subclass procedure can draw over it. Held with the
// mouse, a button keeps the mouse captured and shows itself pressed
// (BM_SETHILITE) while the pointer is on it; let go on it, it is clicked.
#include <cmath>
#include <utility>

#include "client/ControlPaint.h"
#include "client/Controls.h"
#include "client/Internal.h"

using namespace velmar::client;
namespace paint = velmar::client::paint;

namespace velmar::client {

namespace {

struct Button {
  ULONG style = 0;
  bool checked = false;
  bool hilited = false;
  bool isDefault = false;
  bool tracking = false;  // the first mouse button went down on it and is held
  bool pressAwaitsFocus = false;  // held, and shown pressed once the focus it took arrives
  bool spaceDown = false;
};

// The primary style is a number within the masked bits, not a set of flags, so a kind is compared
// whole and never tested bit by bit.
ULONG kindOf(ULONG style) { return style & BS_PRIMARYSTYLES; }
bool isPush(ULONG style) { return kindOf(style) == BS_PUSHBUTTON; }
bool isRadio(ULONG style) { return kindOf(style) == BS_RADIOBUTTON || kindOf(style) == BS_AUTORADIOBUTTON; }

// The instance pointer carries no type, so the class name has to be checked before the cast. Null
// comes back for a window this process does not have, for another class, and for a button whose
// WM_CREATE has not stored its state yet.
Button* buttonOf(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  return w && w->className == "#3" ? static_cast<Button*>(w->instance.get()) : nullptr;
}

HWND ownerOf(HWND hwnd) {
  HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  return owner ? owner : WinQueryWindow(hwnd, QW_PARENT);
}

// The rectangle is taken by value because WinDrawText gets a pointer it may write through; the
// caller's copy stays as it was.
void drawText(HPS hps, const std::string& text, RECTL r, bool enabled, ULONG align) {
  WinDrawText(hps, -1, text.c_str(), &r, enabled ? paint::kText : paint::kDisabledText, 0,
              align | DT_VCENTER | DT_MNEMONIC);
}

// A disc of the given diameter with its lower-left corner at (x, y), row by row.
void disc(HPS hps, LONG x, LONG y, LONG d, LONG rgb) {
  // Each row is as wide as the circle at the row's middle. With d = 12, row 0 has dy = -5.5 and
  // half about 2.4, so it fills pixels 4 to 8; row 5 has half about 5.98 and fills the full 0 to
  // 12.
  double r = d / 2.0;
  for (LONG row = 0; row < d; ++row) {
    double dy = row + 0.5 - r;
    double half = dy * dy < r * r ? std::sqrt(r * r - dy * dy) : 0;
    auto left = static_cast<LONG>(r - half + 0.5), right = static_cast<LONG>(r + half + 0.5);
    paint::fill(hps, {x + left, y + row, x + right, y + row + 1}, rgb);
  }
}

void drawPush(HPS hps, const Button& b, const RECTL& all, const std::string& text, bool enabled, bool focus) {
  RECTL r = all;
  if (b.isDefault) {
    // The default button has a dark outline of its own.
    paint::frame(hps, r, paint::kDark);
    // Everything after this works on the smaller rectangle, so the face and edge leave the outline
    // visible.
    r = paint::inset(r, 1);
  }
  paint::fill(hps, r, paint::kFace);
  if (!(b.style & BS_NOBORDER)) paint::edge(hps, r, b.hilited);
  RECTL label = paint::inset(r, 3);
  // Pressed, the label moves one pixel right and down; y grows upwards here, so down is a
  // subtraction.
  if (b.hilited) {
    label.xLeft += 1;
    label.xRight += 1;
    label.yBottom -= 1;
    label.yTop -= 1;
  }
  drawText(hps, text, label, enabled, DT_CENTER);
  if (focus) paint::frame(hps, paint::inset(r, 3), paint::kShadow);
}

void drawMark(HPS hps, const Button& b, const RECTL& all, const std::string& text, bool enabled, bool focus) {
  paint::fill(hps, all, paint::kDialog);
  LONG box = 12;
  // Centres the mark vertically: a button 20 high puts the 12-pixel box at y = 4.
  LONG y = (all.yTop + all.yBottom - box) / 2;
  LONG ink = enabled ? paint::kDark : paint::kDisabledText;
  if (isRadio(b.style)) {
    disc(hps, 1, y, box, paint::kShadow);
    // The three discs share one centre: 1 + 6, 2 + 5 and 4 + 3 all give x = 7. The second leaves a
    // one-pixel ring of the first.
    disc(hps, 2, y + 1, box - 2, b.hilited ? paint::kFace : paint::kWhite);
    if (b.checked) disc(hps, 4, y + 3, box - 6, ink);
  } else {
    RECTL square{1, y, 1 + box, y + box};
    paint::fill(hps, square, b.hilited ? paint::kFace : paint::kWhite);
    paint::edge(hps, square, true, 1);
    if (b.checked) {
      // A tick: down from the left, then up to the right, two pixels thick.
      for (LONG i = 0; i < 3; ++i) paint::fill(hps, {4 + i, y + 6 - i, 6 + i, y + 8 - i}, ink);
      // Starts on the square where the first stroke ended, {6, y + 4, 8, y + 6}, so the two join;
      // the last square ends at x = 12, within the box's right edge at 13.
      for (LONG i = 0; i < 5; ++i) paint::fill(hps, {6 + i, y + 4 + i, 8 + i, y + 6 + i}, ink);
    }
  }
  RECTL label{box + 6, all.yBottom, all.xRight, all.yTop};
  drawText(hps, text, label, enabled, DT_LEFT);
  if (focus) {
    // DT_QUERYEXTENT draws nothing and writes the text's bounds into the rectangle, hence the
    // copy. The focus frame then hugs the words, not the whole label area.
    RECTL extent = label;
    WinDrawText(hps, -1, text.c_str(), &extent, 0, 0, DT_LEFT | DT_VCENTER | DT_MNEMONIC | DT_QUERYEXTENT);
    paint::frame(hps, {extent.xLeft - 2, extent.yBottom - 1, extent.xRight + 2, extent.yTop + 1}, paint::kShadow);
  }
}

void draw(HWND hwnd, HPS hps) {
  Button* b = buttonOf(hwnd);
  if (!b) return;
  RECTL all{};
  WinQueryWindowRect(hwnd, &all);
  paint::prepare(hps, hwnd);
  std::string text = paint::textOf(hwnd);
  bool enabled = WinIsWindowEnabled(hwnd);
  bool focus = WinQueryFocus(HWND_DESKTOP) == hwnd;
  if (isPush(b->style)) drawPush(hps, *b, all, text, enabled, focus);
  else drawMark(hps, *b, all, text, enabled, focus);
}

// A change of state shows at once, not at the next paint: whatever a
// subclass draws over the button after this call lands on the new picture.
void redrawNow(HWND hwnd) {
  HPS hps = WinGetPS(hwnd);
  if (!hps) return;
  draw(hwnd, hps);
  WinReleasePS(hps);
}

// Sent, not posted: the owner has handled the notification by the time this returns.
void notify(HWND hwnd, USHORT code) {
  auto w = Process::get().window(hwnd);
  if (!w) return;
  WinSendMsg(ownerOf(hwnd), WM_CONTROL, MPFROM2SHORT(w->id, code), MPFROMHWND(hwnd));
}

// One checked per group: the auto radio buttons between this group's
// WS_GROUP marks are cleared.
void clearGroup(HWND hwnd) {
  Connection* c = desktop();
  HWND parent = WinQueryWindow(hwnd, QW_PARENT);
  if (!c || !parent) return;
  auto rep = c->call(protocol::ListWindows{parent});
  if (!rep) return;
  const auto& sibs = rep->windows;
  std::size_t at = 0;
  while (at < sibs.size() && sibs[at].hwnd != hwnd) ++at;
  if (at == sibs.size()) return;
  // Walks back to the nearest WS_GROUP, or to the first sibling if there is none. With marks on
  // siblings 0 and 3 and the click on 1, first is 0; the loop below then clears 0 and 2 and stops
  // at 3.
  std::size_t first = at;
  while (first > 0 && !(sibs[first].style & WS_GROUP)) --first;
  for (std::size_t i = first; i < sibs.size(); ++i) {
    if (i > first && (sibs[i].style & WS_GROUP)) break;
    if (sibs[i].hwnd == hwnd || sibs[i].className != "#3") continue;
    if (kindOf(sibs[i].style) != BS_AUTORADIOBUTTON) continue;
    // A message rather than a write to its state, so that the sibling's own procedure, or a
    // subclass of it, makes the change and redraws.
    WinSendMsg(sibs[i].hwnd, BM_SETCHECK, MPFROMSHORT(FALSE), nullptr);
  }
}

// Shared by mouse, space bar and BM_CLICK. A push button posts its command and sends no
// BN_CLICKED; the other kinds notify the owner after the check has changed, so an owner that
// queries it then reads the new value. Kinds that are not automatic keep their check as it is and
// only notify.
void click(HWND hwnd, Button& b, bool byMouse) {
  auto w = Process::get().window(hwnd);
  if (!w) return;
  if (isPush(b.style)) {
    HWND owner = ownerOf(hwnd);
    if (b.style & BS_HELP)
      WinPostMsg(owner, WM_HELP, MPFROMSHORT(w->id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, byMouse));
    else if (b.style & BS_SYSCOMMAND)
      WinPostMsg(owner, WM_SYSCOMMAND, MPFROMSHORT(w->id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, byMouse));
    else
      WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(w->id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, byMouse));
    return;
  }
  if (kindOf(b.style) == BS_AUTOCHECKBOX) WinSendMsg(hwnd, BM_SETCHECK, MPFROMSHORT(!b.checked), nullptr);
  if (kindOf(b.style) == BS_AUTORADIOBUTTON) {
    clearGroup(hwnd);
    WinSendMsg(hwnd, BM_SETCHECK, MPFROMSHORT(TRUE), nullptr);
  }
  notify(hwnd, BN_CLICKED);
}

// The coordinates are read as signed because a captured pointer can be left of or below the
// button: -3 arrives as 65533 and would otherwise look far to the right. The right and top edges
// lie outside.
bool inside(HWND hwnd, MPARAM mp1) {
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  auto x = static_cast<SHORT>(SHORT1FROMMP(mp1)), y = static_cast<SHORT>(SHORT2FROMMP(mp1));
  return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop;
}

}  // namespace

MRESULT EXPENTRY ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) {
    auto w = Process::get().window(hwnd);
    if (!w) return MRFROMLONG(TRUE);
    auto b = std::make_shared<Button>();
    // The style the window is made with; WS_DISABLED is asked afresh when it paints.
    auto* cs = static_cast<CREATESTRUCT*>(PVOIDFROMMP(mp2));
    b->style = cs ? cs->flStyle : WinQueryWindowULong(hwnd, QWL_STYLE);
    b->isDefault = isPush(b->style) && (b->style & BS_DEFAULT);
    w->instance = b;
    return nullptr;
  }
  Button* b = buttonOf(hwnd);
  if (!b) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      draw(hwnd, hps);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_QUERYDLGCODE:
      if (isPush(b->style)) return MRFROMLONG(DLGC_BUTTON | DLGC_PUSHBUTTON | (b->isDefault ? DLGC_DEFAULT : 0));
      return MRFROMLONG(DLGC_BUTTON | (isRadio(b->style) ? DLGC_RADIOBUTTON : DLGC_CHECKBOX));
    case WM_MATCHMNEMONIC:
      return MRFROMLONG(paint::hasMnemonic(paint::textOf(hwnd), static_cast<unsigned char>(SHORT1FROMMP(mp1))));
    case BM_SETHILITE: {
      bool was = b->hilited;
      b->hilited = SHORT1FROMMP(mp1) != 0;
      if (was != b->hilited) redrawNow(hwnd);
      return MRFROMLONG(was);
    }
    case BM_QUERYHILITE: return MRFROMLONG(b->hilited);
    case BM_SETCHECK: {
      bool was = b->checked;
      b->checked = SHORT1FROMMP(mp1) != 0;
      if (was != b->checked) redrawNow(hwnd);
      return MRFROMLONG(was);
    }
    case BM_QUERYCHECK: return MRFROMLONG(b->checked);
    case BM_QUERYCHECKINDEX: return MRFROMLONG(b->checked ? 0 : -1);
    case BM_SETDEFAULT:
      if (!isPush(b->style)) return MRFROMLONG(FALSE);
      b->isDefault = SHORT1FROMMP(mp1) != 0;
      redrawNow(hwnd);
      return MRFROMLONG(TRUE);
    case BM_CLICK:
      click(hwnd, *b, false);
      return nullptr;
    case WM_BUTTON1DOWN:
      WinSetCapture(HWND_DESKTOP, hwnd);
      b->tracking = true;
      // A button that takes the focus first shows itself pressed once the
      // focus has arrived and been drawn (WM_SETFOCUS): the paint the focus
      // asks for would otherwise come after, and whatever a subclass draws
      // over the button would be drawn as for a button let go.
      if (!(b->style & BS_NOPOINTERFOCUS) && WinQueryFocus(HWND_DESKTOP) != hwnd) {
        b->pressAwaitsFocus = true;
        WinSetFocus(HWND_DESKTOP, hwnd);
        return MRFROMLONG(TRUE);
      }
      WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(TRUE), nullptr);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      // Until the focus has come, the press is not shown; the next move
      // after it shows whether the pointer is still on the button.
      if (b->tracking && !b->pressAwaitsFocus && inside(hwnd, mp1) != b->hilited)
        WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(!b->hilited), nullptr);
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP: {
      if (!b->tracking) return MRFROMLONG(TRUE);
      b->tracking = false;
      WinSetCapture(HWND_DESKTOP, HWND_DESKTOP);
      // Let go before the focus came, on the button, is a click all the same.
      bool on = b->hilited || (std::exchange(b->pressAwaitsFocus, false) && inside(hwnd, mp1));
      if (on) WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(FALSE), nullptr);
      if (on) click(hwnd, *b, true);
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1CLICK:
    case WM_BUTTON1DBLCLK: return MRFROMLONG(TRUE);
    case WM_CHAR: {
      USHORT fs = SHORT1FROMMP(mp1);
      bool plain = !(fs & (KC_CTRL | KC_ALT | KC_SHIFT));
      if ((fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_SPACE && plain) {
        if (!(fs & KC_KEYUP) && !b->spaceDown) {
          b->spaceDown = true;
          WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(TRUE), nullptr);
        } else if ((fs & KC_KEYUP) && b->spaceDown) {
          b->spaceDown = false;
          WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(FALSE), nullptr);
          click(hwnd, *b, false);
        }
        return MRFROMLONG(TRUE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_SETFOCUS: {
      if (!SHORT1FROMMP(mp2) && b->spaceDown) {
        b->spaceDown = false;
        WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(FALSE), nullptr);
      }
      WinInvalidateRect(hwnd, nullptr, FALSE);
      MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
      if (SHORT1FROMMP(mp2) && std::exchange(b->pressAwaitsFocus, false)) {
        WinUpdateWindow(hwnd);
        WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(TRUE), nullptr);
      }
      return r;
    }
    case WM_ENABLE:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return nullptr;
    case controls::kDescribeControl: {
      auto* s = static_cast<controls::ControlState*>(PVOIDFROMMP(mp1));
      if (!s) return nullptr;
      s->kind = isPush(b->style) ? "pushbutton" : isRadio(b->style) ? "radiobutton" : "checkbox";
      s->checked = b->checked;
      s->hilited = b->hilited;
      s->isDefault = b->isDefault;
      return MRFROMLONG(TRUE);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace velmar::client
