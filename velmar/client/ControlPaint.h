// Drawing the standard controls share: their font, colours and the raised
// or sunken edge of a button, all through Gpi into the control's drawing.
#pragma once

#include <string>

#include "velmar/gpi.h"
#include "velmar/win.h"

namespace velmar::client::paint {

// RGB colours of the controls (the space is put into RGB mode).
inline constexpr LONG kFace = 0xD4D4D4;
inline constexpr LONG kDialog = 0xCCCCCC;  // SYSCLR_DIALOGBACKGROUND
inline constexpr LONG kLight = 0xFFFFFF;
inline constexpr LONG kShadow = 0x707070;
inline constexpr LONG kDark = 0x303030;
inline constexpr LONG kText = 0x000000;
inline constexpr LONG kDisabledText = 0x8C8C8C;
inline constexpr LONG kWhite = 0xFFFFFF;

// Puts the space into RGB colours and selects the window's font (its own
// PP_FONTNAMESIZE or one inherited from its dialog).
void prepare(HPS hps, HWND hwnd);

void fill(HPS hps, const RECTL& r, LONG rgb);
// A one-pixel frame inside r.
void frame(HPS hps, const RECTL& r, LONG rgb);
// A raised edge (light above and left, shadow below and right), sunken when pressed.
void edge(HPS hps, const RECTL& r, bool sunken, int width = 2);
RECTL inset(const RECTL& r, LONG by);

// The window's text as the desktop keeps it.
std::string textOf(HWND hwnd);
// Does the text mark this letter with "~"?
bool hasMnemonic(const std::string& text, unsigned char letter);

}  // namespace velmar::client::paint
