// Checks of what programs hand the desktop to draw: coordinates within
// reach of the clipping arithmetic, pictures whose sizes agree with their
// pixels; and a program's picture as the renderer keeps it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "draw/Canvas.h"
#include "protocol/Protocol.h"

namespace velmar::server {

inline draw::Picture pictureOf(const protocol::ImageData& img) {
  draw::Picture p;
  p.cx = img.cx;
  p.cy = img.cy;
  p.bitCount = img.bitCount;
  p.palette = img.palette;
  std::size_t n = static_cast<std::size_t>(std::max(img.cx, 0)) * std::max(img.cy, 0);
  p.pixels.assign(n, 0);
  bool rgb24 = img.bitCount == 24;
  if (img.pixels.size() >= (rgb24 ? 3 * n : n)) {
    for (std::size_t i = 0; i < n; ++i)
      p.pixels[i] = rgb24 ? (std::uint32_t{img.pixels[3 * i]} << 16) | (std::uint32_t{img.pixels[3 * i + 1]} << 8) |
                                img.pixels[3 * i + 2]
                          : img.pixels[i];
  }
  if (img.mask.size() >= n) p.mask.assign(img.mask.begin(), img.mask.begin() + static_cast<std::ptrdiff_t>(n));
  return p;
}

// Coordinates beyond any screen would overflow the arithmetic of clipping.
inline constexpr std::int32_t kFar = protocol::kFarCoordinate;

inline bool sane(std::int32_t v) { return v > -kFar && v < kFar; }

inline bool saneImage(const protocol::ImageData& img) {
  if (img.cx < 0 || img.cy < 0 || img.cx > 8192 || img.cy > 8192) return false;
  std::size_t n = static_cast<std::size_t>(img.cx) * img.cy;
  std::size_t need = img.bitCount == 24 ? 3 * n : n;
  if (n == 0) return img.pixels.empty();
  return img.pixels.size() == need && (img.mask.empty() || img.mask.size() == n) && img.palette.size() <= 256;
}

}  // namespace velmar::server
