// The scroll bar (WC_SCROLLBAR): arrows at both ends, page areas, and a
// thumb in proportion to the part shown. It tells its owner what the
// person asked for (WM_VSCROLL or WM_HSCROLL) and leaves the moving to the
// owner, which answers with SBM_SETPOS; only while the thumb is dragged
// does the bar show the thumb where the pointer holds it.
#include "client/controls/ControlBase.h"
#include "client/controls/ScrollModel.h"
#include "client/windows/Classes.h"

namespace velmar::client::controls {

namespace {

// Held on an arrow or a page area, the bar repeats its command: first after
// a pause, then quickly, while the pointer stays on that part.
constexpr ULONG kRepeatTimer = 1;
constexpr ULONG kFirstRepeatMs = 400, kRepeatMs = 60;

struct ScrollBar : ControlBase {
  ScrollModel model;
  LONG pointer = 0;        // where along the bar the held pointer is
  bool dragging = false;   // the thumb is held
  LONG grab = 0;           // where on the thumb it was taken
  LONG trackPos = 0;       // the position the held thumb shows
  ScrollPart pressed = ScrollPart::None;
};

bool vertical(const ScrollBar& s) { return s.style & SBS_VERT; }
LONG lengthOf(const ScrollBar& s) { return vertical(s) ? s.cy : s.cx; }
LONG arrowOf(const ScrollBar& s) {
  LONG across = vertical(s) ? s.cx : s.cy;
  return std::min(across, lengthOf(s) / 2);
}
// Offsets run from the top of a vertical bar, the left of a horizontal one.
LONG offsetOf(const ScrollBar& s, MPARAM mp1) {
  LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1)), y = static_cast<SHORT>(SHORT2FROMMP(mp1));
  return vertical(s) ? s.cy - 1 - y : x;
}

void tellOwner(HWND hwnd, ScrollBar& s, USHORT cmd, LONG pos) {
  learn(hwnd, s);
  if (!s.owner) return;
  WinSendMsg(s.owner, vertical(s) ? WM_VSCROLL : WM_HSCROLL, MPFROMSHORT(s.id),
             MPFROM2SHORT(static_cast<SHORT>(pos), cmd));
}

USHORT commandOf(ScrollPart part) {
  switch (part) {
    case ScrollPart::LineBack: return SB_LINEUP;
    case ScrollPart::LineForward: return SB_LINEDOWN;
    case ScrollPart::PageBack: return SB_PAGEUP;
    case ScrollPart::PageForward: return SB_PAGEDOWN;
    default: return 0;
  }
}

// A part of the bar as a rectangle of the window.
RECTL partRect(const ScrollBar& s, LONG from, LONG length) {
  if (vertical(s)) return paint::rectl(0, s.cy - from - length, s.cx, length);
  return paint::rectl(from, 0, length, s.cy);
}

void paint(HWND hwnd, ScrollBar& s) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  if (!hps) return;
  RECTL all = paint::rectl(0, 0, s.cx, s.cy);
  WinFillRect(hps, &all, theme::kTrack);
  LONG ends = arrowOf(s), length = lengthOf(s);
  bool usable = s.enabled() && s.model.first() != s.model.last();
  LONG glyph = usable ? theme::kText : theme::kDisabledText;
  RECTL back = partRect(s, 0, ends), forward = partRect(s, length - ends, ends);
  paint::buttonBox(hps, back);
  paint::buttonBox(hps, forward);
  paint::arrow(hps, back, vertical(s) ? paint::Arrow::Up : paint::Arrow::Left, glyph);
  paint::arrow(hps, forward, vertical(s) ? paint::Arrow::Down : paint::Arrow::Right, glyph);
  if (usable) {
    LONG trackLength = length - 2 * ends;
    ThumbSpan t = s.model.thumb(trackLength, s.dragging ? s.trackPos : s.model.pos());
    paint::buttonBox(hps, partRect(s, ends + t.start, t.length));
  }
  WinEndPaint(hps);
}

void press(HWND hwnd, ScrollBar& s, MPARAM mp1) {
  if (!s.enabled()) return;
  LONG ends = arrowOf(s), offset = offsetOf(s, mp1);
  ScrollPart part = partAt(s.model, lengthOf(s), ends, offset);
  if (part == ScrollPart::None) return;
  if (part == ScrollPart::Thumb) {
    s.dragging = true;
    s.trackPos = s.model.pos();
    s.grab = offset - ends - s.model.thumb(lengthOf(s) - 2 * ends).start;
    WinSetCapture(HWND_DESKTOP, hwnd);
    return;
  }
  s.pressed = part;
  s.pointer = offset;
  WinSetCapture(HWND_DESKTOP, hwnd);
  tellOwner(hwnd, s, commandOf(part), s.model.pos());
  WinStartTimer(0, hwnd, kRepeatTimer, kFirstRepeatMs);
}

void repeat(HWND hwnd, ScrollBar& s) {
  if (s.pressed == ScrollPart::None) {
    WinStopTimer(0, hwnd, kRepeatTimer);
    return;
  }
  // A page area stops repeating once the thumb has come under the pointer.
  if (partAt(s.model, lengthOf(s), arrowOf(s), s.pointer) != s.pressed) return;
  tellOwner(hwnd, s, commandOf(s.pressed), s.model.pos());
  WinStartTimer(0, hwnd, kRepeatTimer, kRepeatMs);
}

void drag(HWND hwnd, ScrollBar& s, MPARAM mp1) {
  if (s.pressed != ScrollPart::None) s.pointer = offsetOf(s, mp1);
  if (!s.dragging) return;
  LONG ends = arrowOf(s);
  LONG pos = s.model.posAt(lengthOf(s) - 2 * ends, offsetOf(s, mp1) - ends - s.grab);
  if (pos == s.trackPos) return;
  s.trackPos = pos;
  repaint(hwnd, s);
  tellOwner(hwnd, s, SB_SLIDERTRACK, pos);
}

void release(HWND hwnd, ScrollBar& s, MPARAM mp1) {
  if (s.dragging) {
    drag(hwnd, s, mp1);
    s.dragging = false;
    WinSetCapture(HWND_DESKTOP, 0);
    tellOwner(hwnd, s, SB_SLIDERPOSITION, s.trackPos);
    tellOwner(hwnd, s, SB_ENDSCROLL, s.model.pos());
    repaint(hwnd, s);
    return;
  }
  if (s.pressed == ScrollPart::None) return;
  s.pressed = ScrollPart::None;
  WinStopTimer(0, hwnd, kRepeatTimer);
  WinSetCapture(HWND_DESKTOP, 0);
  tellOwner(hwnd, s, SB_ENDSCROLL, s.model.pos());
}

bool key(HWND hwnd, ScrollBar& s, const Key& k) {
  if (k.up) return false;
  USHORT cmd = 0;
  bool v = vertical(s);
  switch (k.vk) {
    case VK_UP: cmd = v ? SB_LINEUP : 0; break;
    case VK_DOWN: cmd = v ? SB_LINEDOWN : 0; break;
    case VK_LEFT: cmd = v ? 0 : SB_LINELEFT; break;
    case VK_RIGHT: cmd = v ? 0 : SB_LINERIGHT; break;
    case VK_PAGEUP: cmd = SB_PAGEUP; break;
    case VK_PAGEDOWN: cmd = SB_PAGEDOWN; break;
    default: break;
  }
  if (!cmd) return false;
  tellOwner(hwnd, s, cmd, s.model.pos());
  tellOwner(hwnd, s, SB_ENDSCROLL, s.model.pos());
  return true;
}

}  // namespace

MRESULT EXPENTRY ScrollBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto s = instanceOf<ScrollBar>(hwnd);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  track(hwnd, *s, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      return nullptr;
    case WM_PAINT:
      paint(hwnd, *s);
      return nullptr;
    case SBM_SETSCROLLBAR:
      s->model.setRange(static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT1FROMMP(mp2)),
                        static_cast<SHORT>(SHORT2FROMMP(mp2)));
      repaint(hwnd, *s);
      return MRFROMLONG(TRUE);
    case SBM_SETPOS: {
      LONG old = s->model.pos();
      s->model.setPos(static_cast<SHORT>(SHORT1FROMMP(mp1)));
      if (s->model.pos() != old) repaint(hwnd, *s);
      return MRFROMLONG(TRUE);
    }
    case SBM_QUERYPOS:
      return MRFROMLONG(static_cast<ULONG>(s->model.pos()));
    case SBM_QUERYRANGE:
      return MRFROMLONG(MAKELONG(s->model.first(), s->model.last()));
    case SBM_SETTHUMBSIZE:
      s->model.setThumbSize(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      repaint(hwnd, *s);
      return MRFROMLONG(TRUE);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      learn(hwnd, *s);
      press(hwnd, *s, mp1);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      drag(hwnd, *s, mp1);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      release(hwnd, *s, mp1);
      return MRFROMLONG(TRUE);
    case WM_TIMER:
      if (LONGFROMMP(mp1) == kRepeatTimer) {
        repeat(hwnd, *s);
        return nullptr;
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CHAR:
      if (key(hwnd, *s, keyOf(mp1, mp2))) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_QUERYDLGCODE:
      return MRFROMLONG(DLGC_SCROLLBAR);
    case kDescribeControl: {
      ControlState* st = stateOf(mp1);
      st->scrollPos = s->model.pos();
      st->scrollMin = s->model.first();
      st->scrollMax = s->model.last();
      return MRFROMLONG(TRUE);
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace velmar::client::controls
