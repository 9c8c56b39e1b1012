// What the frame code and the message loop need of menus, accelerators and
// message boxes; and the number the `velmar` command shares with them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "velmar/win.h"

namespace velmar::client {
struct NewWindow;
}

namespace velmar::client::ui {

// The desktop's own message to a menu window: choose item mp1 as a click
// would. The result is TRUE when the item was chosen, FALSE when it is
// disabled, not there, or opens a submenu.
inline constexpr ULONG kChooseItem = 0x0FE0;

// A frame (its parent, or the desktop; title; style, made hidden; id; the
// creation data that holds its flags) added to a batch (createWindows),
// followed by the controls its flags ask for: system menu and its pulldown,
// title bar, minimize/maximize buttons, menu bar. The caller places the
// frame and gives it an owner in the batch's entry. The parts say where each
// is in the batch, and which entries are the frame's controls (last < first
// when there are none; `last` is the frame itself then).
struct FrameParts {
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t sysmenu = kNone, pulldown = kNone, minmax = kNone, menu = kNone;
  std::size_t first = 0, last = 0;
};
FrameParts addFrame(std::vector<NewWindow>& list, HWND parent, PCSZ title, ULONG style, ULONG id, FRAMECDATA& fcd);
// Once the batch has made them (`made` by the batch's entries, up to the
// last of them): the menus filled (the menu bar from module `hmod`), the
// accelerator table and the icon. False when one could not be made.
bool fillFrameControls(HWND frame, const std::vector<HWND>& made, const FrameParts& parts, ULONG fcf, HMODULE hmod,
                       ULONG idResources);

// What the frame's controls must hear of: losing the activation ends its
// menu's keyboard mode.
void frameNotice(HWND frame, ULONG msg, MPARAM mp1);

// A key taken from the input queue for a window of this thread: true when a
// menu in keyboard mode or an accelerator used it up, so that it is not
// dispatched as WM_CHAR.
bool translateFrameKeys(const QMSG& qmsg);

// The release of this key is not delivered: its press was used up (a
// message box was answered with it, say).
void swallowRelease(std::uint8_t scan);

// The nearest frame at or above `hwnd` among this process's windows; 0 if none.
HWND frameOf(HWND hwnd);

// Where a frame's commands go: its client, or the frame itself without one.
HWND commandTarget(HWND frame);

// Whether a frame's menu bar is in keyboard mode; ending it.
bool menuActive(HWND frame);
void endMenuModeOf(HWND frame);

// Opens a frame's system menu as Alt+Space does (SC_SYSMENU); false when
// the frame has none.
bool openSystemMenu(HWND frame);

// Sizing a frame with the cursor keys (its system menu's Size,
// FrameSizing.cpp): false for a frame without a sizing border, or one
// minimized or maximized. While it lasts, sizingKey takes every key of that
// frame; it ends with Enter, Esc or the frame's deactivation.
bool startKeyboardSizing(HWND frame);
bool sizingKey(HWND frame, const QMSG& qmsg);
void endKeyboardSizingOf(HWND frame);

// Keyboard handling of a frame's menu bar (Menu.cpp); true when the key is used.
bool menuKey(HWND frame, const QMSG& qmsg);

// A frame's or the thread's accelerator table turned the key into a command
// (Accel.cpp); true when it did and the command was posted.
bool accelKey(HWND frame, const QMSG& qmsg);

}  // namespace velmar::client::ui
