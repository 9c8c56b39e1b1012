// The list box (WC_LISTBOX): its items live in the control, in the owning
// program, so filling a list of hundreds costs no trip to the desktop per
// item; the list is drawn once when the program next paints. A vertical
// scroll bar of its own scrolls it beside the keys and the mouse.
#include <cstring>

#include "client/Internal.h"
#include "client/Classes.h"
#include "client/controls/ControlKit.h"
#include "client/controls/ListModel.h"

namespace velmar::client::controls {

namespace {

// Draws a scrolling list of text items and answers the LM_ messages, with one ListModel per window
// holding the items, the selection and the top row. ListBoxProc finds the window's ListBox, lets
// track see the message, then passes it to a helper. Choosing and scrolling follow one path: the
// model changes first, changed brings the bars in line and asks for a repaint, and the owner is
// notified last. The row height and the widest item are cached and measured again after a reset.
// The row height must be known before rows are counted, so fitRows runs before syncScrollBar after
// a new size or font.
constexpr LONG kBorder = 1;
constexpr LONG kScrollWidth = 14;
constexpr ULONG kScrollId = 0xFFF0, kHorzScrollId = 0xFFF3;
// A line of the horizontal scroll bar, in pixels.
constexpr LONG kHorzLine = 8;
// A second press on the same item within this time is a double click.
constexpr std::uint32_t kDoubleClickMs = 500;

struct ListBox : ControlBase {
  ListModel model;
  // Kept for helpers that are given no window handle, such as widestItem, which needs one to look
  // up the font.
  HWND self = 0;
  HWND scroll = 0;
  HWND hscroll = 0;     // with LS_HORZSCROLL
  LONG xOffset = 0;     // pixels scrolled to the right
  LONG widest = -1;     // the widest item's width; -1 until measured again
  LONG itemHeight = 0;  // 0 until the font is known
  bool held = false;    // the first button went down on the list and is still down
  LONG lastClickItem = LIT_NONE;
  std::uint32_t lastClickMs = 0;
  bool inCombo = false;  // the list of a combo box, which keeps the focus itself
};

// The height is measured on first use and kept until WM_PRESPARAMCHANGED sets it back to 0; a font
// 13 pixels high gives rows of 15. LM_SETITEMHEIGHT stores its own value in the same field, which
// lasts until that same reset. The result must not be 0, because fitRows and itemAt divide by it.
LONG rowHeight(HWND hwnd, ListBox& l) {
  if (!l.itemHeight) {
    auto font = fontOf(hwnd, l, "8.Helv");
    l.itemHeight = font ? font->height() + 2 : 14;
  }
  return l.itemHeight;
}

// The bar's width comes off once the bar exists: a list 120 wide has 120 - 2 - 14 = 104 pixels for
// its rows.
LONG innerWidth(const ListBox& l) { return l.cx - 2 * kBorder - (l.scroll ? kScrollWidth : 0); }
// Where the rows end at the bottom: above the horizontal scroll bar if there is one.
LONG rowsBottom(const ListBox& l) { return kBorder + (l.hscroll ? kScrollWidth : 0); }

// The rows that fit, counting a row cut by the bottom edge as shown.
void fitRows(HWND hwnd, ListBox& l) {
  LONG h = rowHeight(hwnd, l);
  // The division rounds down, so a row cut at the bottom is not counted: a height of 100 with rows
  // of 15 and no horizontal bar gives 98 / 15 = 6. The floor of 1 keeps a very low list
  // scrollable.
  l.model.setRows(std::max<LONG>((l.cy - kBorder - rowsBottom(l)) / h, 1));
}

LONG widestItem(ListBox& l) {
  // A negative value asks for a full measurement; an empty list or a missing font then leaves 0,
  // which counts as measured. Deleting, clearing, changing a text or changing the font sets it
  // back to -1.
  if (l.widest < 0) {
    l.widest = 0;
    if (auto font = fontOf(l.self, l, "8.Helv"))
      for (const ListItem& item : l.model.items()) l.widest = std::max<LONG>(l.widest, measure(*font, item.text));
  }
  return l.widest;
}
// The 6 extra pixels leave room around the text, which paint starts 3 pixels in. With a widest
// item of 200 and an inner width of 104 the view can move 200 + 6 - 104 = 102 pixels; it cannot
// move at all when everything fits.
LONG maxX(ListBox& l) { return std::max<LONG>(widestItem(l) + 6 - innerWidth(l), 0); }

void syncScrollBar(ListBox& l) {
  if (l.scroll) {
    WinSendMsg(l.scroll, SBM_SETSCROLLBAR, MPFROMSHORT(l.model.top()), MPFROM2SHORT(0, l.model.maxTop()));
    WinSendMsg(l.scroll, SBM_SETTHUMBSIZE, MPFROM2SHORT(l.model.rows(), l.model.count()), nullptr);
  }
  if (l.hscroll) {
    // The widest item may have gone or the list may have grown wider since the offset was set, so
    // it is pulled back into range before the bar is told.
    l.xOffset = std::clamp<LONG>(l.xOffset, 0, maxX(l));
    WinSendMsg(l.hscroll, SBM_SETSCROLLBAR, MPFROMSHORT(l.xOffset), MPFROM2SHORT(0, maxX(l)));
    WinSendMsg(l.hscroll, SBM_SETTHUMBSIZE, MPFROM2SHORT(innerWidth(l), widestItem(l) + 6), nullptr);
  }
}

void changed(HWND hwnd, ListBox& l) {
  // The bars come first because syncScrollBar may reduce xOffset, and the repaint should draw with
  // the reduced value.
  syncScrollBar(l);
  repaint(hwnd, l);
}

void placeScrollBars(ListBox& l) {
  // The vertical bar stands on top of the horizontal one: in a list 100 high with both, it starts
  // at y 15 and is 100 - 1 - 15 = 84 high. The horizontal bar ends where the vertical one begins,
  // since innerWidth leaves that out.
  if (l.scroll)
    WinSetWindowPos(l.scroll, 0, l.cx - kBorder - kScrollWidth, rowsBottom(l), kScrollWidth,
                    l.cy - kBorder - rowsBottom(l), SWP_MOVE | SWP_SIZE);
  if (l.hscroll)
    WinSetWindowPos(l.hscroll, 0, kBorder, kBorder, innerWidth(l), kScrollWidth, SWP_MOVE | SWP_SIZE);
}

// The bars are created before anything is sized, because innerWidth and rowsBottom look at their
// handles to decide how much space to leave. Their first position and size are provisional;
// placeScrollBars sets the real ones once the list's own height is settled.
void create(HWND hwnd, ListBox& l) {
  learn(hwnd, l);
  l.self = hwnd;
  auto owner = Process::get().window(l.owner);
  l.inCombo = owner && owner->className == "#2";
  l.scroll = WinCreateWindow(hwnd, WC_SCROLLBAR, nullptr, WS_VISIBLE | SBS_VERT, 0, 0, kScrollWidth, kScrollWidth,
                             hwnd, HWND_TOP, kScrollId, nullptr, nullptr);
  if (l.style & LS_HORZSCROLL)
    l.hscroll = WinCreateWindow(hwnd, WC_SCROLLBAR, nullptr, WS_VISIBLE | SBS_HORZ, 0, 0, kScrollWidth, kScrollWidth,
                                hwnd, HWND_TOP, kHorzScrollId, nullptr, nullptr);
  // Without LS_NOADJUSTPOS the list takes a whole number of rows: its
  // bottom edge comes up to the last row that fits.
  if (!(l.style & LS_NOADJUSTPOS)) {
    // For example, a height of 100 with rows of 15 and no horizontal bar has a frame of 2, holds
    // 98 / 15 = 6 rows and shrinks to 6 * 15 + 2 = 92.
    LONG h = rowHeight(hwnd, l), frame = kBorder + rowsBottom(l);
    LONG rows = std::max<LONG>((l.cy - frame) / h, 1);
    LONG cy = rows * h + frame;
    // Coordinates grow upwards, so moving the list up by the height it loses, 8 in that example,
    // leaves its top edge in place. The test on cy keeps a list lower than one row from being
    // enlarged.
    if (cy < l.cy && WinSetWindowPos(hwnd, 0, l.x, l.y + (l.cy - cy), l.cx, cy, SWP_MOVE | SWP_SIZE)) {
      // The position is updated before the height because it needs the old height; placeScrollBars
      // and fitRows then read the new one.
      l.y += l.cy - cy;
      l.cy = cy;
    }
  }
  placeScrollBars(l);
  fitRows(hwnd, l);
  syncScrollBar(l);
}

// Selects an item as a person's choice would: shown, drawn, and told to the owner.
void choose(HWND hwnd, ListBox& l, LONG index) {
  // An index that is no item ends here without a notification. The item already selected is not
  // filtered out, so pressing it again sends LN_SELECT again; key and drag compare with the
  // selection before they call.
  if (!l.model.select(index)) return;
  l.model.show(index);
  changed(hwnd, l);
  notifyOwner(hwnd, l, LN_SELECT, MPFROMHWND(hwnd));
}

// Turns a height above the bottom edge into an item index. With a height of 100, rows of 15 and
// item 10 on top, y 80 lies 18 pixels below the first row's upper edge and gives 10 + 18 / 15 =
// 11. A point above the rows gives the item before the top one. The result need not be an item, so
// callers must check or limit it.
LONG itemAt(HWND hwnd, ListBox& l, LONG y) {
  LONG fromTop = l.cy - kBorder - 1 - y;
  if (fromTop < 0) return l.model.top() - 1;
  return l.model.top() + fromTop / rowHeight(hwnd, l);
}

void paint(HWND hwnd, ListBox& l) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  if (!hps) return;
  fitRows(hwnd, l);
  auto font = fontOf(hwnd, l, "8.Helv");
  VelmarSetFont(hps, fontNameOf(hwnd, l, "8.Helv").c_str());
  RECTL all = rectl(0, 0, l.cx, l.cy);
  WinFillRect(hps, &all, kFieldColor);
  LONG h = rowHeight(hwnd, l), width = innerWidth(l);
  LONG y = l.cy - kBorder;
  // The loop goes on while some space is left above rowsBottom, so a last row that is cut is drawn
  // although fitRows does not count it.
  for (LONG i = l.model.top(); i < l.model.count() && y > rowsBottom(l); ++i, y -= h) {
    RECTL row = rectl(kBorder, y - h, width, h);
    bool selected = i == l.model.selection();
    if (selected) WinFillRect(hps, &row, l.enabled() ? kSelectedBack : kShadow);
    LONG color = !l.enabled() ? (selected ? kLight : kDisabledText) : selected ? kSelectedText : kTextColor;
    std::string_view shown = l.model.at(i)->text;
    // What lies left of the view is skipped, what runs past its right edge cut.
    LONG x = kBorder + 3 - l.xOffset;
    // Whole characters are dropped until the text starts inside the view. With an offset of 10 and
    // characters 6 wide, x goes from -6 to 0 to 6, so two are dropped and the third is drawn at 6.
    // Without a font nothing can be measured and the text is passed on whole.
    while (font && !shown.empty() && x < kBorder + 3) {
      x += measure(*font, shown.substr(0, 1));
      shown.remove_prefix(1);
    }
    while (font && !shown.empty() && x + measure(*font, shown) > kBorder + width - 1) shown.remove_suffix(1);
    RECTL text = rectl(x, y - h, kBorder + width - 1 - x, h);
    // The length is given because a shortened view does not end in a zero byte.
    WinDrawText(hps, static_cast<LONG>(shown.size()), shown.data(), &text, color, 0, DT_LEFT | DT_VCENTER);
    if (selected && l.focused) focusRect(hps, row, kLight);
  }
  // The cursor stands on the top item while nothing is selected.
  if (l.focused && l.model.selection() == LIT_NONE) focusRect(hps, rectl(kBorder, l.cy - kBorder - h, width, h), kTextColor);
  // The border is drawn last, as a cut row can reach over its bottom line.
  sunkenBorder(hps, all);
  WinEndPaint(hps);
}

void press(HWND hwnd, ListBox& l, MPARAM mp1, bool doubleClick) {
  if (!l.enabled()) return;
  // The focus is taken before the index is checked, so a press on the empty part of the list still
  // gives it the keyboard.
  if (!l.inCombo && !l.focused) WinSetFocus(HWND_DESKTOP, hwnd);
  LONG index = itemAt(hwnd, l, static_cast<SHORT>(SHORT2FROMMP(mp1)));
  if (!l.model.valid(index)) return;
  l.held = true;
  // With the mouse captured, moves and the release arrive here even when the pointer leaves the
  // list, which drag and the end of held depend on.
  WinSetCapture(HWND_DESKTOP, hwnd);
  std::uint32_t now = msNow();
  // The time difference is unsigned, so it stays right when the millisecond counter wraps: from
  // 0xFFFFFFF0 to 0x10 is 32 ms.
  doubleClick = doubleClick || (index == l.lastClickItem && now - l.lastClickMs <= kDoubleClickMs);
  // Forgetting the item after a double click keeps a quick third press from counting as a second
  // double click by time.
  l.lastClickItem = doubleClick ? LIT_NONE : index;
  l.lastClickMs = now;
  // The selection is made first, so an owner handling LN_ENTER finds the pressed item selected.
  choose(hwnd, l, index);
  if (doubleClick) notifyOwner(hwnd, l, LN_ENTER, MPFROMHWND(hwnd));
}

// Dragging with the button held moves the selection, scrolling past the edges.
void drag(HWND hwnd, ListBox& l, MPARAM mp1) {
  if (!l.held) return;
  LONG index = std::clamp<LONG>(itemAt(hwnd, l, static_cast<SHORT>(SHORT2FROMMP(mp1))), 0, l.model.count() - 1);
  // Above the first row itemAt gives the item before the top, and choosing it scrolls the list up
  // by one, so continued movement there keeps scrolling. The comparison prevents an LN_SELECT for
  // each small move within one row.
  if (index != l.model.selection()) choose(hwnd, l, index);
}

void scrollSideways(HWND hwnd, ListBox& l, LONG x);

bool key(HWND hwnd, ListBox& l, const Key& k) {
  if (k.up || !l.enabled()) return false;
  // An owner that acts on Enter answers LN_ENTER with TRUE; otherwise the
  // key goes on, and in a dialog presses its default button.
  if (k.vk == VK_ENTER || k.vk == VK_NEWLINE) return notifyOwner(hwnd, l, LN_ENTER, MPFROMHWND(hwnd)) != nullptr;
  // Left and Right scroll here just when there is a horizontal bar, and are used up even at the
  // end of the range.
  if (l.hscroll && !k.alt && (k.vk == VK_LEFT || k.vk == VK_RIGHT)) {
    scrollSideways(hwnd, l, l.xOffset + (k.vk == VK_LEFT ? -kHorzLine : kHorzLine));
    return true;
  }
  if (k.vk && !k.alt) {
    LONG to = l.model.moveTarget(k.vk);
    // A key that moves no selection is left to the default handling, so a dialog can still act on
    // it. A move that ends on the selected item is used up without a notification.
    if (to == LIT_NONE) return false;
    if (to != l.model.selection()) choose(hwnd, l, to);
    return true;
  }
  // The unsigned cast lets characters above 127 select by first letter too. A letter that no item
  // starts with is still used up.
  if (k.ch && !k.ctrl && !k.alt && static_cast<unsigned char>(k.ch) > ' ') {
    LONG to = l.model.nextStartingWith(k.ch, l.model.selection());
    if (to != LIT_NONE && to != l.model.selection()) choose(hwnd, l, to);
    return true;
  }
  return false;
}

void scrollTo(HWND hwnd, ListBox& l, LONG top) {
  LONG old = l.model.top();
  l.model.setTop(std::clamp<LONG>(top, 0, l.model.maxTop()));
  // LN_SCROLL goes out just when the top really moved, so asking for more at either end stays
  // silent.
  if (l.model.top() == old) return;
  changed(hwnd, l);
  notifyOwner(hwnd, l, LN_SCROLL, MPFROMHWND(hwnd));
}

void scrollSideways(HWND hwnd, ListBox& l, LONG x) {
  x = std::clamp<LONG>(x, 0, maxX(l));
  if (x == l.xOffset) return;
  l.xOffset = x;
  changed(hwnd, l);
  notifyOwner(hwnd, l, LN_SCROLL, MPFROMHWND(hwnd));
}

void scrolledSideways(HWND hwnd, ListBox& l, MPARAM mp2) {
  // A page leaves one step of 8 pixels in common with the last view: an inner width of 104 moves
  // by 96.
  LONG x = l.xOffset, page = std::max<LONG>(innerWidth(l) - kHorzLine, kHorzLine);
  switch (SHORT2FROMMP(mp2)) {
    case SB_LINELEFT: scrollSideways(hwnd, l, x - kHorzLine); break;
    case SB_LINERIGHT: scrollSideways(hwnd, l, x + kHorzLine); break;
    case SB_PAGELEFT: scrollSideways(hwnd, l, x - page); break;
    case SB_PAGERIGHT: scrollSideways(hwnd, l, x + page); break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION: scrollSideways(hwnd, l, static_cast<SHORT>(SHORT1FROMMP(mp2))); break;
    default: break;
  }
}

void scrolled(HWND hwnd, ListBox& l, MPARAM mp2) {
  // One row of the old page stays in view, and the minimum of 1 lets a list with a single row
  // still page.
  LONG top = l.model.top(), page = std::max<LONG>(l.model.rows() - 1, 1);
  switch (SHORT2FROMMP(mp2)) {
    case SB_LINEUP: scrollTo(hwnd, l, top - 1); break;
    case SB_LINEDOWN: scrollTo(hwnd, l, top + 1); break;
    case SB_PAGEUP: scrollTo(hwnd, l, top - page); break;
    case SB_PAGEDOWN: scrollTo(hwnd, l, top + page); break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION: scrollTo(hwnd, l, static_cast<SHORT>(SHORT1FROMMP(mp2))); break;
    default: break;
  }
}

// The cast keeps the sign: a low word of 0xFFFF becomes -1, not 65535, so the negative special
// values reach the model intact.
LONG index1(MPARAM mp) { return static_cast<SHORT>(SHORT1FROMMP(mp)); }
MRESULT result(LONG v) { return MRFROMLONG(static_cast<ULONG>(v)); }
std::string textOf(MPARAM mp) { return mp ? std::string(static_cast<const char*>(PVOIDFROMMP(mp))) : std::string(); }

MRESULT listMessage(HWND hwnd, ListBox& l, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case LM_QUERYITEMCOUNT: return result(l.model.count());
    case LM_INSERTITEM: {
      LONG at = l.model.insert(index1(mp1), textOf(mp2));
      if (at < 0) return result(at);
      // A new item can only raise the maximum, so measuring it alone is enough. While widest is -1
      // it is skipped, as the full measurement will include it.
      if (l.hscroll && l.widest >= 0)
        if (auto font = fontOf(hwnd, l, "8.Helv")) l.widest = std::max<LONG>(l.widest, measure(*font, l.model.at(at)->text));
      changed(hwnd, l);
      return result(at);
    }
    case LM_DELETEITEM: {
      LONG left = l.model.erase(index1(mp1));
      // The model answers with the number of items left, so 0 is a success: the last item has
      // gone.
      if (left >= 0) {
        l.widest = -1;
        changed(hwnd, l);
      }
      return result(left);
    }
    case LM_DELETEALL:
      l.model.clear();
      l.widest = -1;
      l.xOffset = 0;
      changed(hwnd, l);
      return result(TRUE);
    case LM_SELECTITEM: {
      LONG index = index1(mp1);
      // This branch deselects and sends no LN_SELECT. LIT_NONE clears whatever is selected; an
      // index with mp2 zero clears the selection just if it is that item, so with item 3 selected,
      // deselecting 5 leaves 3 and still answers TRUE.
      if (index == LIT_NONE || !mp2) {
        if (index != LIT_NONE && !l.model.valid(index)) return result(FALSE);
        if (index == LIT_NONE || index == l.model.selection()) l.model.select(LIT_NONE);
        changed(hwnd, l);
        return result(TRUE);
      }
      if (!l.model.valid(index)) return result(FALSE);
      choose(hwnd, l, index);
      return result(TRUE);
    }
    case LM_QUERYSELECTION: {
      LONG start = index1(mp1);
      LONG sel = l.model.selection();
      // The start index lets a caller loop over selections: with item 4 selected, LIT_FIRST gives
      // 4, and asking again from 4 gives LIT_NONE.
      return result(sel != LIT_NONE && (start == LIT_FIRST || sel > start) ? sel : LIT_NONE);
    }
    case LM_SETITEMTEXT:
      if (!l.model.setText(index1(mp1), textOf(mp2))) return result(FALSE);
      l.widest = -1;
      changed(hwnd, l);
      return result(TRUE);
    case LM_QUERYITEMTEXTLENGTH: {
      const ListItem* item = l.model.at(index1(mp1));
      return result(item ? static_cast<LONG>(item->text.size()) : LIT_ERROR);
    }
    case LM_QUERYITEMTEXT: {
      LONG max = SHORT2FROMMP(mp1);
      char* out = static_cast<char*>(PVOIDFROMMP(mp2));
      if (!out || max <= 0) return result(0);
      const ListItem* item = l.model.at(index1(mp1));
      // One byte is kept for the closing zero, so a buffer of 10 takes at most 9 characters. An
      // index that is no item gives an empty string.
      std::size_t n = item ? std::min<std::size_t>(item->text.size(), static_cast<std::size_t>(max - 1)) : 0;
      if (n) std::memcpy(out, item->text.data(), n);
      out[n] = 0;
      return result(static_cast<LONG>(n));
    }
    case LM_SETITEMHANDLE: return result(l.model.setHandle(index1(mp1), LONGFROMMP(mp2)) ? TRUE : FALSE);
    case LM_QUERYITEMHANDLE: {
      const ListItem* item = l.model.at(index1(mp1));
      return result(item ? static_cast<LONG>(item->handle) : 0);
    }
    case LM_SEARCHSTRING:
      return result(l.model.search(SHORT1FROMMP(mp1), static_cast<SHORT>(SHORT2FROMMP(mp1)), textOf(mp2)));
    case LM_SETTOPINDEX: {
      LONG index = index1(mp1);
      if (!l.model.valid(index)) return result(FALSE);
      scrollTo(hwnd, l, index);
      return result(TRUE);
    }
    case LM_QUERYTOPINDEX: return result(l.model.count() ? l.model.top() : LIT_NONE);
    case LM_SETITEMHEIGHT:
      // A height of 0 is refused because the field uses 0 for "not measured".
      if (LONGFROMMP(mp1) == 0) return result(FALSE);
      l.itemHeight = static_cast<LONG>(LONGFROMMP(mp1));
      fitRows(hwnd, l);
      changed(hwnd, l);
      return result(TRUE);
    default: return nullptr;
  }
}

void describe(ListBox& l, ControlState& st) {
  st.items.clear();
  for (const ListItem& item : l.model.items()) st.items.push_back(item.text);
  st.selection = l.model.selection();
  st.topItem = l.model.top();
  st.scrollPos = l.model.top();
  st.scrollMin = 0;
  st.scrollMax = l.model.maxTop();
}

}  // namespace

MRESULT EXPENTRY ListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto l = instanceOf<ListBox>(hwnd);
  if (!l) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  track(hwnd, *l, msg, mp1, mp2);
  if (msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL) return listMessage(hwnd, *l, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      create(hwnd, *l);
      return nullptr;
    case WM_SIZE:
      placeScrollBars(*l);
      fitRows(hwnd, *l);
      syncScrollBar(*l);
      return nullptr;
    case WM_PAINT:
      paint(hwnd, *l);
      return nullptr;
    case WM_SETFOCUS:
      if (!l->inCombo) notifyOwner(hwnd, *l, SHORT1FROMMP(mp2) ? LN_SETFOCUS : LN_KILLFOCUS, MPFROMHWND(hwnd));
      // The dialog hears of it too: the default button moves back to its own.
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      press(hwnd, *l, mp1, msg == WM_BUTTON1DBLCLK);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      drag(hwnd, *l, mp1);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      if (l->held) WinSetCapture(HWND_DESKTOP, 0);
      l->held = false;
      return MRFROMLONG(TRUE);
    case WM_ENABLE:
      // The bars are windows of their own and have to be enabled or disabled along with the list.
      for (HWND bar : {l->scroll, l->hscroll})
        if (bar) WinEnableWindow(bar, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_PRESPARAMCHANGED:
      // Both cached measurements depend on the font, so they are dropped before the rows are
      // counted again.
      l->itemHeight = 0;
      l->widest = -1;
      fitRows(hwnd, *l);
      syncScrollBar(*l);
      return nullptr;
    case WM_VSCROLL:
      scrolled(hwnd, *l, mp2);
      return nullptr;
    case WM_HSCROLL:
      scrolledSideways(hwnd, *l, mp2);
      return nullptr;
    case WM_CHAR:
      if (key(hwnd, *l, keyOf(mp1, mp2))) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_QUERYDLGCODE:
      return MRFROMLONG(0);
    case kDescribeControl:
      describe(*l, *stateOf(mp1));
      return MRFROMLONG(TRUE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace velmar::client::controls
