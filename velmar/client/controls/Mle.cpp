// The multi-line viewer (WC_MLE): a read-only text of any length, brought
// in through a transfer buffer (MLM_SETIMPORTEXPORT, MLM_IMPORT) as many
// times as the caller likes, shown with tabs expanded in a monospaced face
// or the given font, and scrolled by the cursor keys and by scroll bars of
// its own below and beside it.
#include <cstring>

#include "client/controls/ControlBase.h"
#include "client/controls/TextModel.h"
#include "client/windows/Classes.h"
#include "client/windows/Windows.h"

namespace velmar::client::controls {

namespace {

// Keeps a text in a TextModel and shows it as rows, which layout builds by expanding tabs and,
// with MLS_WORDWRAP, breaking lines. Import, deletion and a new window text change the model and
// pass through textChanged, which marks the layout stale and tells the owner. The layout itself
// waits for a paint, a scroll, a question about rows or the posted kLayout message, whichever
// comes first. Scrolling by keys and bars meets in scrollTo, which limits the position, updates
// the bars and notifies the owner. The rows are out of date while layoutStale is set, so layout
// has to run before they are read.
constexpr const char* kFont = "10.System Monospaced";
constexpr LONG kBar = 14;
constexpr LONG kPad = 2;
constexpr ULONG kVertId = 0xFFF1, kHorzId = 0xFFF2;
// How much of the text a description carries; its length tells the rest.
constexpr std::size_t kDescribedText = 64 * 1024;

// A shown row: a line of the text, from a character of its expanded form.
struct Row {
  LONG line = 0;
  // Offsets into the expanded line, with the end not included. They are not positions in the text,
  // since one tab there may stand for several spaces here.
  std::size_t from = 0, to = 0;
};

struct Mle : ControlBase {
  TextModel doc;
  ULONG format = MLFIE_CFTEXT;
  const char* buffer = nullptr;  // the transfer buffer, the caller's
  ULONG bufferSize = 0;
  // Decides whether key uses up typed characters; importing and deleting by message do not look at
  // it.
  bool readOnly = true;
  HWND vert = 0, horz = 0;
  LONG top = 0;       // the first row shown
  LONG xOffset = 0;   // pixels scrolled to the right
  // Laid out again after a change of text, size or font.
  bool layoutStale = false;
  std::vector<Row> rows;
  std::vector<std::string> expanded;  // each line with its tabs expanded
  LONG widest = 0;
  // Used until the first layout; it must not be 0, because visibleRows divides by it.
  LONG rowHeight = 12;
  LONG charWidth = 6;
};

// The space for text inside the border, the bars and a padding of 2. A bordered window of 200 by
// 100 with both bars gives left 3, bottom 17, right 183 and top 97. In a window too small for all
// that, the limits make the area empty, never negative.
RECTL textArea(const Mle& m) {
  LONG b = (m.style & MLS_BORDER) ? 1 : 0;
  LONG right = m.cx - b - (m.vert ? kBar : 0), bottom = b + (m.horz ? kBar : 0);
  return {b + kPad, bottom + kPad, std::max(right - kPad, b + kPad), std::max(m.cy - b - kPad, bottom + kPad)};
}
LONG areaWidth(const Mle& m) { return textArea(m).xRight - textArea(m).xLeft; }
// Counts whole rows: an area 80 high with rows of 12 shows 6. The minimum of 1 keeps paging and
// the thumb working in a tiny window.
LONG visibleRows(const Mle& m) { return std::max<LONG>((textArea(m).yTop - textArea(m).yBottom) / m.rowHeight, 1); }
LONG rowCount(const Mle& m) { return static_cast<LONG>(m.rows.size()); }
LONG maxTop(const Mle& m) { return std::max<LONG>(rowCount(m) - visibleRows(m), 0); }
// Wrapped rows are broken to the area's width, so there is nothing to scroll to sideways.
LONG maxX(const Mle& m) { return (m.style & MLS_WORDWRAP) ? 0 : std::max<LONG>(m.widest - areaWidth(m), 0); }

void syncBars(Mle& m);

// Lays the text out when it or the window changed since the last time:
// many imports in a row cost one layout, at the next paint or question.
void layout(HWND hwnd, Mle& m) {
  if (!m.layoutStale) return;
  m.layoutStale = false;
  auto font = fontOf(hwnd, m, kFont);
  m.rowHeight = font ? font->height() : 12;
  // At least 1, so that Left and Right always ask for some movement. Without a font, the widths
  // measured below use the same 6 pixels a character.
  m.charWidth = font ? std::max(measure(*font, "0"), 1) : 6;
  m.rows.clear();
  m.expanded.clear();
  m.widest = 0;
  auto width = [&](std::string_view t) { return font ? measure(*font, t) : static_cast<int>(t.size()) * 6; };
  for (LONG i = 0; i < m.doc.lineCount(); ++i) {
    m.expanded.push_back(expandTabs(m.doc.line(i)));
    const std::string& shown = m.expanded.back();
    if (m.style & MLS_WORDWRAP) {
      // wrapLine gives the offsets where rows begin, and each row ends where the next begins.
      // Starts of 0, 20 and 41 in a line of 50 give the rows 0 to 20, 20 to 41 and 41 to 50, all
      // with the same line number.
      std::vector<std::size_t> starts = wrapLine(shown, areaWidth(m), width);
      for (std::size_t k = 0; k < starts.size(); ++k)
        m.rows.push_back({i, starts[k], k + 1 < starts.size() ? starts[k + 1] : shown.size()});
    } else {
      m.rows.push_back({i, 0, shown.size()});
      m.widest = std::max<LONG>(m.widest, width(shown));
    }
  }
  // The new layout may have fewer or narrower rows, so the old position is limited before it is
  // used. The bars follow last, as they need the final counts.
  m.top = std::clamp<LONG>(m.top, 0, maxTop(m));
  m.xOffset = std::clamp<LONG>(m.xOffset, 0, maxX(m));
  syncBars(m);
}

void syncBars(Mle& m) {
  if (m.vert) {
    WinSendMsg(m.vert, SBM_SETSCROLLBAR, MPFROMSHORT(m.top), MPFROM2SHORT(0, maxTop(m)));
    // The total is at least 1 so that an empty text does not give the bar a size of zero.
    WinSendMsg(m.vert, SBM_SETTHUMBSIZE, MPFROM2SHORT(visibleRows(m), std::max<LONG>(rowCount(m), 1)), nullptr);
  }
  if (m.horz) {
    WinSendMsg(m.horz, SBM_SETSCROLLBAR, MPFROMSHORT(m.xOffset), MPFROM2SHORT(0, maxX(m)));
    WinSendMsg(m.horz, SBM_SETTHUMBSIZE, MPFROM2SHORT(areaWidth(m), std::max<LONG>(m.widest, 1)), nullptr);
  }
}

// The viewer's own message: lay the text out now. Posted once for any
// number of changes, it comes when the thread next takes its messages.
constexpr ULONG kLayout = 0x0FE8;

void relayout(HWND hwnd, Mle& m) {
  repaint(hwnd, m);
  // A set flag means that kLayout is already on its way, so a run of imports posts one message. If
  // a paint lays the text out first, the message finds the flag clear and does nothing. Posting it
  // as well as repainting updates the bars even if no paint comes.
  if (m.layoutStale) return;
  m.layoutStale = true;
  WinPostMsg(hwnd, kLayout, nullptr, nullptr);
}

// The vertical bar stands above the horizontal one, which stops short of it. In a bordered window
// of 200 by 100 with both, the vertical bar is at x 185, y 15 and 84 high, and the horizontal one
// is 184 wide.
void placeBars(Mle& m) {
  LONG b = (m.style & MLS_BORDER) ? 1 : 0;
  if (m.vert)
    WinSetWindowPos(m.vert, 0, m.cx - b - kBar, b + (m.horz ? kBar : 0), kBar, m.cy - 2 * b - (m.horz ? kBar : 0),
                    SWP_MOVE | SWP_SIZE);
  if (m.horz) WinSetWindowPos(m.horz, 0, b, b, m.cx - 2 * b - (m.vert ? kBar : 0), kBar, SWP_MOVE | SWP_SIZE);
}

// The bars must exist before the text is laid out, because textArea takes off the space of those
// it finds; otherwise lines would wrap to a width that the bar then covers.
void create(HWND hwnd, Mle& m) {
  learn(hwnd, m);
  m.readOnly = m.style & MLS_READONLY;
  LONG b = (m.style & MLS_BORDER) ? 1 : 0;
  if (m.style & MLS_VSCROLL)
    m.vert = WinCreateWindow(hwnd, WC_SCROLLBAR, nullptr, WS_VISIBLE | SBS_VERT, 0, 0, kBar, std::max<LONG>(m.cy - 2 * b, 1),
                             hwnd, HWND_TOP, kVertId, nullptr, nullptr);
  if (m.style & MLS_HSCROLL)
    m.horz = WinCreateWindow(hwnd, WC_SCROLLBAR, nullptr, WS_VISIBLE | SBS_HORZ, 0, 0, std::max<LONG>(m.cx - 2 * b, 1),
                             kBar, hwnd, HWND_TOP, kHorzId, nullptr, nullptr);
  placeBars(m);
  // The window's text at creation is the first text shown.
  if (!m.text.empty()) m.doc.import(0, m.text, m.format);
  relayout(hwnd, m);
}

void paint(HWND hwnd, Mle& m) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  if (!hps) return;
  // Laying out here, before any row is read, also brings top and xOffset within the new limits.
  layout(hwnd, m);
  auto font = fontOf(hwnd, m, kFont);
  VelmarSetFont(hps, fontNameOf(hwnd, m, kFont).c_str());
  RECTL all = paint::rectl(0, 0, m.cx, m.cy);
  WinFillRect(hps, &all, theme::kField);
  RECTL area = textArea(m);
  LONG color = m.enabled() ? theme::kText : theme::kDisabledText;
  LONG y = area.yTop;
  // A row is drawn if at least about half of it fits: with rows of 12 and the area's bottom at 17,
  // the last one may reach down to 11. visibleRows does not count such a row, so it can still be
  // scrolled fully into view.
  for (LONG r = m.top; r < rowCount(m) && y - m.rowHeight >= area.yBottom - m.rowHeight / 2; ++r, y -= m.rowHeight) {
    const Row& row = m.rows[static_cast<std::size_t>(r)];
    std::string_view shown = std::string_view(m.expanded[static_cast<std::size_t>(row.line)]).substr(row.from, row.to - row.from);
    // Skip what lies left of the view, then take what fits in it.
    std::size_t from = 0;
    LONG x = area.xLeft - m.xOffset;
    // A character is skipped when it ends at or before the left edge; one cut by the edge is kept
    // and starts outside the area. With the edge at 3, an offset of 10 and characters 6 wide, x
    // starts at -7, one character is skipped and drawing starts at -1.
    while (font && from < shown.size() && x + measure(*font, shown.substr(from, 1)) <= area.xLeft) {
      x += measure(*font, shown.substr(from, 1));
      ++from;
    }
    std::size_t to = from;
    LONG w = x;
    // On the right a character has to fit whole. Without a font neither loop moves, so no text is
    // drawn.
    while (font && to < shown.size() && w + measure(*font, shown.substr(to, 1)) <= area.xRight) {
      w += measure(*font, shown.substr(to, 1));
      ++to;
    }
    if (to <= from) continue;
    RECTL line = paint::rectl(x, y - m.rowHeight, w - x + 1, m.rowHeight);
    WinDrawText(hps, static_cast<LONG>(to - from), shown.data() + from, &line, color, 0, DT_LEFT | DT_BOTTOM);
  }
  // The border follows the text because a character cut at the left edge may reach over it.
  if (m.style & MLS_BORDER) paint::sunkenBorder(hps, all);
  if (m.focused) paint::focusFrame(hps, paint::rectl(area.xLeft - kPad, area.yBottom - kPad, area.xRight - area.xLeft + 2 * kPad,
                                      area.yTop - area.yBottom + 2 * kPad));
  WinEndPaint(hps);
}

void scrollTo(HWND hwnd, Mle& m, LONG top, LONG x) {
  // The limits below come from the rows, so a change still waiting has to be laid out first.
  layout(hwnd, m);
  top = std::clamp<LONG>(top, 0, maxTop(m));
  x = std::clamp<LONG>(x, 0, maxX(m));
  // The two directions are compared separately because one call can move both, as Ctrl with Home
  // does, and each has its own notification. A request that changes nothing after limiting ends
  // without a repaint or a message to the owner.
  bool vertical = top != m.top, horizontal = x != m.xOffset;
  if (!vertical && !horizontal) return;
  m.top = top;
  m.xOffset = x;
  syncBars(m);
  repaint(hwnd, m);
  if (vertical) notifyOwner(hwnd, m, MLN_VSCROLL, MPFROMHWND(hwnd));
  if (horizontal) notifyOwner(hwnd, m, MLN_HSCROLL, MPFROMHWND(hwnd));
}

bool key(HWND hwnd, Mle& m, const Key& k) {
  if (k.up || !m.enabled() || k.alt) return false;
  // One row of the old page stays in view, so 6 visible rows move by 5.
  LONG page = std::max<LONG>(visibleRows(m) - 1, 1);
  switch (k.vk) {
    case VK_UP: scrollTo(hwnd, m, m.top - 1, m.xOffset); return true;
    case VK_DOWN: scrollTo(hwnd, m, m.top + 1, m.xOffset); return true;
    case VK_PAGEUP: scrollTo(hwnd, m, m.top - page, m.xOffset); return true;
    case VK_PAGEDOWN: scrollTo(hwnd, m, m.top + page, m.xOffset); return true;
    case VK_LEFT: scrollTo(hwnd, m, m.top, m.xOffset - m.charWidth); return true;
    case VK_RIGHT: scrollTo(hwnd, m, m.top, m.xOffset + m.charWidth); return true;
    case VK_HOME:
      // With Ctrl this goes to the start of the text and the left edge; alone it moves sideways
      // and leaves the row. Ctrl with End goes to the last page but keeps the sideways position.
      if (k.ctrl) scrollTo(hwnd, m, 0, 0);
      else scrollTo(hwnd, m, m.top, 0);
      return true;
    case VK_END:
      if (k.ctrl) scrollTo(hwnd, m, maxTop(m), m.xOffset);
      else scrollTo(hwnd, m, m.top, maxX(m));
      return true;
    default: break;
  }
  // A viewer takes no typing; the keys are not passed on either.
  return m.readOnly && k.ch && static_cast<unsigned char>(k.ch) >= ' ' && !k.ctrl;
}

// Serves both bars: rows for the vertical one, pixels for the horizontal one. The left and right
// commands arrive under the up and down names, whose values they share in Presentation Manager.
void scrolled(HWND hwnd, Mle& m, ULONG msg, MPARAM mp2) {
  bool v = msg == WM_VSCROLL;
  LONG at = v ? m.top : m.xOffset;
  // A sideways page leaves one character in common: an area 180 wide with characters of 6 moves by
  // 174.
  LONG line = v ? 1 : m.charWidth, page = v ? std::max<LONG>(visibleRows(m) - 1, 1) : std::max<LONG>(areaWidth(m) - m.charWidth, 1);
  switch (SHORT2FROMMP(mp2)) {
    case SB_LINEUP: at -= line; break;
    case SB_LINEDOWN: at += line; break;
    case SB_PAGEUP: at -= page; break;
    case SB_PAGEDOWN: at += page; break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION: at = static_cast<SHORT>(SHORT1FROMMP(mp2)); break;
    // Other codes, such as the end of a scroll, move nothing.
    default: return;
  }
  if (v) scrollTo(hwnd, m, at, m.xOffset);
  else scrollTo(hwnd, m, m.top, at);
}

void textChanged(HWND hwnd, Mle& m) {
  // This just marks the layout, so the owner hears of the change before the rows are rebuilt. If
  // it asks for the line count in reply, that question does the layout.
  relayout(hwnd, m);
  notifyOwner(hwnd, m, MLN_CHANGE, MPFROMHWND(hwnd));
}

MRESULT import(HWND hwnd, Mle& m, MPARAM mp1, MPARAM mp2) {
  auto* ipt = static_cast<PIPT>(PVOIDFROMMP(mp1));
  auto* count = static_cast<PULONG>(PVOIDFROMMP(mp2));
  if (!ipt || !count || !m.buffer) return MRFROMLONG(0);
  // The caller's count is held to the buffer's size: 5000 asked of a buffer of 4096 takes 4096.
  // The count taken and the position returned by the model are written back, so that the caller
  // can go on from there with its next piece.
  ULONG n = std::min(*count, m.bufferSize);
  LONG end = m.doc.import(*ipt, std::string_view(m.buffer, n), m.format);
  *ipt = end;
  *count = n;
  textChanged(hwnd, m);
  return MRFROMLONG(n);
}

MRESULT exportText(Mle& m, MPARAM mp1, MPARAM mp2) {
  auto* ipt = static_cast<PIPT>(PVOIDFROMMP(mp1));
  auto* count = static_cast<PULONG>(PVOIDFROMMP(mp2));
  if (!ipt || !count || !m.buffer) return MRFROMLONG(0);
  // The limit keeps the copy below within the transfer buffer, so it relies on exportText
  // returning no more than it was asked for.
  std::string out = m.doc.exportText(*ipt, std::min(*count, m.bufferSize), m.format);
  std::memcpy(const_cast<char*>(m.buffer), out.data(), out.size());
  // The characters taken from the text: a line end written as two bytes is one.
  LONG taken = 0;
  // The position counts characters while the buffer counts bytes. In MLFIE_CFTEXT the carriage
  // return before a line feed is passed over: "ab", a line end and "cd" are 6 bytes but move the
  // position by 5. The message's answer is the number of bytes.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!(m.format == MLFIE_CFTEXT && out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) ++taken;
  *ipt += taken;
  *count -= std::min<ULONG>(*count, static_cast<ULONG>(out.size()));
  return MRFROMLONG(out.size());
}

MRESULT windowParams(HWND hwnd, Mle& m, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* wp = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
  if (!wp) return nullptr;
  if (msg == WM_SETWINDOWPARAMS) {
    // Without WPM_TEXT the text stays as it is and the default handling takes the rest.
    if (!(wp->fsStatus & WPM_TEXT)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    m.doc.clear();
    if (wp->pszText) m.doc.import(0, std::string_view(wp->pszText, strnlen(wp->pszText, wp->cchText)), m.format);
    // The old position means nothing in the new text, so the view starts at its beginning.
    m.top = m.xOffset = 0;
    textChanged(hwnd, m);
    return MRFROMLONG(TRUE);
  }
  // The whole text is written out in the current format, so the line ends a reader gets depend on
  // MLM_FORMAT.
  return answerText(wp, m.doc.exportText(0, std::string::npos, m.format));
}

MRESULT mleMessage(HWND hwnd, Mle& m, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case MLM_SETIMPORTEXPORT:
      // Just the pointer is kept, so the caller's buffer must stay valid until another one or null
      // is set. Import reads from it and export writes into it.
      m.buffer = static_cast<const char*>(PVOIDFROMMP(mp1));
      m.bufferSize = m.buffer ? LONGFROMMP(mp2) : 0;
      return MRFROMLONG(TRUE);
    case MLM_IMPORT: return import(hwnd, m, mp1, mp2);
    case MLM_EXPORT: return exportText(m, mp1, mp2);
    case MLM_FORMAT:
      // A format above the last known one is refused and the current one stays.
      if (LONGFROMMP(mp1) > MLFIE_WINFMT) return MRFROMLONG(FALSE);
      m.format = LONGFROMMP(mp1);
      return MRFROMLONG(TRUE);
    case MLM_QUERYTEXTLENGTH: return MRFROMLONG(static_cast<ULONG>(m.doc.length()));
    case MLM_QUERYLINECOUNT:
      // The answer counts rows as shown, so a wrapped line counts once for each of its rows, and a
      // pending layout has to be done first.
      layout(hwnd, m);
      return MRFROMLONG(static_cast<ULONG>(rowCount(m)));
    case MLM_DELETE: {
      LONG n = m.doc.erase(static_cast<LONG>(LONGFROMMP(mp1)), static_cast<LONG>(LONGFROMMP(mp2)));
      // Deleting nothing costs no layout and sends no MLN_CHANGE.
      if (n) textChanged(hwnd, m);
      return MRFROMLONG(static_cast<ULONG>(n));
    }
    case MLM_SETREADONLY: {
      bool was = m.readOnly;
      m.readOnly = LONGFROMMP(mp1) != 0;
      return MRFROMLONG(was ? TRUE : FALSE);
    }
    case MLM_QUERYREADONLY: return MRFROMLONG(m.readOnly ? TRUE : FALSE);
    case MLM_RESETUNDO: return MRFROMLONG(TRUE);
    case MLM_SETFIRSTCHAR: {
      layout(hwnd, m);
      LONG line = m.doc.lineOf(static_cast<LONG>(LONGFROMMP(mp1)));
      LONG row = 0;
      while (row + 1 < rowCount(m) && m.rows[static_cast<std::size_t>(row) + 1].line <= line) ++row;
      scrollTo(hwnd, m, row, m.xOffset);
      return MRFROMLONG(TRUE);
    }
    case MLM_QUERYFIRSTCHAR:
      layout(hwnd, m);
      // The top row can be looked up just when there are rows. The answer is the start of the text
      // line it belongs to, because a row's own offsets count expanded tabs.
      if (m.rows.empty()) return MRFROMLONG(0);
      return MRFROMLONG(static_cast<ULONG>(m.doc.lineStart(m.rows[static_cast<std::size_t>(m.top)].line)));
    default: return nullptr;
  }
}

void describe(HWND hwnd, Mle& m, ControlState& st) {
  layout(hwnd, m);
  st.text = m.doc.exportText(0, kDescribedText, MLFIE_NOTRANS);
  // The full length goes along because the text above is cut at 64 KB, which lets a reader see
  // that there is more.
  st.textLength = m.doc.length();
  st.topItem = m.top;
  st.firstChar = m.rows.empty() ? 0 : m.doc.lineStart(m.rows[static_cast<std::size_t>(m.top)].line);
  st.scrollPos = m.top;
  st.scrollMin = 0;
  st.scrollMax = maxTop(m);
}

}  // namespace

MRESULT EXPENTRY MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto m = instanceOf<Mle>(hwnd);
  if (!m) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  track(hwnd, *m, msg, mp1, mp2);
  if (msg >= MLM_SETREADONLY && msg <= MLM_SETFIRSTCHAR) return mleMessage(hwnd, *m, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      create(hwnd, *m);
      return nullptr;
    case WM_SIZE:
      // The bars are moved at once, but the rows wait: a new width may wrap them differently, and
      // several size changes in a row then share one layout.
      placeBars(*m);
      relayout(hwnd, *m);
      return nullptr;
    case WM_PRESPARAMCHANGED:
      relayout(hwnd, *m);
      return nullptr;
    case WM_ENABLE:
      for (HWND bar : {m->vert, m->horz})
        if (bar) WinEnableWindow(bar, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_PAINT:
      paint(hwnd, *m);
      return nullptr;
    case kLayout:
      layout(hwnd, *m);
      return nullptr;
    case WM_SETFOCUS:
      notifyOwner(hwnd, *m, SHORT1FROMMP(mp2) ? MLN_SETFOCUS : MLN_KILLFOCUS, MPFROMHWND(hwnd));
      // The dialog hears of it too: the default button moves back to its own.
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_VSCROLL:
    case WM_HSCROLL:
      scrolled(hwnd, *m, msg, mp2);
      return nullptr;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      // A click takes the focus so that the cursor keys scroll this text; it selects nothing.
      if (m->enabled() && !m->focused) WinSetFocus(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    case WM_CHAR:
      if (key(hwnd, *m, keyOf(mp1, mp2))) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS:
      return windowParams(hwnd, *m, msg, mp1, mp2);
    case WM_QUERYDLGCODE:
      return MRFROMLONG(DLGC_MLE);
    case kDescribeControl:
      describe(hwnd, *m, *stateOf(mp1));
      return MRFROMLONG(TRUE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace velmar::client::controls
