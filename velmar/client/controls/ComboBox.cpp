// The combo box (WC_COMBOBOX): an entry field (CBS_SIMPLE, CBS_DROPDOWN)
// or a shown selection (CBS_DROPDOWNLIST) above a list box, both children
// of the combo box. Closed, the combo box is one row high so that it
// covers nothing of the dialog below it; dropped, it takes the height it
// was made with and comes to the top of its siblings, so the list lies
// over the other controls. The list's messages sent to the combo box reach
// the list, the entry field's reach the entry field.
#include <cstring>

#include "client/connection/Connection.h"
#include "client/controls/ControlBase.h"
#include "client/windows/Classes.h"

namespace velmar::client::controls {

namespace {

constexpr const char* kFont = "8.Helv";

struct ComboBox : ControlBase {
  HWND entry = 0;  // none for CBS_DROPDOWNLIST
  HWND list = 0;
  LONG fullCy = 0;  // the height it was made with: the row and the list below it
  LONG top = 0;     // its top edge in the parent, which stays where it is
  LONG row = 0;     // the height of the entry row
  bool dropped = false;
  bool keying = false;    // a key is moving the list's selection
  std::string shown;      // CBS_DROPDOWNLIST: the text of the selection
};

bool simple(const ComboBox& c) { return c.style & CBS_SIMPLE; }
bool dropList(const ComboBox& c) { return c.style & CBS_DROPDOWNLIST; }
LONG buttonWidth(const ComboBox& c) { return simple(c) ? 0 : c.row; }

void place(HWND hwnd, ComboBox& c) {
  bool open = simple(c) || c.dropped;
  LONG cy = open ? c.fullCy : c.row;
  c.cy = cy;
  WinSetWindowPos(hwnd, open && !simple(c) ? HWND_TOP : 0, c.x, c.top - cy, c.cx, cy,
                  SWP_MOVE | SWP_SIZE | (open && !simple(c) ? SWP_ZORDER : 0));
  if (c.entry) WinSetWindowPos(c.entry, 0, 0, cy - c.row, c.cx - buttonWidth(c), c.row, SWP_MOVE | SWP_SIZE);
  if (open) {
    WinSetWindowPos(c.list, HWND_TOP, 0, 0, c.cx, std::max<LONG>(cy - c.row, 1),
                    SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
  } else {
    WinShowWindow(c.list, FALSE);
  }
  repaint(hwnd, c);
}

void showList(HWND hwnd, ComboBox& c, bool show) {
  if (simple(c) || c.dropped == show) return;
  c.dropped = show;
  place(hwnd, c);
  if (!show) return;
  LONG sel = LONGFROMMR(WinSendMsg(c.list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
  if (static_cast<SHORT>(sel) >= 0) WinSendMsg(c.list, LM_SETTOPINDEX, MPFROMSHORT(sel), nullptr);
  notifyOwner(hwnd, c, CBN_SHOWLIST, MPFROMHWND(hwnd));
}

void publish(HWND hwnd, const std::string& text) {
  if (Connection* conn = desktop()) conn->call(protocol::SetWindowText{hwnd, text});
}

std::string entryText(const ComboBox& c) {
  if (!c.entry) return c.shown;
  LONG n = WinQueryWindowTextLength(c.entry);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  WinQueryWindowText(c.entry, n + 1, text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

void create(HWND hwnd, ComboBox& c) {
  learn(hwnd, c);
  c.fullCy = c.cy;
  c.top = c.y + c.cy;
  auto font = fontOf(hwnd, c, kFont);
  // As high as an entry field of its font, so that it stays within the space
  // a dialog leaves it above the next control.
  c.row = std::min<LONG>(font ? font->height() + 4 : 18, c.fullCy);
  if (!dropList(c))
    c.entry = WinCreateWindow(hwnd, WC_ENTRYFIELD, c.text.c_str(), WS_VISIBLE | ES_MARGIN | ES_AUTOSCROLL, 0,
                              c.fullCy - c.row, c.cx - buttonWidth(c), c.row, hwnd, HWND_TOP, CBID_EDIT, nullptr,
                              nullptr);
  else
    c.shown = c.text;
  // The list fills the dropped part to its bottom, whole rows or not.
  c.list = WinCreateWindow(hwnd, WC_LISTBOX, nullptr, LS_NOADJUSTPOS, 0, 0, c.cx, std::max<LONG>(c.fullCy - c.row, 1), hwnd,
                           HWND_TOP, CBID_LIST, nullptr, nullptr);
  place(hwnd, c);
}

void paint(HWND hwnd, ComboBox& c) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  if (!hps) return;
  VelmarSetFont(hps, fontNameOf(hwnd, c, kFont).c_str());
  RECTL rowRect = paint::rectl(0, c.cy - c.row, c.cx, c.row);
  WinFillRect(hps, &rowRect, theme::kDialog);
  if (dropList(c)) {
    RECTL field = paint::rectl(0, c.cy - c.row, c.cx - buttonWidth(c), c.row);
    WinFillRect(hps, &field, c.enabled() ? theme::kField : theme::kDialog);
    paint::sunkenBorder(hps, field);
    RECTL textRect = paint::rectl(3, c.cy - c.row + 2, c.cx - buttonWidth(c) - 6, c.row - 4);
    bool mark = c.focused && c.enabled();
    if (mark) WinFillRect(hps, &textRect, theme::kSelectedBack);
    LONG color = !c.enabled() ? theme::kDisabledText : mark ? theme::kSelectedText : theme::kText;
    RECTL inner = paint::rectl(5, c.cy - c.row + 2, c.cx - buttonWidth(c) - 10, c.row - 4);
    WinDrawText(hps, -1, c.shown.c_str(), &inner, color, 0, DT_LEFT | DT_VCENTER);
    if (mark) paint::focusFrame(hps, textRect, true);
  }
  if (!simple(c)) {
    RECTL button = paint::rectl(c.cx - buttonWidth(c), c.cy - c.row, buttonWidth(c), c.row);
    paint::buttonBox(hps, button);
    paint::arrow(hps, button, paint::Arrow::Down, c.enabled() ? theme::kText : theme::kDisabledText);
  }
  WinEndPaint(hps);
}

// The list's selection became the combo box's text.
void listSelected(HWND hwnd, ComboBox& c) {
  LONG sel = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(c.list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr)));
  if (sel >= 0) {
    LONG n = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(c.list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(sel), nullptr)));
    std::string text(static_cast<std::size_t>(std::max<LONG>(n, 0)) + 1, '\0');
    WinSendMsg(c.list, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, n + 1), text.data());
    text.resize(std::strlen(text.c_str()));
    if (c.entry) {
      // The entry field tells of its change, which goes on as CBN_EFCHANGE.
      WinSetWindowText(c.entry, text.c_str());
      WinSendMsg(c.entry, EM_SETSEL, MPFROM2SHORT(0, text.size()), nullptr);
    } else if (text != c.shown) {
      c.shown = text;
      publish(hwnd, c.shown);
      repaint(hwnd, c);
      notifyOwner(hwnd, c, CBN_EFCHANGE, MPFROMHWND(hwnd));
    }
  }
  notifyOwner(hwnd, c, CBN_LBSELECT, MPFROMHWND(hwnd));
  // A choice made with the mouse closes the list.
  if (c.dropped && !c.keying) showList(hwnd, c, false);
}

void fromChild(HWND hwnd, ComboBox& c, MPARAM mp1) {
  USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
  if (id == CBID_EDIT) {
    if (code == EN_CHANGE) {
      publish(hwnd, entryText(c));
      notifyOwner(hwnd, c, CBN_EFCHANGE, MPFROMHWND(hwnd));
    } else if (code == EN_KILLFOCUS) {
      if (WinQueryFocus(HWND_DESKTOP) != hwnd) showList(hwnd, c, false);
    } else if (code == EN_SCROLL) {
      notifyOwner(hwnd, c, CBN_EFSCROLL, MPFROMHWND(hwnd));
    }
    return;
  }
  if (id != CBID_LIST) return;
  switch (code) {
    case LN_SELECT: listSelected(hwnd, c); break;
    case LN_ENTER:
      showList(hwnd, c, false);
      notifyOwner(hwnd, c, CBN_ENTER, MPFROMHWND(hwnd));
      break;
    case LN_SCROLL: notifyOwner(hwnd, c, CBN_LBSCROLL, MPFROMHWND(hwnd)); break;
    default: break;
  }
}

MRESULT toList(ComboBox& c, ULONG msg, MPARAM mp1, MPARAM mp2) {
  c.keying = true;
  MRESULT r = WinSendMsg(c.list, msg, mp1, mp2);
  c.keying = false;
  return r;
}

bool key(HWND hwnd, ComboBox& c, MPARAM mp1, MPARAM mp2) {
  Key k = keyOf(mp1, mp2);
  if (k.up || !c.enabled()) return false;
  if (k.vk == VK_F4 || (k.alt && k.vk == VK_DOWN)) {
    showList(hwnd, c, !c.dropped);
    return true;
  }
  if (k.alt) return false;
  switch (k.vk) {
    case VK_UP:
    case VK_DOWN:
    case VK_PAGEUP:
    case VK_PAGEDOWN:
      toList(c, WM_CHAR, mp1, mp2);
      return true;
    case VK_HOME:
    case VK_END:
      // The entry field keeps Home and End, but not with Ctrl.
      if (!dropList(c) && !k.ctrl) return false;
      toList(c, WM_CHAR, mp1, mp2);
      return true;
    case VK_ENTER:
    case VK_NEWLINE:
    case VK_ESC:
      if (!c.dropped) return false;
      showList(hwnd, c, false);
      if (k.vk != VK_ESC) notifyOwner(hwnd, c, CBN_ENTER, MPFROMHWND(hwnd));
      return true;
    default: break;
  }
  // A drop-down list is chosen from by first letters.
  if (dropList(c) && k.ch && !k.ctrl && static_cast<unsigned char>(k.ch) > ' ') {
    toList(c, WM_CHAR, mp1, mp2);
    return true;
  }
  return false;
}

void press(HWND hwnd, ComboBox& c, MPARAM mp1) {
  if (!c.enabled()) return;
  LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1));
  WinSetFocus(HWND_DESKTOP, c.entry ? c.entry : hwnd);
  // The button, or anywhere on a drop-down list's row, opens and closes the list.
  if (!simple(c) && (dropList(c) || x >= c.cx - buttonWidth(c))) showList(hwnd, c, !c.dropped);
}

MRESULT windowParams(HWND hwnd, ComboBox& c, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (c.entry) return WinSendMsg(c.entry, msg, mp1, mp2);
  auto* wp = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
  if (!wp) return nullptr;
  if (msg == WM_SETWINDOWPARAMS) {
    if (!(wp->fsStatus & WPM_TEXT)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    c.shown = wp->pszText ? std::string(wp->pszText, strnlen(wp->pszText, wp->cchText)) : "";
    publish(hwnd, c.shown);
    repaint(hwnd, c);
    return MRFROMLONG(TRUE);
  }
  if ((wp->fsStatus & WPM_TEXT) && wp->pszText && wp->cchText > 0) {
    std::size_t n = std::min<std::size_t>(c.shown.size(), wp->cchText - 1);
    std::memcpy(wp->pszText, c.shown.data(), n);
    wp->pszText[n] = 0;
  }
  if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = static_cast<ULONG>(c.shown.size());
  return MRFROMLONG(TRUE);
}

void describe(ComboBox& c, ControlState& st) {
  ControlState list;
  WinSendMsg(c.list, kDescribeControl, &list, nullptr);
  st.items = std::move(list.items);
  st.selection = list.selection;
  st.topItem = list.topItem;
  st.listShowing = c.dropped || simple(c);
  st.text = entryText(c);
  // The combo box has the focus while its entry field has it.
  if (c.entry && !st.focus) st.focus = WinQueryFocus(HWND_DESKTOP) == c.entry;
  if (c.entry) {
    ControlState entry;
    WinSendMsg(c.entry, kDescribeControl, &entry, nullptr);
    st.textLimit = entry.textLimit;
    st.firstChar = entry.firstChar;
    st.selStart = entry.selStart;
    st.selEnd = entry.selEnd;
  }
}

}  // namespace

MRESULT EXPENTRY ComboBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto c = instanceOf<ComboBox>(hwnd);
  if (!c) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // Its own moves and sizes are the combo box's doing; the size it keeps is its own.
  if (msg != WM_SIZE) track(hwnd, *c, msg, mp1, mp2);
  if (msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL) return c->list ? WinSendMsg(c->list, msg, mp1, mp2) : nullptr;
  if (msg >= EM_QUERYCHANGED && msg <= EM_SETREADONLY) return c->entry ? WinSendMsg(c->entry, msg, mp1, mp2) : nullptr;
  switch (msg) {
    case WM_CREATE:
      create(hwnd, *c);
      return nullptr;
    case WM_PAINT:
      paint(hwnd, *c);
      return nullptr;
    case WM_SETFOCUS:
      if (SHORT1FROMMP(mp2) && c->entry) WinSetFocus(HWND_DESKTOP, c->entry);
      if (!SHORT1FROMMP(mp2) && !c->entry) showList(hwnd, *c, false);
      // The dialog hears of it too: the default button moves back to its own.
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CONTROL:
      fromChild(hwnd, *c, mp1);
      return nullptr;
    case CBM_SHOWLIST:
      showList(hwnd, *c, SHORT1FROMMP(mp1) != 0);
      return MRFROMLONG(TRUE);
    case CBM_ISLISTSHOWING:
      return MRFROMLONG(c->dropped || simple(*c) ? TRUE : FALSE);
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS:
      return windowParams(hwnd, *c, msg, mp1, mp2);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      press(hwnd, *c, mp1);
      return MRFROMLONG(TRUE);
    case WM_CHAR:
      if (key(hwnd, *c, mp1, mp2)) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_ENABLE:
      if (c->entry) WinEnableWindow(c->entry, SHORT1FROMMP(mp1));
      if (!SHORT1FROMMP(mp1)) showList(hwnd, *c, false);
      return nullptr;
    case WM_QUERYDLGCODE:
      return MRFROMLONG(DLGC_ENTRYFIELD);
    case kDescribeControl:
      describe(*c, *stateOf(mp1));
      return MRFROMLONG(TRUE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace velmar::client::controls
