// Composes the screen from the desktop's windows: the background, frames
// with their borders, title bars and buttons, menu bars and open menus,
// minimized windows as icons, each window's kept drawing
// clipped to it in z-order, and the mouse pointer.
#pragma once

#include <cstdint>
#include <optional>

#include "draw/Canvas.h"
#include "server/Desktop.h"
#include "server/Paint.h"

namespace velmar::server {

struct LockPrompt;

// The mouse pointer as the screen shows it.
struct PointerImage {
  std::int32_t x = 512, y = 384;    // where the mouse is: it starts in the middle
  std::uint32_t system = 1;         // SPTR_ARROW, SPTR_WAIT, or 0 for `picture`
  std::optional<draw::Picture> picture;
  std::int32_t xHotspot = 0, yHotspot = 0;
};

// Where a menu window's bar lies on the screen: its own rectangle, or for
// a system menu window without a size, its frame's system-menu icon.
draw::Rect menuBarArea(const Desktop& desktop, const Window& menuWindow);

class Renderer {
 public:
  Renderer(const Desktop& desktop, const Paints& paints) : desktop_(desktop), paints_(paints) {}

  // The whole screen into a canvas of the screen's size; the pointer is
  // drawn when one is given. This is what a live viewer shows.
  void renderScreen(draw::Canvas& canvas, const PointerImage* pointer) const;
  // One window and what lies inside it, alone, into a canvas of its size.
  // Nothing for a window that does not exist.
  std::optional<draw::Canvas> renderWindow(std::uint32_t hwnd) const;
  // While the desktop is locked the screen shows the lock screen over
  // everything, with this prompt (RenderLockScreen.cpp).
  void showLocked(const LockPrompt* prompt) { lockPrompt_ = prompt; }

 private:
  void window(draw::Canvas& c, const Window& w, std::int32_t ox, std::int32_t oy, const draw::Rect& clip) const;
  // A frame's background and menu bar, below its drawing and its children;
  // its border and title row, over them.
  void frameParts(draw::Canvas& c, const Window& w, const draw::Rect& screen) const;
  void frameEdges(draw::Canvas& c, const Window& w, const draw::Rect& screen) const;
  void icon(draw::Canvas& c, const Window& w, const draw::Rect& screen, const draw::Rect& clip) const;
  void keptDrawing(draw::Canvas& c, const Window& w, const draw::Rect& screen, const draw::Rect& clip) const;
  void drawOp(draw::Canvas& c, const protocol::DrawOp& op, const draw::Rect& screen) const;
  void menuBar(draw::Canvas& c, const Window& w, const draw::Rect& screen) const;
  void openMenus(draw::Canvas& c) const;
  void pointer(draw::Canvas& c, const PointerImage& p) const;
  void lockScreen(draw::Canvas& c, const LockPrompt& prompt) const;

  const Desktop& desktop_;
  const Paints& paints_;
  const LockPrompt* lockPrompt_ = nullptr;
};

}  // namespace velmar::server
