// What every standard control shares: its instance data, kept with its
// window, and the one record of its state that tools read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/windows/Process.h"
#include "velmar/win.h"

namespace velmar::client::controls {

// The state of a control as a person would read it off the screen. Each
// control fills in what it has; the rest keeps its default. The owning
// process answers `velmar controls` with it, read from the control itself
// each time, so the listing cannot drift from what the control holds.
struct ControlState {
  std::string cls;       // "button", "static", "listbox", ... (set by the library)
  std::string kind;      // what the class makes of it: "pushbutton", "checkbox", "text", "dropdown", ...
  ULONG id = 0;          // set by the library
  ULONG style = 0;       // the window's style (set by the library)
  std::string text;      // the window text, or an entry field's or combo's text
  bool enabled = true;   // set by the library
  bool visible = true;   // set by the library
  bool focus = false;    // set by the library
  bool isDefault = false;
  bool checked = false;
  bool hilited = false;
  RECTL rect{};          // in the parent's coordinates (set by the library)
  std::vector<std::string> items;  // list items, in order
  LONG selection = -1;   // LIT_NONE when nothing is selected
  LONG topItem = 0;
  LONG textLimit = -1;   // an entry field's limit; -1 where there is none
  LONG firstChar = 0;
  LONG selStart = 0, selEnd = 0;
  LONG scrollPos = 0, scrollMin = 0, scrollMax = 0;  // a scroll bar's, or a view's
  HWND owner = 0;        // a dialog's owner
  bool modal = false;    // a dialog running modally
  bool listShowing = false;  // a combo box's list is dropped down
  LONG textLength = 0;       // an MLE's whole text, of which `text` may hold only the start
};

// The library's own message to a control: fill the ControlState at mp1
// (already carrying what the library knows of the window). A control
// procedure answers TRUE; a window that is no control leaves it to
// WinDefWindowProc, which answers FALSE.
inline constexpr ULONG kDescribeControl = 0x0FE1;

// Reads the state off a control of this process in the calling thread (the
// window's own); false when the window is no control.
bool describeControl(HWND hwnd, ControlState& out);

// A window's instance data of type T, made on first use; null when the
// window is not one of this process's.
template <class T>
std::shared_ptr<T> instanceOf(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  if (!w) return nullptr;
  if (!w->instance) w->instance = std::make_shared<T>();
  return std::static_pointer_cast<T>(w->instance);
}

}  // namespace velmar::client::controls

namespace velmar::client {

// Answers the desktop's question for a control's state (ControlState.cpp).
void answerDescribe(HWND hwnd, std::uint64_t token);

}  // namespace velmar::client
