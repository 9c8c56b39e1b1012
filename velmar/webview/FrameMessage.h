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
#include <vector>

#include "viewing/ScreenFeed.h"

namespace velmar::webview {

inline constexpr std::size_t kFrameHeaderWords = 3;

std::vector<std::uint8_t> encodeFrame(const viewing::ScreenUpdate& update);

}  // namespace velmar::webview
