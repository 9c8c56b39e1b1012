// The entry field (WC_ENTRYFIELD): one line of text kept in the control,
// edited by the typist with the cursor keys, Backspace, Delete and Shift
// for selecting, scrolled sideways so the cursor stays in sight, and held
// to its text limit. The desktop keeps a copy of the text for everyone
// who reads the window's text from outside.
#include <cstring>

#include "client/connection/Connection.h"
#include "client/controls/ControlBase.h"
#include "client/controls/EditModel.h"
#include "client/windows/Classes.h"
#include "client/windows/Process.h"
#include "client/windows/Windows.h"

namespace velmar::client::controls {

namespace {

constexpr const char* kFont = "8.Helv";

struct EntryField : ControlBase {
  EditModel model;
  bool changedSinceQuery = false;
  bool readOnly = false;
  bool selecting = false;  // the first button is held, selecting
  bool inCombo = false;    // the entry of a combo box, which hears its keys and changes
};

LONG inset(const EntryField& e) { return (e.style & ES_MARGIN) ? 3 : 1; }
LONG innerWidth(const EntryField& e) { return std::max<LONG>(e.cx - 2 * inset(e), 1); }

// What the field shows: its text, or as many asterisks (ES_UNREADABLE).
std::string shownText(const EntryField& e) {
  if (e.style & ES_UNREADABLE) return std::string(e.model.text().size(), '*');
  return e.model.text();
}

// Where the shown run of characters starts: at the left, or centred or at
// the right (ES_CENTER, ES_RIGHT) while the whole text fits.
LONG textLeft(const EntryField& e, const draw::Font& font, std::string_view shown) {
  LONG left = inset(e), room = innerWidth(e) - 1 - measure(font, shown);
  if (room <= 0) return left;
  if (e.style & ES_CENTER) return left + room / 2;
  if (e.style & ES_RIGHT) return left + room;
  return left;
}

void keepCursorVisible(HWND hwnd, EntryField& e) {
  auto font = fontOf(hwnd, e, kFont);
  if (!font) return;
  bool hidden = e.style & ES_UNREADABLE;
  std::size_t first = e.model.firstChar();
  e.model.keepCursorVisible(innerWidth(e) - 1, [&](std::string_view t) {
    return hidden ? measure(*font, std::string(t.size(), '*')) : measure(*font, t);
  });
  if (e.model.firstChar() != first) notifyOwner(hwnd, e, EN_SCROLL, MPFROMHWND(hwnd));
}

// The desktop's copy, read by `velmar windows` and other processes; of an
// unreadable field only the asterisks leave the program.
void publishText(HWND hwnd, const EntryField& e) {
  if (Connection* c = desktop()) c->call(protocol::SetWindowText{hwnd, shownText(e)});
}

// Every change of the text is told to the owner.
void textChanged(HWND hwnd, EntryField& e) {
  e.changedSinceQuery = true;
  keepCursorVisible(hwnd, e);
  publishText(hwnd, e);
  repaint(hwnd, e);
  notifyOwner(hwnd, e, EN_CHANGE, MPFROMHWND(hwnd));
}

void moved(HWND hwnd, EntryField& e) {
  keepCursorVisible(hwnd, e);
  repaint(hwnd, e);
}

void apply(HWND hwnd, EntryField& e, EditModel::Outcome outcome) {
  if (outcome == EditModel::Outcome::Changed) return textChanged(hwnd, e);
  if (outcome == EditModel::Outcome::Overrun) {
    WinAlarm(HWND_DESKTOP, WA_WARNING);
    notifyOwner(hwnd, e, EN_OVERRUN, MPFROMHWND(hwnd));
  }
}

void create(HWND hwnd, EntryField& e) {
  learn(hwnd, e);
  auto owner = Process::get().window(e.owner);
  e.inCombo = owner && owner->className == "#2";
  e.readOnly = e.style & ES_READONLY;
  // A text given at creation is kept whole, even past the first limit.
  if (e.text.size() > e.model.limit()) e.model.setLimit(e.text.size());
  e.model.setText(e.text);
  e.model.setSel(0, 0);
}

void paint(HWND hwnd, EntryField& e) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  if (!hps) return;
  auto font = fontOf(hwnd, e, kFont);
  VelmarSetFont(hps, fontNameOf(hwnd, e, kFont).c_str());
  RECTL all = paint::rectl(0, 0, e.cx, e.cy);
  WinFillRect(hps, &all, e.enabled() && !e.readOnly ? theme::kField : theme::kDialog);
  if (e.style & ES_MARGIN) paint::sunkenBorder(hps, all);
  if (!font) {
    WinEndPaint(hps);
    return;
  }
  const std::string text = shownText(e);
  std::size_t first = std::min(e.model.firstChar(), text.size());
  LONG width = innerWidth(e);
  // The characters from the first shown that fit the field.
  std::size_t last = first;
  while (last < text.size() && measure(*font, std::string_view(text).substr(first, last + 1 - first)) <= width) ++last;
  LONG left = textLeft(e, *font, std::string_view(text).substr(first, last - first));
  auto xAt = [&](std::size_t i) {
    i = std::clamp(i, first, last);
    return left + measure(*font, std::string_view(text).substr(first, i - first));
  };
  LONG h = font->height();
  LONG bottom = (e.cy - h) / 2;
  LONG color = e.enabled() ? theme::kText : theme::kDisabledText;
  bool showSel = e.focused && e.model.hasSelection();
  std::size_t s0 = std::clamp(e.model.selStart(), first, last), s1 = std::clamp(e.model.selEnd(), first, last);
  auto run = [&](std::size_t from, std::size_t to, LONG fore) {
    if (to <= from) return;
    RECTL r = paint::rectl(xAt(from), bottom, xAt(to) - xAt(from) + 1, h);
    WinDrawText(hps, static_cast<LONG>(to - from), text.c_str() + from, &r, fore, 0, DT_LEFT | DT_BOTTOM);
  };
  if (showSel) {
    RECTL sel = paint::rectl(xAt(s0), bottom, xAt(s1) - xAt(s0), h);
    WinFillRect(hps, &sel, theme::kSelectedBack);
    run(first, s0, color);
    run(s0, s1, theme::kSelectedText);
    run(s1, last, color);
  } else {
    run(first, last, color);
  }
  if (e.focused && e.enabled()) {
    LONG x = std::min(xAt(e.model.cursor()), e.cx - inset(e) - 1);
    RECTL cursor = paint::rectl(x, bottom, 1, h);
    if (e.model.cursor() >= first) WinFillRect(hps, &cursor, theme::kText);
  }
  WinEndPaint(hps);
}

// The character boundary nearest to x.
std::size_t boundaryAt(HWND hwnd, EntryField& e, LONG x) {
  auto font = fontOf(hwnd, e, kFont);
  const std::string text = shownText(e);
  std::size_t i = std::min(e.model.firstChar(), text.size());
  if (!font) return i;
  LONG at = textLeft(e, *font, std::string_view(text).substr(i));
  for (; i < text.size(); ++i) {
    LONG w = measure(*font, std::string_view(text).substr(i, 1));
    if (x < at + w / 2) return i;
    at += w;
  }
  return text.size();
}

void press(HWND hwnd, EntryField& e, MPARAM mp1) {
  if (!e.enabled()) return;
  if (!e.focused) WinSetFocus(HWND_DESKTOP, hwnd);
  std::size_t at = boundaryAt(hwnd, e, static_cast<SHORT>(SHORT1FROMMP(mp1)));
  e.model.setSel(at, at);
  e.selecting = true;
  WinSetCapture(HWND_DESKTOP, hwnd);
  moved(hwnd, e);
}

void drag(HWND hwnd, EntryField& e, MPARAM mp1) {
  if (!e.selecting) return;
  std::size_t at = boundaryAt(hwnd, e, static_cast<SHORT>(SHORT1FROMMP(mp1)));
  if (at == e.model.cursor()) return;
  e.model.setSel(e.model.anchor(), at);
  moved(hwnd, e);
}

bool key(HWND hwnd, EntryField& e, const Key& k) {
  if (k.up || !e.enabled() || k.alt) return false;
  // In a combo box, Ctrl with Home and End goes to the ends of the list.
  if (e.inCombo && k.ctrl && (k.vk == VK_HOME || k.vk == VK_END)) return false;
  switch (k.vk) {
    case VK_LEFT:
      if (k.ctrl) e.model.wordLeft(k.shift);
      else e.model.left(k.shift);
      moved(hwnd, e);
      return true;
    case VK_RIGHT:
      if (k.ctrl) e.model.wordRight(k.shift);
      else e.model.right(k.shift);
      moved(hwnd, e);
      return true;
    case VK_HOME: e.model.home(k.shift); moved(hwnd, e); return true;
    case VK_END: e.model.end(k.shift); moved(hwnd, e); return true;
    case VK_BACKSPACE:
      if (!e.readOnly) apply(hwnd, e, e.model.backspace());
      return true;
    case VK_DELETE:
      if (!e.readOnly) apply(hwnd, e, e.model.del());
      return true;
    default: break;
  }
  if (k.ch && !k.ctrl && static_cast<unsigned char>(k.ch) >= ' ' && k.vk != VK_TAB && k.vk != VK_ENTER &&
      k.vk != VK_NEWLINE && k.vk != VK_ESC) {
    if (e.readOnly) return true;
    apply(hwnd, e, e.model.type(std::string_view(&k.ch, 1)));
    return true;
  }
  return false;
}

MRESULT windowParams(HWND hwnd, EntryField& e, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* wp = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
  if (!wp) return nullptr;
  if (msg == WM_SETWINDOWPARAMS) {
    if (!(wp->fsStatus & WPM_TEXT)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    std::string text = wp->pszText ? std::string(wp->pszText, strnlen(wp->pszText, wp->cchText)) : "";
    bool changed = e.model.setText(text) == EditModel::Outcome::Changed;
    e.model.setSel(0, 0);
    if (changed) textChanged(hwnd, e);
    else repaint(hwnd, e);
    return MRFROMLONG(TRUE);
  }
  return answerText(wp, e.model.text());
}

MRESULT entryMessage(HWND hwnd, EntryField& e, ULONG msg, MPARAM mp1) {
  switch (msg) {
    case EM_QUERYCHANGED: {
      bool was = e.changedSinceQuery;
      e.changedSinceQuery = false;
      return MRFROMLONG(was ? TRUE : FALSE);
    }
    case EM_QUERYSEL:
      return MRFROMLONG(MAKELONG(e.model.selStart(), e.model.selEnd()));
    case EM_SETSEL:
      e.model.setSel(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      moved(hwnd, e);
      return MRFROMLONG(TRUE);
    case EM_SETTEXTLIMIT: {
      LONG limit = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (limit < 0) return MRFROMLONG(FALSE);
      if (e.model.setLimit(static_cast<std::size_t>(limit)) == EditModel::Outcome::Changed) textChanged(hwnd, e);
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYFIRSTCHAR:
      return MRFROMLONG(static_cast<ULONG>(e.model.firstChar()));
    case EM_SETFIRSTCHAR: {
      LONG first = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (first < 0 || static_cast<std::size_t>(first) > e.model.text().size()) return MRFROMLONG(FALSE);
      std::size_t was = e.model.firstChar();
      e.model.setFirstChar(static_cast<std::size_t>(first));
      repaint(hwnd, e);
      if (e.model.firstChar() != was) notifyOwner(hwnd, e, EN_SCROLL, MPFROMHWND(hwnd));
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYREADONLY:
      return MRFROMLONG(e.readOnly ? TRUE : FALSE);
    case EM_SETREADONLY: {
      bool was = e.readOnly;
      e.readOnly = SHORT1FROMMP(mp1) != 0;
      repaint(hwnd, e);
      return MRFROMLONG(was ? TRUE : FALSE);
    }
    default:
      return nullptr;
  }
}

void describe(EntryField& e, ControlState& st) {
  st.text = shownText(e);
  st.textLimit = static_cast<LONG>(e.model.limit());
  st.firstChar = static_cast<LONG>(e.model.firstChar());
  st.selStart = static_cast<LONG>(e.model.selStart());
  st.selEnd = static_cast<LONG>(e.model.selEnd());
}

}  // namespace

MRESULT EXPENTRY EntryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto e = instanceOf<EntryField>(hwnd);
  if (!e) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  track(hwnd, *e, msg, mp1, mp2);
  if (msg >= EM_QUERYCHANGED && msg <= EM_SETREADONLY) return entryMessage(hwnd, *e, msg, mp1);
  switch (msg) {
    case WM_CREATE:
      create(hwnd, *e);
      return nullptr;
    case WM_PAINT:
      paint(hwnd, *e);
      return nullptr;
    case WM_SIZE:
      keepCursorVisible(hwnd, *e);
      return nullptr;
    case WM_SETFOCUS:
      notifyOwner(hwnd, *e, SHORT1FROMMP(mp2) ? EN_SETFOCUS : EN_KILLFOCUS, MPFROMHWND(hwnd));
      // The dialog hears of it too, so that the default button moves back to
      // its own; a combo box's entry speaks for the combo box there.
      return WinDefWindowProc(e->inCombo ? e->owner : hwnd, msg, mp1, mp2);
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS:
      return windowParams(hwnd, *e, msg, mp1, mp2);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      press(hwnd, *e, mp1);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      drag(hwnd, *e, mp1);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      if (e->selecting) WinSetCapture(HWND_DESKTOP, 0);
      e->selecting = false;
      return MRFROMLONG(TRUE);
    case WM_CHAR:
      if (key(hwnd, *e, keyOf(mp1, mp2))) return MRFROMLONG(TRUE);
      // A combo box's entry leaves the list's keys to the combo box.
      if (e->inCombo) return WinSendMsg(e->owner, msg, mp1, mp2);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_QUERYDLGCODE:
      return MRFROMLONG(DLGC_ENTRYFIELD);
    case kDescribeControl:
      describe(*e, *stateOf(mp1));
      return MRFROMLONG(TRUE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace velmar::client::controls
