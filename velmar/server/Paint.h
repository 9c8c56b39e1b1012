// What the desktop keeps of every window's drawing, and which windows must
// paint: each window has an invalid area that grows when it is shown,
// uncovered, resized or invalidated, and a kept drawing (a display list)
// that its newest paint replaces where it covers it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "draw/Geometry.h"
#include "protocol/Protocol.h"
#include "server/Desktop.h"

namespace velmar::server {

// Where a window lies on the screen and whether it shows there at all: it
// and its ancestors visible, none of them minimized (a minimized frame shows
// as its icon, itself but none of its children), none of them a host
// window's stand-in (the host shows that one).
struct Placement {
  bool onScreen = false;
  draw::Rect screen;
};
// Tree: the desktop, or a picture of it taken for the screen (Scene).
template <class Tree>
Placement placementOf(const Tree& tree, const Window& w) {
  Placement p;
  p.onScreen = w.visible() && !w.hostWindow();
  p.screen = {w.rect.x, w.rect.y, w.rect.cx, w.rect.cy};
  for (const Window* up = tree.find(w.parent); up; up = tree.find(up->parent)) {
    if (!up->visible() || up->minimized() || up->hostWindow()) p.onScreen = false;
    p.screen = p.screen.offset(up->rect.x, up->rect.y);
  }
  if (p.screen.empty()) p.onScreen = false;
  return p;
}

// One kept operation and the parts of its window where it still shows:
// newer drawing cuts what it covers out of them. The operation itself never
// changes once kept, so that pictures of the screen share it.
struct KeptOp {
  std::shared_ptr<const protocol::DrawOp> op;
  std::vector<draw::Rect> clips;
};
using KeptDrawing = std::vector<KeptOp>;

class Paints {
 public:
  // Takes the desktop's layout changes since the last call and makes invalid
  // what was shown, resized, moved or uncovered by them. Returns the windows
  // that newly need a WM_PAINT. Costs nothing when nothing moved.
  std::vector<std::uint32_t> update(Desktop& desktop);

  // Adds to a window's invalid area (window coordinates); true when the
  // window newly needs a WM_PAINT.
  bool invalidate(const Desktop& desktop, std::uint32_t hwnd, const draw::Rect& area);
  // The invalid area, and (validate) makes the window valid; with
  // drawingFollows the window counts as painting until its batch comes.
  protocol::PaintReply begin(const Desktop& desktop, std::uint32_t hwnd, bool validate, bool drawingFollows = false);
  // A paint of `area` the program chose itself, its drawing to come: only
  // that area becomes valid. True when some of the window stays invalid and
  // is on the screen, for another WM_PAINT.
  bool beginArea(const Desktop& desktop, std::uint32_t hwnd, const draw::Rect& area);
  // Windows that were told to paint, or are painting, and have not drawn
  // yet: the screen does not show their latest state.
  std::size_t waiting(const Desktop& desktop) const;

  // window: the window's own rectangle (0, 0, cx, cy). The batch's
  // operations are kept as they come, not copied.
  void draw(protocol::DrawBatch batch, const draw::Rect& window);
  const KeptDrawing& kept(std::uint32_t hwnd) const;
  // The kept drawing as it stands, for a picture of the screen: never
  // changed after this, the next drawing of the window changes a copy.
  std::shared_ptr<const KeptDrawing> share(std::uint32_t hwnd);
  // Counts the changes of a window's kept drawing, so that the screen can
  // tell which windows drew since it last looked.
  std::uint64_t drawVersion(std::uint32_t hwnd) const;
  // The kept drawing as `velmar draws` lists it: each operation with the
  // box round the parts where it still shows as its clip.
  std::vector<protocol::DrawOp> listing(std::uint32_t hwnd) const;

  // Most operations, and bytes of pictures and texts, one window keeps;
  // the oldest go first.
  static constexpr std::size_t kMaxOps = 4096;
  static constexpr std::size_t kMaxBytes = 32u << 20;
  // An operation cut into more pieces than this stays whole instead.
  static constexpr std::size_t kMaxClips = 16;

 private:
  struct State {
    draw::Rect invalid;
    bool paintPosted = false;
    bool painting = false;
    // Copied before a change once shared (see share).
    std::shared_ptr<KeptDrawing> ops = std::make_shared<KeptDrawing>();
    bool shared = false;
    std::uint64_t version = 0;
  };
  // Where each window was at the last update.
  std::unordered_map<std::uint32_t, Placement> placed_;
  std::unordered_map<std::uint32_t, State> windows_;
};

}  // namespace velmar::server
