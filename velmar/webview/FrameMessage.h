// The screen as the page receives it: one binary WebSocket message a frame,
// in a form a page's script reads with a DataView and typed arrays and
// draws with putImageData, no plug-in or decoder library needed. All
// numbers are 32-bit unsigned, little-endian, and everything is in whole
// words:
//
//   cx cy count                 the screen's size; how many parts follow
//   count x (x y w h)           each part, in rows from the top
//   the parts' pixels, coded    each part's w x h pixels in turn, its rows
//                               top first and read as one line (a stretch
//                               may go on from a row's end into the next),
//                               as a list of stretches up to its last pixel:
//     0x80000000 | n, colour      a run: n pixels of one colour
//     0x40000000 | n              rows: n pixels, each the same as the pixel
//                                 a row above it in the part (not in the
//                                 part's first row)
//     n, n x colour               a literal: n pixels as they are
//
// A colour is four bytes: red, green, blue, 255. A stretch has at least one
// pixel and ends within its part. The desktop's pictures are flat colours,
// text and lines, so most of a part is a few long runs or rows alike; a
// part with neither costs one word more than its pixels.
//
// A whole screen is one part the size of the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "viewing/ScreenFeed.h"

namespace velmar::webview {

inline constexpr std::size_t kFrameHeaderWords = 3;
inline constexpr std::uint32_t kRunFlag = 0x80000000u;
inline constexpr std::uint32_t kRowsFlag = 0x40000000u;
inline constexpr std::uint32_t kStretchPixels = 0x3FFFFFFFu;  // a stretch's word less its flags

// What one page has been sent, kept beside it. The desktop names the parts
// that may have changed (a window dragged: all it covered before and
// covers now); of those, only the tiles whose pixels differ from what the
// page has go out, runs of them side by side as one part.
class PageScreen {
 public:
  // Tiles are this many pixels square.
  static constexpr std::int32_t kTile = 16;
  // Fewer pixels of one colour than this go in a literal: a shorter run
  // costs as many bytes as its pixels, and a stretch more for the page.
  static constexpr std::int32_t kShortestRun = 4;

  // The message for an update; empty when nothing the page shows differs,
  // nullopt when the update's parts do not fit its pixels or the screen
  // (nothing of it is taken then).
  std::optional<std::vector<std::uint8_t>> encode(const viewing::ScreenUpdate& update);

 private:
  std::int32_t cx_ = 0, cy_ = 0;
  std::vector<std::uint8_t> shown_;  // blue, green, red, unused; rows top first
};

// A message read back as a page reads it: the screen's size and each part
// with its pixels (red, green, blue, 255 as one little-endian word).
// nullopt for a message that is not whole and exact: a part off the screen,
// a stretch past its part or the message, or bytes left over.
struct FramePart {
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::vector<std::uint32_t> pixels;  // rows top first
};
struct Frame {
  std::int32_t cx = 0, cy = 0;
  std::vector<FramePart> parts;
};
std::optional<Frame> readFrame(std::span<const std::uint8_t> message);

}  // namespace velmar::webview
