// The screen as the page receives it: one binary WebSocket message a frame,
// in a form a page's script reads with a DataView and draws with
// putImageData, no plug-in or decoder needed. All numbers are 32-bit
// unsigned, little-endian:
//
//   cx cy count                 the screen's size; how many parts follow
//   count x (x y w h)           each part, in rows from the top
//   the parts' pixels           each part's rows, top first, four bytes a
//                               pixel: red, green, blue, 255
//
// A whole screen is one part the size of the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "viewing/ScreenFeed.h"

namespace velmar::webview {

inline constexpr std::size_t kFrameHeaderWords = 3;

// What one page has been sent, kept beside it. The desktop names the parts
// that may have changed (a window dragged: all it covered before and
// covers now); of those, only the tiles whose pixels differ from what the
// page has go out, runs of them side by side as one part.
class PageScreen {
 public:
  // Tiles are this many pixels square.
  static constexpr std::int32_t kTile = 16;

  // The message for an update; empty when nothing the page shows differs,
  // nullopt when the update's parts do not fit its pixels or the screen
  // (nothing of it is taken then).
  std::optional<std::vector<std::uint8_t>> encode(const viewing::ScreenUpdate& update);

 private:
  std::int32_t cx_ = 0, cy_ = 0;
  std::vector<std::uint8_t> shown_;  // blue, green, red, unused; rows top first
};

}  // namespace velmar::webview
