// A picture of part of the screen in memory, 0xRRGGBB per pixel, and the
// few ways the desktop draws on it. Coordinates have their origin at the
// lower left, as everywhere in the window system; every call is clipped to
// the canvas and to the current clip rectangle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "draw/Font.h"
#include "draw/Geometry.h"

namespace velmar::draw {

// A bitmap, icon or pointer at its own colour depth.
struct Picture {
  std::int32_t cx = 0, cy = 0;
  std::uint32_t bitCount = 0;          // 1, 4, 8 or 24
  std::vector<std::uint32_t> palette;  // 0xRRGGBB per index (empty for 24 bits)
  std::vector<std::uint32_t> pixels;   // cx * cy, bottom row first; an index, or 0xRRGGBB for 24 bits
  std::vector<std::uint8_t> mask;      // 1 = transparent; empty when opaque

  std::uint32_t rgbAt(std::int32_t x, std::int32_t y) const;
  bool transparentAt(std::int32_t x, std::int32_t y) const;
};

// The picture stretched (or shrunk) to cx x cy, nearest pixel; an empty
// picture for a size that does not fit in memory (fitsInMemory).
Picture stretch(const Picture& src, std::int32_t cx, std::int32_t cy);

// Colours that replace a two-colour picture's own: set pixels (index 1)
// take the foreground, clear pixels (index 0) the background.
struct MonoColors {
  std::uint32_t fore = 0, back = 0;
};

// The most pixels a picture sized by a program or a file may have (8192 x
// 8192, 256 MB as a canvas): what is larger is refused before any memory
// is taken for it, so that no program or file can exhaust the desktop's.
inline constexpr std::int64_t kMostPixels = std::int64_t{1} << 26;

// Whether a picture of cx x cy fits within kMostPixels, each side counted
// as a canvas takes it (at least one pixel), in 64 bits, so that a side of
// 0 or below, or a product beyond 32 bits, cannot slip through.
inline constexpr bool fitsInMemory(std::int64_t cx, std::int64_t cy) {
  return std::max<std::int64_t>(cx, 1) <= kMostPixels && std::max<std::int64_t>(cy, 1) <= kMostPixels &&
         std::max<std::int64_t>(cx, 1) * std::max<std::int64_t>(cy, 1) <= kMostPixels;
}

class Canvas {
 public:
  Canvas(std::int32_t cx, std::int32_t cy, std::uint32_t fill = 0);

  std::int32_t width() const { return cx_; }
  std::int32_t height() const { return cy_; }
  // Rows top first, as image files and viewers want them.
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }
  std::uint32_t at(std::int32_t x, std::int32_t y) const { return pixels_[index(x, y)]; }
  // Red, green, blue and alpha bytes per pixel, rows top first: what a
  // window on the host's display takes.
  std::vector<std::uint8_t> rgba() const;

  const Rect& clip() const { return clip_; }
  // The clip never reaches outside the canvas.
  void setClip(const Rect& r);

  void clear(std::uint32_t rgb);
  // The pixels of r from a canvas of the same size (the clip does not apply).
  void copy(const Canvas& from, const Rect& r);
  void fill(const Rect& r, std::uint32_t rgb);
  void outline(const Rect& r, std::int32_t cx, std::int32_t cy, std::uint32_t rgb);
  void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t rgb);
  // Shades a rectangle with a raised (or pressed) edge.
  void bevel(const Rect& r, bool raised);
  void picture(const Picture& pic, const Rect& dest, const std::optional<MonoColors>& mono = std::nullopt);
  // Stretches a cx x cy source into dest, nearest pixel: src(sx, sy, rgb)
  // gives the source pixel, or false where the source is transparent.
  template <class Source>
  void blit(std::int32_t cx, std::int32_t cy, const Rect& dest, Source&& src) {
    if (cx <= 0 || cy <= 0 || dest.empty()) return;
    Rect c = intersect(dest, clip_);
    for (std::int32_t y = c.y; y < c.top(); ++y) {
      auto sy = static_cast<std::int32_t>((std::int64_t{y} - dest.y) * cy / dest.cy);
      std::uint32_t* row = &pixels_[index(0, y)];
      for (std::int32_t x = c.x; x < c.right(); ++x) {
        auto sx = static_cast<std::int32_t>((std::int64_t{x} - dest.x) * cx / dest.cx);
        std::uint32_t rgb = 0;
        if (src(sx, sy, rgb)) row[x] = rgb;
      }
    }
  }
  // Draws a run of characters with its baseline at y; returns the width.
  std::int32_t text(const Font& font, std::int32_t x, std::int32_t baseline, std::string_view s, std::uint32_t rgb);

 private:
  std::size_t index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(cy_ - 1 - y) * static_cast<std::size_t>(cx_) + static_cast<std::size_t>(x);
  }
  void blend(std::int32_t x, std::int32_t y, std::uint32_t rgb, std::uint32_t alpha);

  std::int32_t cx_, cy_;
  Rect clip_;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace velmar::draw
