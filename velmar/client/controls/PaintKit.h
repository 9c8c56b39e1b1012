// How the standard controls draw: in the theme's colours (Theme.h), through
// Gpi into the control's kept drawing, so that a program that subclasses a
// control can paint over it.
#pragma once

#include <string>

#include "client/controls/Theme.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

namespace velmar::client::paint {

// Puts the space into RGB colours and selects the window's font (its own
// PP_FONTNAMESIZE or one inherited from its dialog).
void prepare(HPS hps, HWND hwnd);

RECTL rectl(LONG x, LONG y, LONG cx, LONG cy);
RECTL inset(const RECTL& r, LONG by);
void fill(HPS hps, const RECTL& r, LONG color);
// A one-pixel frame inside r.
void frame(HPS hps, const RECTL& r, LONG color);

// An edge inside r, raised (light above and left, shadow below and right)
// or sunken (the other way round).
void bevel(HPS hps, const RECTL& r, bool sunken, int width);
// A field's border, sunk into the dialog.
void sunkenBorder(HPS hps, const RECTL& r);
// A small raised button: the face in an outline, with its bevel inside.
void buttonBox(HPS hps, const RECTL& r);
// The frame that marks the focus, on a selected item or elsewhere.
void focusFrame(HPS hps, const RECTL& r, bool onSelection = false);
// A small filled triangle pointing up, down, left or right, centred in r.
enum class Arrow { Up, Down, Left, Right };
void arrow(HPS hps, const RECTL& r, Arrow dir, LONG color);

// The window's text as the desktop keeps it.
std::string textOf(HWND hwnd);
// Does the text mark this letter with "~"?
bool hasMnemonic(const std::string& text, unsigned char letter);

}  // namespace velmar::client::paint
