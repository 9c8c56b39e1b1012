// What the screen shows at one moment, as a picture that never changes: the
// window tree with each window's record, the kept drawings, the active
// window, the pointer and, while the desktop is locked, the lock screen's
// prompt. The server's thread takes one between requests and hands it to the
// render thread, which composes from it while the server goes on changing
// the desktop. Taking one is cheap: a window record is copied only when the
// window may have changed since the last picture, and kept drawings and
// pictures are shared, never copied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "server/Desktop.h"
#include "server/LockScreen.h"
#include "server/Paint.h"
#include "server/Render.h"

namespace velmar::server {

class Scene {
 public:
  const Screen& screen() const { return screen_; }
  // Only windows of the picture: the desktop's (none while locked), or the
  // window a picture was taken for.
  const Window* find(std::uint32_t hwnd) const;
  const std::vector<std::uint32_t>& topLevel() const { return topLevel_; }
  std::uint32_t active() const { return active_; }
  const KeptDrawing& kept(std::uint32_t hwnd) const;
  std::uint64_t drawVersion(std::uint32_t hwnd) const;
  // The lock screen's prompt while the desktop is locked, else none.
  const LockPrompt* lockPrompt() const { return lock_ ? &*lock_ : nullptr; }
  const PointerImage& pointer() const { return pointer_; }
  // Counts the server's requests that may have changed the screen.
  std::uint64_t generation() const { return generation_; }
  std::size_t windowCount() const { return windows_.size(); }

 private:
  friend class SceneTaker;
  struct Entry {
    std::shared_ptr<const Window> window;
    std::shared_ptr<const KeptDrawing> drawing;
    std::uint64_t drawVersion = 0;
  };
  Screen screen_;
  std::vector<std::uint32_t> topLevel_;
  std::unordered_map<std::uint32_t, Entry> windows_;
  std::uint32_t active_ = 0;
  std::optional<LockPrompt> lock_;
  PointerImage pointer_;
  std::uint64_t generation_ = 0;
};

// Takes the pictures, on the server's thread; remembers the window records
// of the last one, so that the next copies only what was touched since.
class SceneTaker {
 public:
  struct What {
    const LockPrompt* locked = nullptr;  // the lock screen over everything
    const PointerImage* pointer = nullptr;
    std::uint64_t generation = 0;
    bool desktop = true;           // the desktop's windows (never while locked)
    std::uint32_t alsoWindow = 0;  // a window and what lies in it, whatever the rest
  };
  std::shared_ptr<const Scene> take(const Desktop& desktop, Paints& paints, const What& what);

 private:
  struct Copy {
    std::uint64_t touch = 0;
    std::shared_ptr<const Window> window;
  };
  void add(const Desktop& desktop, Paints& paints, std::uint32_t root, Scene& scene,
           std::unordered_map<std::uint32_t, Copy>& copies);
  std::unordered_map<std::uint32_t, Copy> copies_;
};

}  // namespace velmar::server
