// Composes the screen from the desktop's windows: the background, frames
// with their borders, title bars and buttons, menu bars and open menus,
// minimized windows as icons, each window's kept drawing
// clipped to it in z-order, and the mouse pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "draw/Canvas.h"
#include "server/Desktop.h"
#include "server/Paint.h"

namespace velmar::server {

struct LockPrompt;
class Scene;

// The mouse pointer as the screen shows it.
struct PointerImage {
  std::int32_t x = 512, y = 384;    // where the mouse is: it starts in the middle
  std::uint32_t system = 1;         // SPTR_ARROW, SPTR_WAIT, or 0 for `picture`
  std::shared_ptr<const draw::Picture> picture;  // shared with the pictures of the screen
  std::int32_t xHotspot = 0, yHotspot = 0;
};

// Where a menu window's bar lies on the screen: its own rectangle, or for
// a system menu window without a size, its frame's system-menu icon. Tree:
// the desktop, or a picture of it (Scene).
template <class Tree>
draw::Rect menuBarArea(const Tree& tree, const Window& menuWindow);

// Composes from a picture of the desktop (Scene), never from the desktop
// itself: what it reads does not change under it.
class Renderer {
 public:
  explicit Renderer(const Scene& scene) : scene_(scene) {}

  // The whole screen into a canvas of the screen's size; the pointer is
  // drawn when one is given. This is what a live viewer shows.
  void renderScreen(draw::Canvas& canvas, const PointerImage* pointer) const;
  // Only `area` of the screen, without the pointer: the desktop, the windows
  // that show there (none below one that covers the area whole) and the
  // open menus.
  void renderArea(draw::Canvas& canvas, const draw::Rect& area) const;
  // The pointer alone, over what the canvas holds.
  void drawPointer(draw::Canvas& canvas, const PointerImage& p) const { pointer(canvas, p); }
  // Where the pointer draws: its box on the screen.
  static draw::Rect pointerArea(const PointerImage& p);
  // The boxes of a menu window's open submenus on the screen.
  std::vector<draw::Rect> openMenuAreas(const Window& menuWindow) const;
  // One window and what lies inside it, alone, into a canvas of its size.
  // Nothing for a window that is not in the picture, or one too large to
  // draw (draw::fitsInMemory).
  std::optional<draw::Canvas> renderWindow(std::uint32_t hwnd) const;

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
  // While the desktop is locked the screen shows the lock screen over
  // everything (RenderLockScreen.cpp).
  void lockScreen(draw::Canvas& c, const LockPrompt& prompt) const;

  const Scene& scene_;
};

}  // namespace velmar::server
