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

protocol::PaintReply Paints::begin(const Desktop& desktop, std::uint32_t hwnd, bool validate) {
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
  }
  return rep;
}

void Paints::draw(const protocol::DrawBatch& batch, const draw::Rect& window) {
  State& st = windows_[batch.hwnd];
  draw::Rect area{batch.x, batch.y, batch.cx, batch.cy};
  std::vector<DrawOp> fresh;
  for (DrawOp op : batch.ops) {
    if (batch.paint) {
      draw::Rect clip = draw::intersect({op.clipX, op.clipY, op.clipCx, op.clipCy}, area);
      op.clipX = clip.x;
      op.clipY = clip.y;
      op.clipCx = clip.cx;
      op.clipCy = clip.cy;
    }
    if (visibleBounds(op).empty()) continue;
    fresh.push_back(std::move(op));
  }
  // What the new drawing covers is gone from the kept one: a paint covers
  // its whole area, other drawing only where it is opaque. Drawing wholly
  // outside the window (after it shrank) goes too.
  auto covered = [&](const DrawOp& old) {
    draw::Rect b = draw::intersect(visibleBounds(old), window);
    if (b.empty()) return true;
    if (batch.paint && (area.contains(b) || area.contains(window))) return true;
    return std::any_of(fresh.begin(), fresh.end(),
                       [&](const DrawOp& op) { return opaque(op) && visibleBounds(op).contains(b); });
  };
  st.ops.erase(std::remove_if(st.ops.begin(), st.ops.end(), covered), st.ops.end());
  for (DrawOp& op : fresh) st.ops.push_back(std::move(op));
  if (st.ops.size() > kMaxOps) st.ops.erase(st.ops.begin(), st.ops.begin() + (st.ops.size() - kMaxOps));
  std::size_t bytes = 0;
  for (const DrawOp& op : st.ops) bytes += op.image.pixels.size() + op.image.mask.size() + op.text.size();
  std::size_t drop = 0;
  while (bytes > kMaxBytes && drop + 1 < st.ops.size()) {
    const DrawOp& op = st.ops[drop++];
    bytes -= op.image.pixels.size() + op.image.mask.size() + op.text.size();
  }
  st.ops.erase(st.ops.begin(), st.ops.begin() + static_cast<std::ptrdiff_t>(drop));
}

const std::vector<DrawOp>& Paints::ops(std::uint32_t hwnd) const {
  static const std::vector<DrawOp> none;
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? none : it->second.ops;
}

}  // namespace velmar::server
