/*
 * Works out where the screen differs from the last frame and redraws only there. detect reduces
 * each visible window to a Look, compares it with the Looks kept from the frame before and gathers
 * the differences as rectangles in damage_. compose renders each of them into base_, copies it to
 * shown_ and draws the pointer on that copy only. Frames with damage are counted and their
 * rectangles kept in history_, from which changedSince answers. The list compose returns is
 * damage_ itself, so it holds only until the next call.
 */
#include "server/Compositor.h"

#include "server/LockScreen.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "protocol/Wire.h"
#include "server/FrameGeometry.h"
#include "velmar/win.h"

namespace velmar::server {

namespace {

// FNV-1a over what makes up a window's look.
struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  Hash& bytes(const void* p, std::size_t n) {
    auto b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return *this;
  }
  template <class T>
  Hash& add(const T& v) {
    // The raw bytes are hashed, so a type like std::string, whose bytes hold a pointer instead of
    // the text, must not get in here.
    static_assert(std::is_trivially_copyable_v<T>);
    return bytes(&v, sizeof v);
  }
  // The length goes first, so that "ab" then "c" hashes other bytes than "a" then "bc".
  Hash& add(const std::string& s) { return add(s.size()).bytes(s.data(), s.size()); }
};

draw::Rect rectOf(const Rect& r) { return {r.x, r.y, r.cx, r.cy}; }

std::int64_t areaOf(const draw::Rect& r) { return static_cast<std::int64_t>(r.cx) * r.cy; }

// The positions in `after` of entries in both sequences that keep their
// order relative to each other (a longest common run, by patience sorting);
// the others moved.
std::vector<bool> keptOrder(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after) {
  std::unordered_map<std::uint32_t, std::size_t> was;
  for (std::size_t i = 0; i < before.size(); ++i) was[before[i]] = i;
  std::vector<std::size_t> common;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (was.count(after[i])) common.push_back(i);
  // A key is the old position of a common entry, so entries that kept their order have rising
  // keys. Before A B C D and after A C D B give 0 2 3 1; the longest rising run is 0 2 3, so only
  // B moved.
  std::vector<std::size_t> keys(common.size());
  for (std::size_t i = 0; i < common.size(); ++i) keys[i] = was[after[common[i]]];
  // tails[n] is the entry with the smallest key that ends a rising run of n + 1 entries. prev
  // links an entry to the one before it in its run, with SIZE_MAX at the start.
  std::vector<std::size_t> tails, prev(common.size(), SIZE_MAX);
  for (std::size_t i = 0; i < common.size(); ++i) {
    auto pos = std::lower_bound(tails.begin(), tails.end(), keys[i],
                                [&](std::size_t t, std::size_t k) { return keys[t] < k; });
    if (pos != tails.begin()) prev[i] = *(pos - 1);
    if (pos == tails.end()) tails.push_back(i);
    else *pos = i;
  }
  // Entries found only in after stay true: they are new, not moved.
  std::vector<bool> kept(after.size(), true);
  for (std::size_t i : common) kept[i] = false;
  for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = prev[i]) kept[common[i]] = true;
  return kept;
}

}  // namespace

Compositor::Compositor(const Screen& screen) : base_(screen.cx, screen.cy), shown_(screen.cx, screen.cy) {}

// Splits a window's look in two: a change in body redraws the whole area, a change in titleLook
// only the title row. What is left out of both hashes, the area and the popups goes unnoticed.
Compositor::Look Compositor::lookOf(const Scene& scene, const Window& w, const draw::Rect& area) const {
  Look l;
  l.hwnd = w.hwnd;
  l.area = area;
  bool active = scene.active() == w.hwnd;
  Hash body;
  body.add(w.rect.x).add(w.rect.y).add(w.rect.cx).add(w.rect.cy).add(area.x).add(area.y);
  body.add(w.style & (WS_VISIBLE | WS_MINIMIZED | WS_MAXIMIZED | WS_DISABLED)).add(w.id).add(w.frameFlags);
  body.add(w.isDesktopWindow).add(w.className).add(scene.drawVersion(w.hwnd));
  if (w.icon) body.add(w.icon->cx).add(w.icon->cy).bytes(w.icon->pixels.data(), w.icon->pixels.size());
  if (!w.menu.items.empty() || w.menu.openSubmenu) {
    protocol::Writer menu;
    // Written out as bytes, so that the menu is compared by its content.
    menu.put(w.menu);
    body.bytes(menu.buffer().data(), menu.buffer().size());
  }
  bool titled = frame::isFrame(w) && !(w.parent == HWND_DESKTOP && w.minimized());
  if (titled) {
    // The title row alone shows the frame's text and whether it is active.
    frame::Layout layout = frame::layout(w, scene.screen().cxBorder);
    l.title = layout.titleRow.offset(area.x, area.y);
    l.titleLook = Hash().add(active).add(w.text).h;
  } else {
    // Without a title row of its own, a change of text or activity has to redraw the whole window.
    body.add(active).add(w.text);
  }
  l.body = body.h;
  l.popups = Renderer(scene).openMenuAreas(w);
  return l;
}

void Compositor::collect(const Scene& scene, std::vector<Look>& out) const {
  out.clear();
  // Back to front, each window before its children, as the screen is drawn.
  struct Item {
    std::uint32_t hwnd;
    std::int32_t ox, oy;
  };
  // The last entry is taken first, so the top-level windows come out in reverse. Children are
  // pushed on top and so come out before the next top-level window. ox and oy are the parent's
  // origin on the screen.
  std::vector<Item> stack;
  const auto& tops = scene.topLevel();
  for (std::uint32_t h : tops) stack.push_back({h, 0, 0});
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    const Window* w = scene.find(it.hwnd);
    // A hidden window takes its children with it, as they are never pushed.
    if (!w || !w->visible()) continue;
    draw::Rect screen = rectOf(w->rect).offset(it.ox, it.oy);
    if (w->parent == HWND_DESKTOP && w->minimized()) {
      // Shown as its icon, with its title beneath.
      out.push_back(lookOf(scene, *w, {screen.x - 16, screen.y - 16, screen.cx + 32, screen.cy + 16}));
      continue;
    }
    out.push_back(lookOf(scene, *w, screen));
    for (std::uint32_t child : w->children) stack.push_back({child, screen.x, screen.y});
  }
}

void Compositor::addDamage(const draw::Rect& r) {
  // Clipping here keeps rectangles in damage_ non-empty and within the canvas.
  draw::Rect c = draw::intersect(r, {0, 0, base_.width(), base_.height()});
  if (!c.empty()) damage_.push_back(c);
}

void Compositor::damageChanges(const std::vector<Look>& now) {
  std::unordered_map<std::uint32_t, const Look*> before;
  for (const Look& l : looks_) before[l.hwnd] = &l;
  for (const Look& l : now) {
    auto it = before.find(l.hwnd);
    if (it == before.end()) {
      addDamage(l.area);
      for (const draw::Rect& p : l.popups) addDamage(p);
      continue;
    }
    const Look& old = *it->second;
    // What is left in before after the loop are the windows that went. old stays valid because it
    // refers into looks_, not into this map.
    before.erase(it);
    // The sizes are compared first, as std::equal would otherwise read past the end of a shorter
    // new list.
    bool popupsMoved = old.popups.size() != l.popups.size() ||
                       !std::equal(old.popups.begin(), old.popups.end(), l.popups.begin());
    if (!(old.area == l.area) || old.body != l.body || popupsMoved) {
      // Both places count: the old one shows what lay behind, the new one shows the window.
      addDamage(old.area);
      addDamage(l.area);
      for (const draw::Rect& p : old.popups) addDamage(p);
      for (const draw::Rect& p : l.popups) addDamage(p);
    } else if (old.titleLook != l.titleLook) {
      addDamage(l.title);
    }
  }
  for (const auto& [hwnd, old] : before) {
    addDamage(old->area);
    for (const draw::Rect& p : old->popups) addDamage(p);
  }
  // A window that changed its place in the order shows differently where it lies.
  std::vector<std::uint32_t> was, is;
  for (const Look& l : looks_) was.push_back(l.hwnd);
  for (const Look& l : now) is.push_back(l.hwnd);
  if (was == is) return;
  std::vector<bool> kept = keptOrder(was, is);
  for (std::size_t i = 0; i < now.size(); ++i)
    if (!kept[i]) addDamage(now[i].area);
}

void Compositor::mergeDamage() {
  // Overlapping rectangles become their bounding box, until none overlap.
  for (bool merged = true; merged;) {
    // The scan starts again after each merge, because the larger box may overlap rectangles
    // already passed. Each merge removes one, so the loop ends.
    merged = false;
    for (std::size_t i = 0; i < damage_.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < damage_.size(); ++j) {
        if (draw::intersect(damage_[i], damage_[j]).empty()) continue;
        damage_[i] = draw::unite(damage_[i], damage_[j]);
        damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
  }
  if (damage_.size() > kMaxRects) {
    draw::Rect box;
    for (const draw::Rect& r : damage_) box = draw::unite(box, r);
    damage_.assign(1, box);
  }
  std::int64_t total = 0;
  for (const draw::Rect& r : damage_) total += areaOf(r);
  draw::Rect all{0, 0, base_.width(), base_.height()};
  // On a screen of 10,000 pixels, a damage of 7,500 is still drawn in parts and 7,501 redraws
  // everything.
  if (total * kWholeDenominator > areaOf(all) * kWholeNumerator) damage_.assign(1, all);
}

void Compositor::detect(const Scene& scene) {
  damage_.clear();
  std::vector<Look> now;
  collect(scene, now);
  const PointerImage& pointer = scene.pointer();
  Hash h;
  h.add(pointer.system).add(pointer.xHotspot).add(pointer.yHotspot).add(pointer.picture != nullptr);
  if (pointer.picture) h.add(pointer.picture->cx).add(pointer.picture->cy).bytes(
      pointer.picture->pixels.data(), pointer.picture->pixels.size() * sizeof(std::uint32_t));
  PointerLook pointerNow{Renderer::pointerArea(pointer), h.h};
  // The lock screen covers everything: a change of it is a change of the whole screen.
  std::optional<std::pair<std::size_t, std::string>> lockNow;
  if (const LockPrompt* prompt = scene.lockPrompt()) lockNow.emplace(prompt->typed, prompt->message);
  // With the whole screen damaged there is no need to compare windows, but their Looks are still
  // kept below for the next frame.
  if (!composed_ || lockNow != lockLook_) {
    addDamage({0, 0, base_.width(), base_.height()});
    composed_ = true;
  } else {
    damageChanges(now);
  }
  if (pointer_ != pointerNow) {
    // Where the pointer was has to be redrawn too, or its picture would stay behind in shown_.
    if (pointer_) addDamage(pointer_->area);
    addDamage(pointerNow.area);
  }
  looks_ = std::move(now);
  pointer_ = pointerNow;
  lockLook_ = std::move(lockNow);
  // A frame without damage is neither counted nor recorded, so the last history_ entry always
  // belongs to frame_.
  if (damage_.empty()) return;
  mergeDamage();
  ++frame_;
  history_.push_back(damage_);
  if (history_.size() > kHistory) history_.pop_front();
}

const std::vector<draw::Rect>& Compositor::compose(const Scene& scene) {
  detect(scene);
  Renderer renderer(scene);
  for (const draw::Rect& r : damage_) {
    renderer.renderArea(base_, r);
    shown_.copy(base_, r);
    if (!draw::intersect(r, pointer_->area).empty()) {
      // The clip keeps the drawing inside the part just copied from base_; the rest of shown_
      // still has its pointer. detect has set pointer_ by now.
      shown_.setClip(r);
      renderer.drawPointer(shown_, scene.pointer());
    }
  }
  return damage_;
}

std::optional<std::vector<draw::Rect>> Compositor::changedSince(std::uint64_t frame) const {
  // At frame 70 with 64 entries kept, frame 6 can still be answered and frame 5 cannot. The
  // current frame gives an empty list, not nullopt; a later one is refused before the subtraction
  // could wrap.
  if (frame == 0 || frame > frame_ || frame_ - frame > history_.size()) return std::nullopt;
  std::vector<draw::Rect> out;
  for (std::size_t i = history_.size() - static_cast<std::size_t>(frame_ - frame); i < history_.size(); ++i)
    out.insert(out.end(), history_[i].begin(), history_[i].end());
  return out;
}

}  // namespace velmar::server
