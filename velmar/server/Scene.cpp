#include "server/Scene.h"

namespace velmar::server {

const Window* Scene::find(std::uint32_t hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.window.get();
}

const KeptDrawing& Scene::kept(std::uint32_t hwnd) const {
  static const KeptDrawing none;
  auto it = windows_.find(hwnd);
  return it == windows_.end() || !it->second.drawing ? none : *it->second.drawing;
}

std::uint64_t Scene::drawVersion(std::uint32_t hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? 0 : it->second.drawVersion;
}

void SceneTaker::add(const Desktop& desktop, Paints& paints, std::uint32_t root, Scene& scene,
                     std::unordered_map<std::uint32_t, Copy>& copies) {
  std::vector<std::uint32_t> stack{root};
  while (!stack.empty()) {
    std::uint32_t hwnd = stack.back();
    stack.pop_back();
    const Window* w = desktop.find(hwnd);
    if (!w || scene.windows_.count(hwnd)) continue;
    // A record untouched since the last picture is that picture's.
    std::uint64_t touch = desktop.touchOf(hwnd);
    Copy copy;
    if (auto had = copies_.find(hwnd); had != copies_.end() && had->second.touch == touch) copy = had->second;
    else copy = {touch, std::make_shared<const Window>(*w)};
    scene.windows_[hwnd] = {copy.window, paints.share(hwnd), paints.drawVersion(hwnd)};
    copies[hwnd] = std::move(copy);
    stack.insert(stack.end(), w->children.begin(), w->children.end());
  }
}

std::shared_ptr<const Scene> SceneTaker::take(const Desktop& desktop, Paints& paints, const What& what) {
  auto scene = std::make_shared<Scene>();
  scene->screen_ = desktop.screen();
  scene->generation_ = what.generation;
  scene->active_ = desktop.active();
  if (what.pointer) scene->pointer_ = *what.pointer;
  std::unordered_map<std::uint32_t, Copy> copies;
  copies.reserve(copies_.size());
  scene->windows_.reserve(copies_.size());
  if (what.locked) {
    // Nothing of the desktop is in the picture while it is locked, so that
    // nothing of it can show.
    scene->lock_ = *what.locked;
  } else if (what.desktop) {
    // A host window's stand-in is not on this screen: the host shows it.
    for (std::uint32_t top : desktop.topLevel())
      if (const Window* w = desktop.find(top); w && !w->hostWindow()) scene->topLevel_.push_back(top);
    for (std::uint32_t top : scene->topLevel_) add(desktop, paints, top, *scene, copies);
  }
  if (what.alsoWindow) add(desktop, paints, what.alsoWindow, *scene, copies);
  if (what.desktop && !what.locked) {
    copies_ = std::move(copies);  // what is no longer on the desktop goes
    return scene;
  }
  // A picture of less than the desktop keeps the others' records for the next.
  for (auto& [hwnd, copy] : copies) copies_[hwnd] = std::move(copy);
  return scene;
}

}  // namespace velmar::server
