/*
 * Draws the controls' shared shapes by reducing frames, bevels, button boxes and arrows to solid
 * rectangles that all pass through fill. Rectangles hold their left and bottom edges but not their
 * right and top ones, and y grows upwards. Colours are RGB values, so prepare has to run on a
 * space before the shapes are drawn.
 */
#include "client/controls/PaintKit.h"

#include <algorithm>
#include <cctype>

namespace velmar::client::paint {

void prepare(HPS hps, HWND hwnd) {
  GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr);
  // The zeroed buffer and the size less one keep the name terminated.
  char font[64] = "";
  if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, nullptr, sizeof font - 1, font, 0)) VelmarSetFont(hps, font);
}

RECTL rectl(LONG x, LONG y, LONG cx, LONG cy) { return RECTL{x, y, x + cx, y + cy}; }

RECTL inset(const RECTL& r, LONG by) { return {r.xLeft + by, r.yBottom + by, r.xRight - by, r.yTop - by}; }

void fill(HPS hps, const RECTL& r, LONG color) {
  // inset can turn a small rectangle inside out; an empty or inverted one draws nothing.
  if (r.xRight > r.xLeft && r.yTop > r.yBottom) WinFillRect(hps, &r, color);
}

void frame(HPS hps, const RECTL& r, LONG color) {
  fill(hps, {r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, color);
  fill(hps, {r.xLeft, r.yTop - 1, r.xRight, r.yTop}, color);
  fill(hps, {r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, color);
  fill(hps, {r.xRight - 1, r.yBottom, r.xRight, r.yTop}, color);
}

void bevel(HPS hps, const RECTL& r, bool sunken, int width) {
  LONG upper = sunken ? theme::kShadow : theme::kLight, lower = sunken ? theme::kLight : theme::kShadow;
  for (int i = 0; i < width; ++i) {
    // Each pass moves one pixel inwards. The lower colour is drawn last, so it takes the two
    // corners both colours share.
    RECTL e = inset(r, i);
    fill(hps, {e.xLeft, e.yTop - 1, e.xRight, e.yTop}, upper);
    fill(hps, {e.xLeft, e.yBottom, e.xLeft + 1, e.yTop}, upper);
    fill(hps, {e.xLeft, e.yBottom, e.xRight, e.yBottom + 1}, lower);
    fill(hps, {e.xRight - 1, e.yBottom, e.xRight, e.yTop}, lower);
  }
}

void sunkenBorder(HPS hps, const RECTL& r) { bevel(hps, r, true, theme::kBorderBevel); }

void buttonBox(HPS hps, const RECTL& r) {
  fill(hps, r, theme::kFace);
  frame(hps, r, theme::kShadow);
  // Starts one pixel in, so the bevel leaves the outline intact.
  bevel(hps, inset(r, 1), false, theme::kBorderBevel);
}

void focusFrame(HPS hps, const RECTL& r, bool onSelection) {
  frame(hps, r, onSelection ? theme::kFocusOnSelection : theme::kFocus);
}

void arrow(HPS hps, const RECTL& r, Arrow dir, LONG color) {
  LONG cx = r.xRight - r.xLeft, cy = r.yTop - r.yBottom;
  // An 18 by 18 box gives size 6: Up draws rows 11, 9, 7, 5, 3 and 1 pixels wide, going upwards
  // from my - 3.
  LONG size = std::max<LONG>(2, std::min(cx, cy) / 3);  // half the base
  LONG mx = r.xLeft + cx / 2, my = r.yBottom + cy / 2;
  for (LONG i = 0; i < size; ++i) {
    LONG half = size - 1 - i;  // rows narrow towards the point
    switch (dir) {
      case Arrow::Up: fill(hps, rectl(mx - half, my - size / 2 + i, 2 * half + 1, 1), color); break;
      case Arrow::Down: fill(hps, rectl(mx - half, my + size / 2 - i, 2 * half + 1, 1), color); break;
      case Arrow::Right: fill(hps, rectl(mx - size / 2 + i, my - half, 1, 2 * half + 1), color); break;
      case Arrow::Left: fill(hps, rectl(mx + size / 2 - i, my - half, 1, 2 * half + 1), color); break;
    }
  }
}

std::string textOf(HWND hwnd) {
  char buf[1024];
  WinQueryWindowText(hwnd, sizeof buf, buf);
  return buf;
}

bool hasMnemonic(const std::string& text, unsigned char letter) {
  // Adding to i, not subtracting from size(), keeps empty text from wrapping round; a final "~"
  // marks nothing.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '~' && std::toupper(static_cast<unsigned char>(text[i + 1])) == std::toupper(letter)) return true;
  return false;
}

}  // namespace velmar::client::paint
