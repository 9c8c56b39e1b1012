// Message boxes: a dialog laid out by the box itself from the standard
// controls (a text static, an icon static, push buttons with the MBID_*
// ids), run modally like any dialog, so that a click lands on a real button
// window and the dialog keyboard answers it. And alarms, which the desktop
// records.
#include <algorithm>
#include <string>
#include <vector>

#include "client/connection/DesktopView.h"
#include "client/controls/Controls.h"
#include "client/windows/Dialog.h"
#include "client/windows/FrameControls.h"
#include "client/windows/Process.h"
#include "client/windows/Windows.h"
#include "draw/Font.h"
#include "draw/FrameMetrics.h"
#include "velmar/dos.h"
#include "velmar/gpi.h"

using namespace velmar::protocol;

namespace velmar::client::ui {

namespace {

constexpr ULONG kTextId = 100;
constexpr ULONG kIconId = 101;
constexpr LONG kMargin = 12;
constexpr LONG kButtonCy = 26;
constexpr LONG kIconSize = 32;
constexpr LONG kMaxTextCx = 380;
constexpr const char* kBoxFont = "8.Helv";

struct Button {
  USHORT id;
  const char* text;
};

std::vector<Button> buttonsFor(ULONG style) {
  switch (style & 0x000F) {
    case MB_OK: return {{MBID_OK, "OK"}};
    case MB_OKCANCEL: return {{MBID_OK, "OK"}, {MBID_CANCEL, "Cancel"}};
    case MB_RETRYCANCEL: return {{MBID_RETRY, "~Retry"}, {MBID_CANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{MBID_ABORT, "~Abort"}, {MBID_RETRY, "~Retry"}, {MBID_IGNORE, "~Ignore"}};
    case MB_YESNO: return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}};
    case MB_YESNOCANCEL: return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}, {MBID_CANCEL, "Cancel"}};
    case MB_CANCEL: return {{MBID_CANCEL, "Cancel"}};
    case MB_ENTER: return {{MBID_ENTER, "~Enter"}};
    case MB_ENTERCANCEL: return {{MBID_ENTER, "~Enter"}, {MBID_CANCEL, "Cancel"}};
    default: return {};
  }
}

LONG iconOf(ULONG style) {
  switch (style & 0x00F0) {
    case MB_ICONHAND: return SPTR_ICONERROR;
    case MB_ICONEXCLAMATION: return SPTR_ICONWARNING;
    case MB_ICONQUESTION: return SPTR_ICONQUESTION;
    case MB_ICONASTERISK: return SPTR_ICONINFORMATION;
    default: return 0;
  }
}

// What the box keeps with its frame, beside the dialog state.
struct Box {
  HWND owner = 0;
  ULONG idWindow = 0;
  ULONG style = 0;
  std::string text;
  std::vector<USHORT> buttons;  // in their order on the box
};

// The box's data hangs off its dialog state, which lives with the frame.
std::shared_ptr<Box> boxOf(HWND frame) {
  auto st = dialogOf(frame);
  return st ? std::static_pointer_cast<Box>(st->extra) : nullptr;
}

bool hasButton(const Box& box, USHORT id) { return std::find(box.buttons.begin(), box.buttons.end(), id) != box.buttons.end(); }

// Closing or Esc is cancelling, where the box can be cancelled; a box with
// one answer gives that one.
std::optional<USHORT> cancelAnswer(const Box& box) {
  if (hasButton(box, MBID_CANCEL)) return MBID_CANCEL;
  std::vector<USHORT> answers;
  for (USHORT id : box.buttons)
    if (id != MBID_HELP) answers.push_back(id);
  if (answers.size() == 1) return answers.front();
  return std::nullopt;
}

MRESULT EXPENTRY MsgBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto box = boxOf(hwnd);
  if (!box) return WinDefDlgProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_COMMAND: {
      USHORT id = SHORT1FROMMP(mp1);
      if (id == DID_CANCEL && !hasButton(*box, MBID_CANCEL)) {
        if (auto answer = cancelAnswer(*box)) WinDismissDlg(hwnd, *answer);
        return nullptr;
      }
      if (hasButton(*box, id) && id != MBID_HELP) WinDismissDlg(hwnd, id);
      return nullptr;
    }
    case WM_HELP:
      // Help leaves the box open and asks its owner for help on the box's id.
      if (box->owner) WinSendMsg(box->owner, WM_HELP, MPFROMSHORT(box->idWindow), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
      return nullptr;
    case controls::kDescribeControl: {
      MRESULT r = WinDefDlgProc(hwnd, msg, mp1, mp2);
      auto* state = static_cast<controls::ControlState*>(PVOIDFROMMP(mp1));
      if (!state) return r;
      state->kind = "messagebox";
      state->id = box->idWindow;
      state->style = box->style;
      state->owner = box->owner;
      state->items.clear();
      state->items.push_back(box->text);
      return r;
    }
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

struct Layout {
  LONG cx = 0, cy = 0;
  RECTL text{}, icon{};
  std::vector<RECTL> buttons;
};

// The box's size from its text (broken into lines no wider than
// kMaxTextCx), its icon and its buttons, each as wide as its label needs.
Layout layOut(const std::string& text, const std::vector<Button>& buttons, bool icon, ULONG fcf) {
  Layout l;
  auto font = draw::Font::get(draw::parseFont(kBoxFont).value_or(draw::kDefaultFont));
  LONG lineCy = font ? font->height() : 14;
  LONG longest = 0, lines = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    LONG cx = font ? font->measure(std::string_view(text).substr(at, end - at)) : 7 * static_cast<LONG>(end - at);
    longest = std::max(longest, std::min(cx, kMaxTextCx));
    lines += std::max<LONG>(1, (cx + kMaxTextCx - 1) / kMaxTextCx);
    at = end + 1;
  }
  // Breaking at blanks costs a little; a line more for safety.
  if (longest >= kMaxTextCx) ++lines;
  LONG textCx = std::max<LONG>(longest + 4, 120);
  LONG textCy = lines * lineCy;
  std::vector<LONG> widths;
  LONG rowCx = 0;
  for (const Button& b : buttons) {
    LONG w = std::max<LONG>(72, (font ? font->measure(b.text) : 40) + 24);
    widths.push_back(w);
    rowCx += w;
  }
  rowCx += kMargin * static_cast<LONG>(buttons.size() - 1);
  LONG iconCx = icon ? kIconSize + kMargin : 0;
  LONG border = draw::frame::borderWidth(fcf, WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER));
  LONG title = (fcf & FCF_TITLEBAR) ? draw::frame::kTitleBarHeight : 0;
  l.cx = std::max(iconCx + textCx, rowCx) + 2 * kMargin + 2 * border;
  LONG bodyCy = std::max(textCy, icon ? kIconSize : 0);
  l.cy = bodyCy + kButtonCy + 3 * kMargin + 2 * border + title;
  LONG bodyTop = l.cy - border - title - kMargin;
  if (icon) l.icon = {border + kMargin, bodyTop - kIconSize, border + kMargin + kIconSize, bodyTop};
  l.text = {border + kMargin + iconCx, bodyTop - bodyCy, l.cx - border - kMargin, bodyTop};
  LONG x = (l.cx - rowCx) / 2;
  for (LONG w : widths) {
    l.buttons.push_back({x, border + kMargin, x + w, border + kMargin + kButtonCy});
    x += w + kMargin;
  }
  return l;
}

}  // namespace

}  // namespace velmar::client::ui

using namespace velmar::client;
using namespace velmar::client::ui;

extern "C" {

// Runs modally as a dialog: the thread's other messages keep being
// dispatched and the owner is disabled until a button is pressed. The box
// sounds no alarm of its own; its caller sounds the one it wants.
ULONG APIENTRY WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
  if (!currentQueue()) return MBID_ERROR;
  auto buttons = buttonsFor(flStyle);
  if (buttons.empty()) return MBID_ERROR;
  if (flStyle & MB_HELP) buttons.push_back({MBID_HELP, "Help"});
  std::string text = pszText ? pszText : "";
  std::string caption = pszCaption ? pszCaption : "Error";
  if (hwndOwner && !WinIsWindow(0, hwndOwner)) hwndOwner = 0;
  LONG icon = iconOf(flStyle);
  bool sysmenu = (flStyle & MB_MOVEABLE) != 0;
  ULONG fcf = FCF_TITLEBAR | FCF_DLGBORDER | (sysmenu ? FCF_SYSMENU : 0);
  Layout l = layOut(text, buttons, icon != 0, fcf);
  LONG x = std::max<LONG>((WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - l.cx) / 2, 0);
  LONG y = std::max<LONG>((WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - l.cy) / 2, 0);
  // The icon, the text and the buttons in the request that makes the box.
  std::vector<NewWindow> list;
  auto add = [&](PCSZ cls, const char* label, ULONG style, const RECTL& r, ULONG id) {
    NewWindow n;
    n.cls = cls;
    n.text = label;
    n.style = style | WS_VISIBLE;
    n.x = r.xLeft;
    n.y = r.yBottom;
    n.cx = r.xRight - r.xLeft;
    n.cy = r.yTop - r.yBottom;
    n.id = id;
    list.push_back(n);
  };
  if (icon) add(WC_STATIC, "", SS_ICON, l.icon, kIconId);
  add(WC_STATIC, text.c_str(), SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK, l.text, kTextId);
  std::size_t defaultIndex = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex >= buttons.size()) defaultIndex = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    ULONG style = BS_PUSHBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (i == defaultIndex ? BS_DEFAULT : 0) |
                  (buttons[i].id == MBID_HELP ? BS_HELP : 0);
    add(WC_BUTTON, buttons[i].text, style, l.buttons[i], buttons[i].id);
  }
  std::vector<HWND> made;
  HWND box = createDialogFrame(HWND_DESKTOP, hwndOwner, MsgBoxProc, 0, idWindow, idWindow, caption.c_str(), WS_VISIBLE,
                               fcf, x, y, l.cx, l.cy, kBoxFont, list, &made);
  if (!box) return MBID_ERROR;
  if (std::find(made.begin(), made.end(), HWND{0}) != made.end()) {
    WinDestroyWindow(box);
    return MBID_ERROR;
  }
  auto data = std::make_shared<Box>();
  data->owner = hwndOwner;
  data->idWindow = idWindow;
  data->style = flStyle;
  data->text = text;
  for (const Button& b : buttons) data->buttons.push_back(b.id);
  dialogOf(box)->extra = data;

  if (icon) WinSendDlgItemMsg(box, kIconId, SM_SETHANDLE, MPFROMLONG(WinQuerySysPointer(HWND_DESKTOP, icon, FALSE)), nullptr);
  startDialog(box, nullptr);
  // The focus starts on the default button.
  if (HWND def = WinWindowFromID(box, buttons[defaultIndex].id)) WinSetFocus(HWND_DESKTOP, def);
  ULONG result = WinProcessDlg(box);
  WinDestroyWindow(box);
  return result == DID_ERROR ? MBID_ERROR : result;
}

BOOL APIENTRY WinAlarm(HWND, ULONG rgfType) {
  if (rgfType > WA_ERROR) return FALSE;
  DesktopView* view = DesktopView::get();
  // The desktop refuses only a type checked here already; the sound
  // changes nothing the shared picture shows.
  return view && view->request(Alarm{rgfType}, DesktopView::Outcome::taken, DesktopView::Shown::notInPicture) == NO_ERROR;
}

}  // extern "C"
