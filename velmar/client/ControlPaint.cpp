/*
 * Draws control borders as one-pixel strips that all pass through fill, and reads window text and
 * its mnemonics. The colours are plain RGB values, so prepare must run on a space first.
 */
#include "client/ControlPaint.h"

#include <cctype>

namespace velmar::client::paint {

void prepare(HPS hps, HWND hwnd) {
  GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr);
  char font[64] = "";
  // Holding back one byte of the zeroed buffer keeps the name terminated; without the parameter
  // the space's font stays as it is.
  if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, nullptr, sizeof font - 1, font, 0)) VelmarSetFont(hps, font);
}

void fill(HPS hps, const RECTL& r, LONG rgb) {
  if (r.xRight > r.xLeft && r.yTop > r.yBottom) WinFillRect(hps, &r, rgb);
}

void frame(HPS hps, const RECTL& r, LONG rgb) {
  fill(hps, {r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, rgb);
  fill(hps, {r.xLeft, r.yTop - 1, r.xRight, r.yTop}, rgb);
  fill(hps, {r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, rgb);
  fill(hps, {r.xRight - 1, r.yBottom, r.xRight, r.yTop}, rgb);
}

void edge(HPS hps, const RECTL& r, bool sunken, int width) {
  LONG upper = sunken ? kShadow : kLight, lower = sunken ? kLight : kShadow;
  for (int i = 0; i < width; ++i) {
    // Ring i lies i pixels further in. The lower colour is drawn last and so takes the top-right
    // and bottom-left corners.
    RECTL e = inset(r, i);
    fill(hps, {e.xLeft, e.yTop - 1, e.xRight, e.yTop}, upper);
    fill(hps, {e.xLeft, e.yBottom, e.xLeft + 1, e.yTop}, upper);
    fill(hps, {e.xLeft, e.yBottom, e.xRight, e.yBottom + 1}, lower);
    fill(hps, {e.xRight - 1, e.yBottom, e.xRight, e.yTop}, lower);
  }
}

RECTL inset(const RECTL& r, LONG by) { return {r.xLeft + by, r.yBottom + by, r.xRight - by, r.yTop - by}; }

std::string textOf(HWND hwnd) {
  char buf[1024];
  WinQueryWindowText(hwnd, sizeof buf, buf);
  return buf;
}

bool hasMnemonic(const std::string& text, unsigned char letter) {
  // Comparing i + 1 avoids wrapping below zero on empty text and skips a trailing tilde; "E~xit"
  // matches x or X.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '~' && std::toupper(static_cast<unsigned char>(text[i + 1])) == std::toupper(letter)) return true;
  return false;
}

}  // namespace velmar::client::paint
