#include "server/Paint.h"

#include <algorithm>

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

const Placement* find(const std::vector<std::pair<std::uint32_t, Placement>>& v, std::uint32_t hwnd) {
  auto it = std::lower_bound(v.begin(), v.end(), hwnd, [](const auto& e, std::uint32_t h) { return e.first < h; });
  return it != v.end() && it->first == hwnd ? &it->second : nullptr;
}

}  // namespace

Placement placementOf(const Desktop& desktop, const Window& w) {
  Placement p;
  p.onScreen = w.visible();
  p.screen = {w.rect.x, w.rect.y, w.rect.cx, w.rect.cy};
  for (const Window* up = desktop.find(w.parent); up; up = desktop.find(up->parent)) {
    if (!up->visible() || up->minimized()) p.onScreen = false;
    p.screen = p.screen.offset(up->rect.x, up->rect.y);
  }
  if (p.screen.empty()) p.onScreen = false;
  return p;
}

void Paints::snapshot(const Desktop& desktop, std::vector<Seen>& out) const {
  out.clear();
  // Depth first, each window before its children.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // window, its top-level window
  for (auto it = desktop.topLevel().rbegin(); it != desktop.topLevel().rend(); ++it) stack.push_back({*it, *it});
  while (!stack.empty()) {
    auto [hwnd, top] = stack.back();
    stack.pop_back();
    const Window* w = desktop.find(hwnd);
    if (!w) continue;
    out.push_back({hwnd, top, placementOf(desktop, *w)});
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back({*it, top});
  }
}

std::vector<std::uint32_t> Paints::update(const Desktop& desktop) {
  std::vector<Seen> now;
  snapshot(desktop, now);
  std::vector<std::pair<std::uint32_t, Placement>> before, after;
  for (const Seen& s : seen_) before.push_back({s.hwnd, s.place});
  for (const Seen& s : now) after.push_back({s.hwnd, s.place});
  std::sort(before.begin(), before.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(after.begin(), after.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<std::uint32_t> toPaint;
  auto mark = [&](std::uint32_t hwnd, const draw::Rect& area) {
    if (invalidate(desktop, hwnd, area)) toPaint.push_back(hwnd);
  };

  // Areas that something left, moved from or changed its place in the
  // z-order over: what lies there now may have been covered.
  std::vector<draw::Rect> vacated;
  for (const auto& [hwnd, old] : before) {
    const Placement* cur = find(after, hwnd);
    if (!cur) windows_.erase(hwnd);
    if (!old.onScreen) continue;
    if (!cur || !cur->onScreen || !(cur->screen == old.screen)) vacated.push_back(old.screen);
  }
  std::vector<std::uint32_t> order = desktop.topLevel();
  std::vector<std::uint32_t> oldCommon, newCommon;
  for (std::uint32_t h : order_)
    if (std::find(order.begin(), order.end(), h) != order.end()) oldCommon.push_back(h);
  for (std::uint32_t h : order)
    if (std::find(order_.begin(), order_.end(), h) != order_.end()) newCommon.push_back(h);
  for (std::size_t i = 0; i < newCommon.size() && i < oldCommon.size(); ++i) {
    if (newCommon[i] == oldCommon[i]) continue;
    const Placement* cur = find(after, newCommon[i]);
    if (cur && cur->onScreen) vacated.push_back(cur->screen);
  }

  for (const Seen& s : now) {
    if (!s.place.onScreen) continue;
    const Placement* old = find(before, s.hwnd);
    const Window* w = desktop.find(s.hwnd);
    // Shown, resized or moved: the whole window paints.
    if (!old || !old->onScreen || !(old->screen == s.place.screen)) {
      mark(s.hwnd, windowArea(*w));
      continue;
    }
    for (const draw::Rect& r : vacated) {
      draw::Rect hit = draw::intersect(r, s.place.screen);
      if (!hit.empty()) mark(s.hwnd, hit.offset(-s.place.screen.x, -s.place.screen.y));
    }
  }
  seen_ = std::move(now);
  order_ = std::move(order);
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

std::size_t Paints::waiting(const Desktop& desktop) const {
  std::size_t n = 0;
  for (const auto& [hwnd, st] : windows_)
    if ((st.paintPosted || st.painting) && desktop.find(hwnd)) ++n;
  return n;
}

namespace {

// What is left of c once r is taken out: up to four rectangles.
void subtract(const draw::Rect& c, const draw::Rect& r, std::vector<draw::Rect>& out) {
  draw::Rect i = draw::intersect(c, r);
  if (i.empty()) {
    out.push_back(c);
    return;
  }
  if (i.top() < c.top()) out.push_back({c.x, i.top(), c.cx, c.top() - i.top()});
  if (i.y > c.y) out.push_back({c.x, c.y, c.cx, i.y - c.y});
  if (i.x > c.x) out.push_back({c.x, i.y, i.x - c.x, i.cy});
  if (i.right() < c.right()) out.push_back({i.right(), i.y, c.right() - i.right(), i.cy});
}

void cutOut(std::vector<KeptOp>& ops, const draw::Rect& r, std::size_t maxClips) {
  if (r.empty()) return;
  std::vector<draw::Rect> next;
  for (KeptOp& k : ops) {
    next.clear();
    for (const draw::Rect& c : k.clips) subtract(c, r, next);
    if (next.size() <= maxClips) k.clips.swap(next);
  }
}

bool showsIn(const KeptOp& k, const draw::Rect& window) {
  draw::Rect bounds = draw::intersect({k.op.x, k.op.y, k.op.cx, k.op.cy}, window);
  return std::any_of(k.clips.begin(), k.clips.end(),
                     [&](const draw::Rect& c) { return !draw::intersect(bounds, c).empty(); });
}

std::size_t bytesOf(const KeptOp& k) {
  return k.op.image.pixels.size() + k.op.image.mask.size() + k.op.text.size();
}

}  // namespace

void Paints::draw(const protocol::DrawBatch& batch, const draw::Rect& window) {
  State& st = windows_[batch.hwnd];
  if (batch.paint) st.painting = false;
  draw::Rect area{batch.x, batch.y, batch.cx, batch.cy};
  // The newest drawing replaces what it covers: a paint its whole area,
  // other drawing where it is opaque.
  if (batch.paint) cutOut(st.ops, area, kMaxClips);
  for (const DrawOp& op : batch.ops) {
    draw::Rect clip{op.clipX, op.clipY, op.clipCx, op.clipCy};
    if (batch.paint) clip = draw::intersect(clip, area);
    KeptOp k{op, {clip}};
    if (!showsIn(k, window)) continue;
    if (opaque(op)) cutOut(st.ops, draw::intersect(visibleBounds(op), clip), kMaxClips);
    st.ops.push_back(std::move(k));
  }
  // What shows nowhere in the window any more (covered, or outside after it shrank) goes.
  st.ops.erase(std::remove_if(st.ops.begin(), st.ops.end(), [&](const KeptOp& k) { return !showsIn(k, window); }),
               st.ops.end());
  if (st.ops.size() > kMaxOps) st.ops.erase(st.ops.begin(), st.ops.begin() + (st.ops.size() - kMaxOps));
  std::size_t bytes = 0;
  for (const KeptOp& k : st.ops) bytes += bytesOf(k);
  std::size_t drop = 0;
  while (bytes > kMaxBytes && drop + 1 < st.ops.size()) bytes -= bytesOf(st.ops[drop++]);
  st.ops.erase(st.ops.begin(), st.ops.begin() + static_cast<std::ptrdiff_t>(drop));
}

const std::vector<KeptOp>& Paints::kept(std::uint32_t hwnd) const {
  static const std::vector<KeptOp> none;
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? none : it->second.ops;
}

std::vector<DrawOp> Paints::listing(std::uint32_t hwnd) const {
  std::vector<DrawOp> out;
  for (const KeptOp& k : kept(hwnd)) {
    DrawOp op = k.op;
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
