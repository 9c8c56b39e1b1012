// What the list box, entry field, combo box, MLE and scroll bar share: the
// facts of their window learnt once, one repaint asked for however many
// changes come before it, notifications to the owner, the key a WM_CHAR
// stands for and the font they draw with (their look is the paint kit's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/controls/Controls.h"
#include "client/controls/PaintKit.h"
#include "draw/Font.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

namespace velmar::client::controls {

// The part of every control's instance data that this kit looks after.
struct ControlBase {
  bool known = false;  // the window's facts below have been asked for
  ULONG style = 0;
  HWND owner = 0;
  USHORT id = 0;
  LONG x = 0, y = 0;  // in the parent, when it was made
  LONG cx = 0, cy = 0;
  bool focused = false;
  bool paintPending = false;
  std::uint32_t paintAskedMs = 0;
  std::string font;  // the font presentation parameter; empty for the class's own
  bool fontKnown = false;
  std::string text;  // the window's text when it was made

  bool enabled() const { return !(style & WS_DISABLED); }
};

// The window's style, owner, id and size, from its WM_CREATE (see track),
// or asked of the desktop once by a control that never saw its creation;
// later changes arrive as WM_SIZE and WM_ENABLE.
void learn(HWND hwnd, ControlBase& b);

// Asks for one WM_PAINT: changes made before it comes need no further request.
void repaint(HWND hwnd, ControlBase& b);

// WM_CONTROL to the owner, sent, with the control's id and the code.
MRESULT notifyOwner(HWND hwnd, ControlBase& b, USHORT code, MPARAM mp2);

// Learns the facts from WM_CREATE and keeps them up to date from WM_SIZE,
// WM_ENABLE, WM_SETFOCUS, WM_PRESPARAMCHANGED and WM_PAINT, asking for a
// repaint where the look changes; the control goes on to handle the message
// as it needs.
void track(HWND hwnd, ControlBase& b, ULONG msg, MPARAM mp1, MPARAM mp2);

// A WM_CHAR taken apart.
struct Key {
  bool up = false;
  bool shift = false, ctrl = false, alt = false;
  USHORT vk = 0;  // 0 when the key has no virtual key
  char ch = 0;    // 0 when it types no character
};
Key keyOf(MPARAM mp1, MPARAM mp2);

// The font the control draws with: its presentation parameter, else `fallback`.
std::shared_ptr<draw::Font> fontOf(HWND hwnd, ControlBase& b, const char* fallback);
std::string fontNameOf(HWND hwnd, ControlBase& b, const char* fallback);
int measure(const draw::Font& font, std::string_view text);

// The record a kDescribeControl asks the control to fill.
inline ControlState* stateOf(MPARAM mp1) { return static_cast<ControlState*>(PVOIDFROMMP(mp1)); }

}  // namespace velmar::client::controls
