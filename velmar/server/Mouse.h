// The desktop's mouse: where it is, which buttons are down, which window
// holds it while a button is down, and a frame being dragged by its title
// or sized by its border.
#pragma once

#include <array>
#include <cstdint>

#include "server/Render.h"

namespace velmar::server {

// A message for a window, taken from the system input queue.
struct MouseMessage {
  std::uint32_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t mp1 = 0, mp2 = 0;
  std::int32_t x = 0, y = 0;  // on the screen
};

struct MouseState {
  PointerImage pointer;               // position and shape
  std::uint32_t buttons = 0;          // bit n-1 for button n
  std::uint32_t capture = 0;          // gets moves and the release while a button is down
  std::uint32_t setCapture = 0;       // took the mouse with WinSetCapture: gets every message until it lets go
  std::uint32_t dragFrame = 0;        // a frame moving with the mouse
  std::int32_t grabX = 0, grabY = 0;  // where in the frame it was taken
  std::uint32_t sizeFrame = 0;        // a frame sized by its border with the mouse
  std::uint32_t sizeEdges = 0;        // the edges that move (draw::frame::kEdge...)
  std::int32_t sizeFromX = 0, sizeFromY = 0;  // where on the screen the border was taken
  std::int32_t startX = 0, startY = 0, startCx = 0, startCy = 0;  // the frame then
  std::uint32_t pressedFrame = 0;     // a frame whose button is held down
  int pressedPart = 0;                // which one (frame::Part)
  std::array<std::uint32_t, 3> downIn{};  // the window each button went down in
  std::uint64_t lastIconClickMs = 0;
  std::uint32_t lastIconClick = 0;
};

// Two clicks on the same icon within this time restore it.
inline constexpr std::uint64_t kDoubleClickMs = 500;

}  // namespace velmar::server
