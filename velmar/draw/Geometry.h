// Rectangles in the window system's sense: origin at the lower left, y upwards.
//
// Programs may place and size windows anywhere in the 32-bit range, so edges
// and sums are worked out in 64 bits and saturate at the ends of the range:
// a window whose right edge lies beyond the largest coordinate ends there
// rather than wrapping round to the far left.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmar::draw {

inline constexpr std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

struct Rect {
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;

  std::int32_t right() const { return saturate(std::int64_t{x} + cx); }
  std::int32_t top() const { return saturate(std::int64_t{y} + cy); }
  bool empty() const { return cx <= 0 || cy <= 0; }
  bool contains(std::int32_t px, std::int32_t py) const { return px >= x && px < right() && py >= y && py < top(); }
  bool contains(const Rect& r) const {
    return !r.empty() && r.x >= x && r.y >= y && r.right() <= right() && r.top() <= top();
  }
  Rect offset(std::int32_t dx, std::int32_t dy) const {
    return between(std::int64_t{x} + dx, std::int64_t{y} + dy, std::int64_t{x} + dx + cx, std::int64_t{y} + dy + cy);
  }
  bool operator==(const Rect&) const = default;

  // The rectangle from (l, b) to (r, t), cut to what 32 bits can hold.
  static Rect between(std::int64_t l, std::int64_t b, std::int64_t r, std::int64_t t) {
    std::int32_t x = saturate(l), y = saturate(b);
    return {x, y, saturate(std::max<std::int64_t>(saturate(r) - std::int64_t{x}, 0)),
            saturate(std::max<std::int64_t>(saturate(t) - std::int64_t{y}, 0))};
  }
};

inline Rect intersect(const Rect& a, const Rect& b) {
  std::int32_t l = std::max(a.x, b.x), btm = std::max(a.y, b.y);
  std::int32_t r = std::min(a.right(), b.right()), t = std::min(a.top(), b.top());
  if (r <= l || t <= btm) return {l, btm, 0, 0};
  return Rect::between(l, btm, r, t);
}

// The smallest rectangle holding both; an empty one adds nothing.
inline Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Rect::between(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.right(), b.right()),
                       std::max(a.top(), b.top()));
}

// What is left of c once r is taken out, added to out: up to four
// rectangles (above, below, left and right of the overlap), or c itself
// when they do not meet.
inline void subtract(const Rect& c, const Rect& r, std::vector<Rect>& out) {
  Rect i = intersect(c, r);
  if (i.empty()) {
    out.push_back(c);
    return;
  }
  if (i.top() < c.top()) out.push_back({c.x, i.top(), c.cx, c.top() - i.top()});
  if (i.y > c.y) out.push_back({c.x, c.y, c.cx, i.y - c.y});
  if (i.x > c.x) out.push_back({c.x, i.y, i.x - c.x, i.cy});
  if (i.right() < c.right()) out.push_back({i.right(), i.y, c.right() - i.right(), i.cy});
}

}  // namespace velmar::draw
