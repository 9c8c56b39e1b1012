// Rectangles in the window system's sense: origin at the lower left, y upwards.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velmar::draw {

struct Rect {
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;

  std::int32_t right() const { return x + cx; }
  std::int32_t top() const { return y + cy; }
  bool empty() const { return cx <= 0 || cy <= 0; }
  bool contains(std::int32_t px, std::int32_t py) const { return px >= x && px < right() && py >= y && py < top(); }
  bool contains(const Rect& r) const {
    return !r.empty() && r.x >= x && r.y >= y && r.right() <= right() && r.top() <= top();
  }
  Rect offset(std::int32_t dx, std::int32_t dy) const { return {x + dx, y + dy, cx, cy}; }
  bool operator==(const Rect&) const = default;
};

inline Rect intersect(const Rect& a, const Rect& b) {
  std::int32_t l = std::max(a.x, b.x), btm = std::max(a.y, b.y);
  std::int32_t r = std::min(a.right(), b.right()), t = std::min(a.top(), b.top());
  if (r <= l || t <= btm) return {l, btm, 0, 0};
  return {l, btm, r - l, t - btm};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::int32_t l = std::min(a.x, b.x), btm = std::min(a.y, b.y);
  std::int32_t r = std::max(a.right(), b.right()), t = std::max(a.top(), b.top());
  return {l, btm, r - l, t - btm};
}

}  // namespace velmar::draw
