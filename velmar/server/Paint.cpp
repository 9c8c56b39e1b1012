#include "server/Paint.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_set>

#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using protocol::DrawOp;

namespace {

draw::Rect windowArea(const Window& w) { return {0, 0, w.rect.cx, w.rect.cy}; }

draw::Rect visibleBounds(const DrawOp& op) {
  return draw::intersect({op.x, op.y, op.cx, op.cy}, {op.clipX, op.clipY, op.clipCx, op.clipCy});
}

// An operation that paints every pixel of its rectangle hides what lies
// below it there.
bool opaque(const DrawOp& op) {
  switch (op.kind) {
    case protocol::kDrawFill: return true;
    case protocol::kDrawBitmap: return op.image.mask.empty();
    case protocol::kDrawBox: return (op.flags & 1) != 0;  // DRO_FILL
    default: return false;
  }
}

}  // namespace

namespace {

// Under the desktop, not under the object window (whose windows never show).
bool onDesktop(const Desktop& desktop, const Window& w) {
  const Window* up = &w;
  while (up->parent != HWND_DESKTOP && up->parent != HWND_OBJECT) {
    up = desktop.find(up->parent);
    if (!up) return false;
  }
  return up->parent == HWND_DESKTOP;
}

}  // namespace

std::vector<std::uint32_t> Paints::update(Desktop& changing) {
  Desktop::LayoutChanges changes = changing.takeLayoutChanges();
  // Only looked at from here on: a look changes no window.
  const Desktop& desktop = changing;
  std::vector<std::uint32_t> toPaint;
  if (changes.empty()) return toPaint;
  auto mark = [&](std::uint32_t hwnd, const draw::Rect& area) {
    if (invalidate(desktop, hwnd, area)) toPaint.push_back(hwnd);
  };

  // The changed windows and everything inside them: where they were, where
  // they are. Areas something left are vacated: what lies there now may
  // have been covered. Shown, resized or moved, a window paints whole.
  std::vector<draw::Rect> vacated;
  std::unordered_set<std::uint32_t> visited, whole;
  std::vector<std::uint32_t> wholeInOrder;
  std::vector<std::uint32_t> stack;
  for (std::uint32_t changed : changes.windows) {
    stack.push_back(changed);
    while (!stack.empty()) {
      std::uint32_t hwnd = stack.back();
      stack.pop_back();
      if (!visited.insert(hwnd).second) continue;
      auto old = placed_.find(hwnd);
      const Window* w = desktop.find(hwnd);
      if (!w) {
        if (old != placed_.end() && old->second.onScreen) vacated.push_back(old->second.screen);
        if (old != placed_.end()) placed_.erase(old);
        windows_.erase(hwnd);
        continue;
      }
      Placement now = placementOf(desktop, *w);
      bool wasShown = old != placed_.end() && old->second.onScreen;
      bool same = wasShown && now.onScreen && old->second.screen == now.screen;
      if (wasShown && !same) vacated.push_back(old->second.screen);
      if (now.onScreen && !same && onDesktop(desktop, *w) && whole.insert(hwnd).second) wholeInOrder.push_back(hwnd);
      placed_[hwnd] = now;
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
  }
  // A top-level window that went down in the order may uncover any window
  // where it lies - and only there: elsewhere the others keep their order
  // among themselves.
  for (std::uint32_t hwnd : changes.lowered) {
    auto p = placed_.find(hwnd);
    if (p != placed_.end() && p->second.onScreen) vacated.push_back(p->second.screen);
  }
  // One that went up shows more of itself, and the others only less: it
  // paints, they do not.
  for (std::uint32_t hwnd : changes.raised) {
    stack.push_back(hwnd);
    while (!stack.empty()) {
      std::uint32_t h = stack.back();
      stack.pop_back();
      auto p = placed_.find(h);
      const Window* w = desktop.find(h);
      if (!w || p == placed_.end() || !p->second.onScreen) continue;
      if (whole.insert(h).second) wholeInOrder.push_back(h);
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
  }

  if (vacated.empty()) {
    for (std::uint32_t hwnd : wholeInOrder)
      if (const Window* w = desktop.find(hwnd)) mark(hwnd, windowArea(*w));
    return toPaint;
  }
  // Every window on the screen, top first and each before its children,
  // paints whole or where a vacated area meets it.
  for (auto top = desktop.topLevel().begin(); top != desktop.topLevel().end(); ++top) {
    stack.push_back(*top);
    while (!stack.empty()) {
      std::uint32_t hwnd = stack.back();
      stack.pop_back();
      auto p = placed_.find(hwnd);
      if (p == placed_.end() || !p->second.onScreen) continue;  // nor anything inside it
      const Window* w = desktop.find(hwnd);
      if (!w) continue;
      const draw::Rect& screen = p->second.screen;
      bool hitAny = false;
      for (const draw::Rect& r : vacated) {
        draw::Rect hit = draw::intersect(r, screen);
        if (hit.empty()) continue;
        hitAny = true;
        if (!whole.count(hwnd)) mark(hwnd, hit.offset(-screen.x, -screen.y));
      }
      if (whole.count(hwnd)) mark(hwnd, windowArea(*w));
      // What lies outside a window is never shown of its children: a window
      // no vacated area meets has nothing inside it to paint for one.
      if (!hitAny) continue;
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
  }
  // Shown, resized or moved windows the walk did not reach.
  for (std::uint32_t hwnd : wholeInOrder)
    if (const Window* w = desktop.find(hwnd)) mark(hwnd, windowArea(*w));
  return toPaint;
}

bool Paints::invalidate(const Desktop& desktop, std::uint32_t hwnd, const draw::Rect& area) {
  const Window* w = desktop.find(hwnd);
  if (!w) return false;
  draw::Rect clipped = draw::intersect(area, windowArea(*w));
  if (clipped.empty()) return false;
  State& st = windows_[hwnd];
  st.invalid = draw::unite(st.invalid, clipped);
  if (st.paintPosted || !placementOf(desktop, *w).onScreen) return false;
  st.paintPosted = true;
  return true;
}

protocol::PaintReply Paints::begin(const Desktop& desktop, std::uint32_t hwnd, bool validate, bool drawingFollows) {
  protocol::PaintReply rep;
  const Window* w = desktop.find(hwnd);
  if (!w) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return rep;
  State& st = it->second;
  draw::Rect area = draw::intersect(st.invalid, windowArea(*w));
  if (!area.empty()) {
    rep.invalid = 1;
    rep.x = area.x;
    rep.y = area.y;
    rep.cx = area.cx;
    rep.cy = area.cy;
  }
  if (validate) {
    st.invalid = {};
    st.paintPosted = false;
    st.painting = drawingFollows;
  }
  return rep;
}

bool Paints::beginArea(const Desktop& desktop, std::uint32_t hwnd, const draw::Rect& area) {
  const Window* w = desktop.find(hwnd);
  if (!w) return false;
  State& st = windows_[hwnd];
  draw::Rect rest{};
  if (!st.invalid.empty()) {
    std::vector<draw::Rect> left;
    draw::subtract(st.invalid, area, left);
    for (const draw::Rect& r : left)
      if (!r.empty()) rest = draw::unite(rest, r);
  }
  st.invalid = rest;
  st.painting = true;
  st.paintPosted = !rest.empty() && placementOf(desktop, *w).onScreen;
  return st.paintPosted;
}

std::size_t Paints::waiting(const Desktop& desktop) const {
  std::size_t n = 0;
  for (const auto& [hwnd, st] : windows_)
    if ((st.paintPosted || st.painting) && desktop.find(hwnd)) ++n;
  return n;
}

namespace {

void cutOut(KeptDrawing& ops, const draw::Rect& r, std::size_t maxClips) {
  if (r.empty()) return;
  std::vector<draw::Rect> next;
  for (KeptOp& k : ops) {
    next.clear();
    for (const draw::Rect& c : k.clips) draw::subtract(c, r, next);
    if (next.size() <= maxClips) k.clips.swap(next);
  }
}

bool showsIn(const KeptOp& k, const draw::Rect& window) {
  draw::Rect bounds = draw::intersect({k.op->x, k.op->y, k.op->cx, k.op->cy}, window);
  return std::any_of(k.clips.begin(), k.clips.end(),
                     [&](const draw::Rect& c) { return !draw::intersect(bounds, c).empty(); });
}

std::size_t bytesOf(const KeptOp& k) {
  return k.op->image.pixels.size() + k.op->image.mask.size() + k.op->text.size();
}

}  // namespace

std::uint64_t Paints::drawVersion(std::uint32_t hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? 0 : it->second.version;
}

void Paints::draw(protocol::DrawBatch batch, const draw::Rect& window) {
  State& st = windows_[batch.hwnd];
  if (batch.paint & protocol::kBatchClosesPaint) st.painting = false;
  ++st.version;
  if (st.shared) {
    // A picture of the screen holds the drawing as it was; it stays so.
    st.ops = std::make_shared<KeptDrawing>(*st.ops);
    st.shared = false;
  }
  KeptDrawing& ops = *st.ops;
  draw::Rect area{batch.x, batch.y, batch.cx, batch.cy};
  // The newest drawing replaces what it covers: a paint its whole area,
  // other drawing where it is opaque.
  if (batch.paint & protocol::kBatchOpensPaint) cutOut(ops, area, kMaxClips);
  for (DrawOp& op : batch.ops) {
    draw::Rect clip{op.clipX, op.clipY, op.clipCx, op.clipCy};
    if (batch.paint & protocol::kBatchInPaint) clip = draw::intersect(clip, area);
    KeptOp k{std::make_shared<const DrawOp>(std::move(op)), {clip}};
    if (!showsIn(k, window)) continue;
    if (opaque(*k.op)) cutOut(ops, draw::intersect(visibleBounds(*k.op), clip), kMaxClips);
    ops.push_back(std::move(k));
  }
  // What shows nowhere in the window any more (covered, or outside after it shrank) goes.
  ops.erase(std::remove_if(ops.begin(), ops.end(), [&](const KeptOp& k) { return !showsIn(k, window); }), ops.end());
  if (ops.size() > kMaxOps) ops.erase(ops.begin(), ops.begin() + (ops.size() - kMaxOps));
  std::size_t bytes = 0;
  for (const KeptOp& k : ops) bytes += bytesOf(k);
  std::size_t drop = 0;
  while (bytes > kMaxBytes && drop + 1 < ops.size()) bytes -= bytesOf(ops[drop++]);
  ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(drop));
}

const KeptDrawing& Paints::kept(std::uint32_t hwnd) const {
  static const KeptDrawing none;
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? none : *it->second.ops;
}

std::shared_ptr<const KeptDrawing> Paints::share(std::uint32_t hwnd) {
  static const auto none = std::make_shared<const KeptDrawing>();
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return none;
  it->second.shared = true;
  return it->second.ops;
}

std::vector<DrawOp> Paints::listing(std::uint32_t hwnd) const {
  std::vector<DrawOp> out;
  for (const KeptOp& k : kept(hwnd)) {
    DrawOp op = *k.op;
    draw::Rect box;
    for (const draw::Rect& c : k.clips) box = draw::unite(box, c);
    op.clipX = box.x;
    op.clipY = box.y;
    op.clipCx = box.cx;
    op.clipCy = box.cy;
    out.push_back(std::move(op));
  }
  return out;
}

}  // namespace velmar::server
