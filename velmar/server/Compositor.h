// The screen as the live viewer sees it, kept from frame to frame: each
// frame composes only where something changed since the last one - a window
// that came, went, moved, restacked or drew, a title bar whose window became
// (in)active, an open menu, the pointer, the lock screen - and only what
// shows there. It composes from pictures of the desktop (Scene), one after
// the other, on the render thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "draw/Canvas.h"
#include "server/Desktop.h"
#include "server/Render.h"
#include "server/Scene.h"

namespace velmar::server {

class Compositor {
 public:
  explicit Compositor(const Screen& screen);

  // Brings the kept screen up to what the picture shows; returns where it
  // changed.
  const std::vector<draw::Rect>& compose(const Scene& scene);
  // The screen with the pointer, and without it.
  const draw::Canvas& screen() const { return shown_; }
  const draw::Canvas& withoutPointer() const { return base_; }
  // Counts the frames that changed something; 0 before the first.
  std::uint64_t frame() const { return frame_; }
  // Where the screen changed after `frame`; nothing when that is too long
  // ago to tell (the whole screen must go).
  std::optional<std::vector<draw::Rect>> changedSince(std::uint64_t frame) const;
  static constexpr std::size_t kHistory = 64;

  // Above this share of the screen, one frame composes it whole.
  static constexpr std::int64_t kWholeNumerator = 3, kWholeDenominator = 4;
  static constexpr std::size_t kMaxRects = 32;

 private:
  // What one window shows, as far as the screen can tell it apart.
  struct Look {
    std::uint32_t hwnd = 0;
    draw::Rect area;   // on the screen
    draw::Rect title;  // a frame's title row on the screen, else empty
    std::uint64_t body = 0, titleLook = 0;
    std::vector<draw::Rect> popups;
  };
  struct PointerLook {
    draw::Rect area;
    std::uint64_t look = 0;
    bool operator==(const PointerLook&) const = default;
  };

  void detect(const Scene& scene);
  void collect(const Scene& scene, std::vector<Look>& out) const;
  Look lookOf(const Scene& scene, const Window& w, const draw::Rect& area) const;
  void damageChanges(const std::vector<Look>& now);
  void addDamage(const draw::Rect& r);
  void mergeDamage();

  draw::Canvas base_, shown_;
  bool composed_ = false;
  std::vector<Look> looks_;
  std::optional<PointerLook> pointer_;
  std::vector<draw::Rect> damage_;
  std::uint64_t frame_ = 0;
  std::deque<std::vector<draw::Rect>> history_;  // the damage of the last frames, newest last
  std::optional<std::pair<std::size_t, std::string>> lockLook_;  // dots typed and message, while locked
};

}  // namespace velmar::server
