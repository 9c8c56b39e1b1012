// Message boxes: a real top-level frame titled with the caption, its text and
// its buttons as child windows (ids MBID_*), run modally with a message loop
// of its own; and alarms, which the desktop records.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/Internal.h"
#include "client/Ui.h"
#include "velmar/dos.h"

using namespace velmar::protocol;

namespace velmar::client::ui {

namespace {

constexpr ULONG kTextId = 100;
constexpr LONG kButtonCx = 80;
constexpr LONG kButtonCy = 24;
constexpr LONG kMargin = 12;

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

// The alarm a box's icon implies; none without an icon.
std::optional<ULONG> alarmFor(ULONG style) {
  switch (style & 0x00F0) {
    case MB_ICONHAND: return WA_ERROR;
    case MB_ICONEXCLAMATION: return WA_WARNING;
    case MB_ICONQUESTION:
    case MB_ICONASTERISK: return WA_NOTE;
    default: return std::nullopt;
  }
}

struct Box {
  HWND owner = 0;
  ULONG idWindow = 0;
  std::vector<HWND> buttons;  // in their order on the box
  PFNWP frameProc = nullptr;
  bool done = false;
  ULONG result = MBID_ERROR;
};

std::recursive_mutex gMutex;
std::map<HWND, Box> gBoxes;

Box* boxOf(HWND frame) {
  auto it = gBoxes.find(frame);
  return it == gBoxes.end() ? nullptr : &it->second;
}

ULONG buttonId(HWND button) {
  auto w = Process::get().window(button);
  return w ? w->id : 0;
}

bool hasButton(const Box& box, ULONG id) {
  return std::any_of(box.buttons.begin(), box.buttons.end(), [id](HWND b) { return buttonId(b) == id; });
}

// A button was pressed: any button but Help ends the box with its id. True
// when Help was pressed, which the caller answers once it holds no lock.
bool press(HWND frame, ULONG id) {
  Box* box = boxOf(frame);
  if (!box || box->done || !hasButton(*box, id)) return false;
  if (id == MBID_HELP) return true;
  box->done = true;
  box->result = id;
  return false;
}

// Help leaves the box open and asks its owner for help on the box's id.
void askForHelp(HWND owner, ULONG idWindow) {
  if (owner) WinSendMsg(owner, WM_HELP, MPFROMSHORT(idWindow), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

void moveFocus(const Box& box, HWND from, int step) {
  if (box.buttons.empty()) return;
  auto it = std::find(box.buttons.begin(), box.buttons.end(), from);
  int n = static_cast<int>(box.buttons.size());
  int at = it == box.buttons.end() ? 0 : static_cast<int>(it - box.buttons.begin());
  WinSetFocus(HWND_DESKTOP, box.buttons[((at + step) % n + n) % n]);
}

// The keys of the box and its buttons; true when they pressed Help.
bool boxKey(Box& box, HWND frame, MPARAM mp1, MPARAM mp2) {
  USHORT flags = SHORT1FROMMP(mp1);
  if (flags & KC_KEYUP) return false;
  USHORT vk = (flags & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  bool onButton = std::find(box.buttons.begin(), box.buttons.end(), focus) != box.buttons.end();
  switch (vk) {
    case VK_ENTER:
    case VK_NEWLINE:
    case VK_SPACE:
      // Enter and Space press the button with the focus: the default one
      // until the user moves on.
      if (onButton) return press(frame, buttonId(focus));
      if (!box.buttons.empty()) return press(frame, buttonId(box.buttons.front()));
      return false;
    case VK_ESC:
      if (hasButton(box, MBID_CANCEL)) press(frame, MBID_CANCEL);
      return false;
    case VK_TAB:
    case VK_RIGHT:
    case VK_DOWN: moveFocus(box, focus, 1); return false;
    case VK_BACKTAB:
    case VK_LEFT:
    case VK_UP: moveFocus(box, focus, -1); return false;
    default: return false;
  }
}

MRESULT EXPENTRY MsgBoxFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::unique_lock lock(gMutex);
  Box* box = boxOf(hwnd);
  if (!box) {
    lock.unlock();
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  bool help = false;
  switch (msg) {
    case WM_COMMAND: help = press(hwnd, SHORT1FROMMP(mp1)); break;
    case WM_CHAR: help = boxKey(*box, hwnd, mp1, mp2); break;
    case WM_CLOSE:
      // Closing the box is cancelling it, where it can be cancelled.
      if (hasButton(*box, MBID_CANCEL))
        press(hwnd, MBID_CANCEL);
      else if (box->buttons.size() - (hasButton(*box, MBID_HELP) ? 1 : 0) == 1)
        press(hwnd, buttonId(box->buttons.front()));
      break;
    default: {
      PFNWP proc = box->frameProc;
      lock.unlock();
      return proc ? proc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
  }
  // The key that answered the box is not the owner's when it is let go.
  if (msg == WM_CHAR && box->done) swallowRelease(CHAR4FROMMP(mp1));
  HWND owner = box->owner;
  ULONG idWindow = box->idWindow;
  lock.unlock();
  if (help) askForHelp(owner, idWindow);
  return msg == WM_CHAR ? MRFROMLONG(TRUE) : nullptr;
}

// A button's keys are the box's to handle. A click (pressed and let go on the
// button, where the desktop draws it) presses it as the keyboard would.
MRESULT EXPENTRY MsgBoxButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CHAR) return WinSendMsg(WinQueryWindow(hwnd, QW_PARENT), msg, mp1, mp2);
  if (msg == WM_BUTTON1CLICK) {
    WinPostMsg(WinQueryWindow(hwnd, QW_PARENT), WM_COMMAND, MPFROMSHORT(buttonId(hwnd)),
               MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY MsgBoxTextProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct RegisterClasses {
  RegisterClasses() {
    Process::get().registerClass(kMsgBoxButtonClass, {MsgBoxButtonProc, 0, 0});
    Process::get().registerClass(kMsgBoxTextClass, {MsgBoxTextProc, 0, 0});
  }
} gRegisterClasses;

struct Size {
  LONG cx, cy;
};

Size boxSize(const std::string& text, std::size_t buttons) {
  std::size_t longest = 0, lines = 1, run = 0;
  for (char ch : text) {
    if (ch == '\n') {
      ++lines;
      run = 0;
      continue;
    }
    longest = std::max(longest, ++run);
  }
  // Long lines wrap at about 60 characters of 7 pixels.
  std::size_t perLine = std::min<std::size_t>(longest, 60);
  if (longest > 60) lines += longest / 60;
  LONG cx = std::max<LONG>(static_cast<LONG>(perLine) * 7 + 2 * kMargin + 48,
                           static_cast<LONG>(buttons) * (kButtonCx + kMargin) + kMargin);
  LONG cy = static_cast<LONG>(lines) * 16 + kButtonCy + 3 * kMargin + 24;
  return {std::max<LONG>(cx, 240), cy};
}

HWND topLevelOf(HWND hwnd) {
  for (int depth = 0; hwnd && depth < 64; ++depth) {
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    if (!parent || parent == HWND_DESKTOP) return hwnd;
    hwnd = parent;
  }
  return hwnd;
}

void tellDesktop(HWND frame, bool present, const MessageBoxInfo& info) {
  if (Connection* c = desktop()) c->call(SetMessageBox{frame, present ? 1u : 0u, info});
}

}  // namespace

}  // namespace velmar::client::ui

using namespace velmar::client;
using namespace velmar::client::ui;

extern "C" {

ULONG APIENTRY WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
  auto q = currentQueue();
  if (!q) return MBID_ERROR;
  auto buttons = buttonsFor(flStyle);
  if (buttons.empty()) return MBID_ERROR;
  if (flStyle & MB_HELP) buttons.push_back({MBID_HELP, "Help"});
  std::string text = pszText ? pszText : "";
  std::string caption = pszCaption ? pszCaption : "Error";
  if (hwndOwner && !WinIsWindow(0, hwndOwner)) hwndOwner = 0;

  if (auto alarm = alarmFor(flStyle)) WinAlarm(HWND_DESKTOP, *alarm);

  ULONG fcf = FCF_TITLEBAR | FCF_DLGBORDER | ((flStyle & MB_MOVEABLE) ? FCF_SYSMENU : 0);
  Size size = boxSize(text, buttons.size());
  LONG x = std::max<LONG>((WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - size.cx) / 2, 0);
  LONG y = std::max<LONG>((WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - size.cy) / 2, 0);
  FRAMECDATA fcd{sizeof(FRAMECDATA), fcf, 0, static_cast<USHORT>(idWindow)};
  HWND frame = createWindow(HWND_DESKTOP, WC_FRAME, caption.c_str(), 0, x, y, size.cx, size.cy, hwndOwner, HWND_TOP,
                            idWindow, &fcd, fcf);
  if (!frame) return MBID_ERROR;
  {
    std::lock_guard lock(gMutex);
    Box& box = gBoxes[frame];
    box.owner = hwndOwner;
    box.idWindow = idWindow;
    box.frameProc = WinSubclassWindow(frame, MsgBoxFrameProc);
  }
  bool made = createFrameControls(frame, fcf, 0, 0, caption.c_str()) &&
              createWindow(frame, kMsgBoxTextClass, text.c_str(), WS_VISIBLE, kMargin + 40, kButtonCy + 2 * kMargin,
                           size.cx - 2 * kMargin - 40, size.cy - kButtonCy - 3 * kMargin - 24, frame, HWND_TOP, kTextId,
                           nullptr, 0);
  std::vector<HWND> made_buttons;
  for (std::size_t i = 0; made && i < buttons.size(); ++i) {
    HWND b = createWindow(frame, kMsgBoxButtonClass, buttons[i].text, WS_VISIBLE,
                          kMargin + static_cast<LONG>(i) * (kButtonCx + kMargin), kMargin, kButtonCx, kButtonCy, frame,
                          HWND_BOTTOM, buttons[i].id, nullptr, 0);
    made = b != 0;
    made_buttons.push_back(b);
  }
  if (!made) {
    {
      std::lock_guard lock(gMutex);
      gBoxes.erase(frame);
    }
    WinDestroyWindow(frame);
    return MBID_ERROR;
  }
  std::size_t defaultIndex = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex >= made_buttons.size()) defaultIndex = 0;
  {
    std::lock_guard lock(gMutex);
    gBoxes[frame].buttons = made_buttons;
  }

  WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  WinSetFocus(HWND_DESKTOP, made_buttons[defaultIndex]);
  // Listed once it is up and has the focus, so that whoever sees it can answer it.
  MessageBoxInfo info{hwndOwner, idWindow, flStyle, caption, text};
  tellDesktop(frame, true, info);

  // The box's own loop: every message of the thread keeps being dispatched
  // while the box waits for its answer.
  HAB hab = habOfThread();
  QMSG qmsg{};
  bool quit = false;
  auto finished = [&] {
    std::lock_guard lock(gMutex);
    Box* box = boxOf(frame);
    return !box || box->done;
  };
  while (!finished()) {
    if (!WinGetMsg(hab, &qmsg, 0, 0, 0)) {
      quit = true;
      break;
    }
    WinDispatchMsg(hab, &qmsg);
  }

  ULONG result = MBID_ERROR;
  {
    std::lock_guard lock(gMutex);
    if (Box* box = boxOf(frame); box && box->done && !quit) result = box->result;
    gBoxes.erase(frame);
  }
  tellDesktop(frame, false, info);
  // The owner gets the activation back before the box goes, so that it does
  // not pass to some other window in between.
  if (hwndOwner && WinQueryActiveWindow(HWND_DESKTOP) == frame) {
    HWND top = topLevelOf(hwndOwner);
    if (top && WinIsWindowVisible(top)) WinSetActiveWindow(HWND_DESKTOP, top);
  }
  WinDestroyWindow(frame);
  // The loop that ended the program's own loop must reach that loop too.
  if (quit) WinPostQueueMsg(q->hmq, WM_QUIT, qmsg.mp1, qmsg.mp2);
  return result;
}

BOOL APIENTRY WinAlarm(HWND, ULONG rgfType) {
  if (rgfType > WA_ERROR) return FALSE;
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(Alarm{rgfType});
  return rep && rep->rc == 0;
}

}  // extern "C"
