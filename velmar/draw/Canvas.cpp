/*
 * Draws shapes, pictures and text into an array of pixels in memory, and scales pictures outside
 * it. Callers count y from the bottom while a canvas keeps its top row first, and index() turns
 * one into the other. outline and bevel go through fill, picture through blit and text through
 * blend; these and line cut to clip_, which setClip keeps inside the canvas, so an index taken
 * within the clip is within pixels_.
 */
#include "draw/Canvas.h"

#include <algorithm>
#include <cstdlib>

namespace velmar::draw {

// x and y are not checked, so the caller keeps them inside the picture. An index past the end of
// the palette reads as black.
std::uint32_t Picture::rgbAt(std::int32_t x, std::int32_t y) const {
  std::uint32_t v = pixels[static_cast<std::size_t>(y) * cx + x];
  if (bitCount == 24 || palette.empty()) return v & 0xFFFFFF;
  return v < palette.size() ? palette[v] : 0;
}

bool Picture::transparentAt(std::int32_t x, std::int32_t y) const {
  return !mask.empty() && mask[static_cast<std::size_t>(y) * cx + x] != 0;
}

Picture stretch(const Picture& src, std::int32_t cx, std::int32_t cy) {
  Picture out;
  out.bitCount = src.bitCount;
  if (!fitsInMemory(cx, cy)) return out;
  out.cx = std::max(cx, 0);
  out.cy = std::max(cy, 0);
  out.palette = src.palette;
  // A source with too few pixels for its size gives zeros in the size asked for, without a mask,
  // instead of a read past its end.
  if (src.cx <= 0 || src.cy <= 0 || src.pixels.size() < static_cast<std::size_t>(src.cx) * src.cy) {
    out.pixels.assign(static_cast<std::size_t>(out.cx) * out.cy, 0);
    return out;
  }
  out.pixels.resize(static_cast<std::size_t>(out.cx) * out.cy);
  bool masked = src.mask.size() >= static_cast<std::size_t>(src.cx) * src.cy;
  if (masked) out.mask.resize(out.pixels.size());
  for (std::int32_t y = 0; y < out.cy; ++y) {
    // From 2 rows to 6, rows 0 to 2 read source row 0 and rows 3 to 5 read row 1. The product is
    // made in 64 bits because two 32-bit sides can overflow.
    std::int32_t sy = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * src.cy / out.cy);
    for (std::int32_t x = 0; x < out.cx; ++x) {
      std::int32_t sx = static_cast<std::int32_t>(static_cast<std::int64_t>(x) * src.cx / out.cx);
      std::size_t from = static_cast<std::size_t>(sy) * src.cx + sx;
      std::size_t to = static_cast<std::size_t>(y) * out.cx + x;
      out.pixels[to] = src.pixels[from];
      if (masked) out.mask[to] = src.mask[from];
    }
  }
  return out;
}

// A side of zero or below becomes 1, so pixels_ is never empty. cx_ and cy_ must stay declared
// before the members built from them.
Canvas::Canvas(std::int32_t cx, std::int32_t cy, std::uint32_t fill)
    : cx_(std::max(cx, 1)), cy_(std::max(cy, 1)), clip_{0, 0, cx_, cy_},
      pixels_(static_cast<std::size_t>(cx_) * cy_, fill) {}

std::vector<std::uint8_t> Canvas::rgba() const {
  std::vector<std::uint8_t> out(pixels_.size() * 4);
  for (std::size_t i = 0; i < pixels_.size(); ++i) {
    out[4 * i] = static_cast<std::uint8_t>(pixels_[i] >> 16);
    out[4 * i + 1] = static_cast<std::uint8_t>(pixels_[i] >> 8);
    out[4 * i + 2] = static_cast<std::uint8_t>(pixels_[i]);
    out[4 * i + 3] = 0xFF;
  }
  return out;
}

void Canvas::setClip(const Rect& r) { clip_ = intersect(r, {0, 0, cx_, cy_}); }

void Canvas::clear(std::uint32_t rgb) { std::fill(pixels_.begin(), pixels_.end(), rgb); }

void Canvas::fill(const Rect& r, std::uint32_t rgb) {
  Rect c = intersect(r, clip_);
  if (c.empty()) return;
  for (std::int32_t y = c.y; y < c.top(); ++y) {
    std::uint32_t* row = &pixels_[index(c.x, y)];
    std::fill(row, row + c.cx, rgb);
  }
}

void Canvas::outline(const Rect& r, std::int32_t bx, std::int32_t by, std::uint32_t rgb) {
  bx = std::max(bx, 1);
  by = std::max(by, 1);
  fill({r.x, r.y, r.cx, std::min(by, r.cy)}, rgb);
  fill({r.x, r.top() - std::min(by, r.cy), r.cx, std::min(by, r.cy)}, rgb);
  fill({r.x, r.y, std::min(bx, r.cx), r.cy}, rgb);
  fill({r.right() - std::min(bx, r.cx), r.y, std::min(bx, r.cx), r.cy}, rgb);
}

void Canvas::bevel(const Rect& r, bool raised) {
  std::uint32_t light = raised ? 0xFFFFFF : 0x707070;
  std::uint32_t dark = raised ? 0x707070 : 0xFFFFFF;
  fill({r.x, r.top() - 1, r.cx, 1}, light);
  fill({r.x, r.y, 1, r.cy}, light);
  // The later strips win the corners they share with the earlier ones, here the bottom-left and
  // then the top-right.
  fill({r.x, r.y, r.cx, 1}, dark);
  fill({r.right() - 1, r.y, 1, r.cy}, dark);
}

void Canvas::line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t rgb) {
  // Bresenham; every point passes the clip test. Ends anywhere in the 32-bit
  // range, so the steps are counted in 64 bits.
  std::int64_t x = x0, y = y0;
  std::int64_t dx = std::abs(std::int64_t{x1} - x0), sx = x0 < x1 ? 1 : -1;
  std::int64_t dy = -std::abs(std::int64_t{y1} - y0), sy = y0 < y1 ? 1 : -1;
  std::int64_t err = dx + dy;
  // At most 65536 points are visited, so ends far apart cannot hold the caller here for billions
  // of steps.
  for (int guard = 0; guard < 1 << 16; ++guard) {
    if (clip_.contains(saturate(x), saturate(y)) && x == saturate(x) && y == saturate(y))
      pixels_[index(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y))] = rgb;
    if (x == x1 && y == y1) return;
    // Both tests use the error from before the step, so x and y can move together: (0, 0) to (6,
    // 4) starts with err 2 and goes to (1, 1), then (2, 1), then (3, 2).
    std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Canvas::picture(const Picture& pic, const Rect& dest, const std::optional<MonoColors>& mono) {
  if (pic.cx <= 0 || pic.cy <= 0 || pic.pixels.size() < static_cast<std::size_t>(pic.cx) * pic.cy) return;
  bool masked = pic.mask.size() >= pic.pixels.size();
  bool recolour = mono && pic.bitCount == 1;
  blit(pic.cx, pic.cy, dest, [&](std::int32_t sx, std::int32_t sy, std::uint32_t& rgb) {
    // False leaves the canvas pixel as it was; asking the mask first keeps transparent parts
    // transparent in a recoloured picture too.
    if (masked && pic.transparentAt(sx, sy)) return false;
    if (recolour) rgb = pic.pixels[static_cast<std::size_t>(sy) * pic.cx + sx] ? mono->fore : mono->back;
    else rgb = pic.rgbAt(sx, sy);
    return true;
  });
}

void Canvas::blend(std::int32_t x, std::int32_t y, std::uint32_t rgb, std::uint32_t alpha) {
  if (!clip_.contains(x, y) || alpha == 0) return;
  std::uint32_t& p = pixels_[index(x, y)];
  if (alpha >= 255) {
    p = rgb;
    return;
  }
  // Black at alpha 128 over white gives (0 * 128 + 255 * 127) / 255 = 127 per channel.
  auto mix = [alpha](std::uint32_t a, std::uint32_t b) { return (a * alpha + b * (255 - alpha)) / 255; };
  std::uint32_t r = mix((rgb >> 16) & 0xFF, (p >> 16) & 0xFF);
  std::uint32_t g = mix((rgb >> 8) & 0xFF, (p >> 8) & 0xFF);
  std::uint32_t b = mix(rgb & 0xFF, p & 0xFF);
  p = (r << 16) | (g << 8) | b;
}

std::int32_t Canvas::text(const Font& font, std::int32_t x, std::int32_t baseline, std::string_view s,
                          std::uint32_t rgb) {
  std::int32_t pen = x;
  for (char ch : s) {
    const Glyph& g = font.glyph(static_cast<unsigned char>(ch));
    // Rows of the glyph bitmap run downwards from `top` above the baseline.
    for (int r = 0; r < g.rows; ++r) {
      // With baseline 10 and top 8, row 0 lands at y = 17, row 7 at 10 and row 8 below the
      // baseline at 9.
      std::int32_t py = baseline + g.top - 1 - r;
      for (int c = 0; c < g.width; ++c)
        blend(pen + g.left + c, py, rgb, g.coverage[static_cast<std::size_t>(r) * g.width + c]);
    }
    pen += g.advance;
  }
  return pen - x;
}

void Canvas::copy(const Canvas& from, const Rect& r) {
  // Equal sizes let one index serve both canvases; otherwise nothing is copied.
  if (from.cx_ != cx_ || from.cy_ != cy_) return;
  Rect c = intersect(r, {0, 0, cx_, cy_});
  if (c.empty()) return;
  for (std::int32_t y = c.y; y < c.top(); ++y) {
    std::size_t at = index(c.x, y);
    std::copy_n(from.pixels_.begin() + static_cast<std::ptrdiff_t>(at), c.cx,
                pixels_.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

}  // namespace velmar::draw
