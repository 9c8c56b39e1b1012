/*
 * Turns a range of lines into the rectangles of a scroll bar, draws them, and turns a click back
 * into a new first line. The same layout serves painting and hit testing, so both must use the
 * same client rectangle and range. Nothing is kept here: the caller stores the line that
 * scrolled() returns and repaints.
 */
#include "client/HelpScrollBar.h"

#include <algorithm>

namespace velmar::client::help {

namespace {

constexpr LONG kMinThumb = 12;

// The right and top edges are outside, so adjoining parts never both claim a point.
bool inside(const RECTL& r, LONG x, LONG y) { return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop; }

void box(HPS hps, const RECTL& r, LONG fill) {
  WinFillRect(hps, &r, fill);
  GpiSetColor(hps, CLR_DARKGRAY);
  POINTL corner{r.xLeft, r.yBottom};
  GpiMove(hps, &corner);
  // GpiBox draws through its corner points, so the far one is pulled in by one to stay within `r`.
  POINTL opposite{r.xRight - 1, r.yTop - 1};
  GpiBox(hps, DRO_OUTLINE, &opposite, 0, 0);
}

// A small filled triangle pointing up or down in the middle of `r`.
void arrow(HPS hps, const RECTL& r, bool up) {
  GpiSetColor(hps, CLR_BLACK);
  LONG cx = (r.xLeft + r.xRight) / 2, cy = (r.yBottom + r.yTop) / 2;
  for (LONG row = 0; row < 4; ++row) {
    LONG y = up ? cy + 2 - row : cy - 2 + row;
    POINTL from{cx - row, y}, to{cx + row, y};
    GpiMove(hps, &from);
    GpiLine(hps, &to);
  }
}

}  // namespace

ScrollBarParts layoutScrollBar(const RECTL& client, const ScrollRange& range) {
  ScrollBarParts p;
  p.bar = RECTL{client.xRight - kScrollBarWidth, client.yBottom, client.xRight, client.yTop};
  p.up = RECTL{p.bar.xLeft, p.bar.yTop - kScrollBarWidth, p.bar.xRight, p.bar.yTop};
  p.down = RECTL{p.bar.xLeft, p.bar.yBottom, p.bar.xRight, p.bar.yBottom + kScrollBarWidth};
  LONG track = std::max<LONG>(p.up.yBottom - p.down.yTop, 0);
  LONG thumb = track;
  LONG offset = 0;
  if (range.total > 0 && range.needed()) {
    // With a track of 200, 20 of 100 lines shown, first 40 and lastFirst 80, the thumb is 40 high
    // and lies (200 - 40) * 40 / 80 = 80 below the up button. On a track under 12 the minimum
    // shrinks to the track, keeping clamp's bounds in order.
    thumb = std::clamp<LONG>(track * range.shown / range.total, std::min(kMinThumb, track), track);
    offset = range.last() ? (track - thumb) * range.first / range.last() : 0;
  }
  p.thumb = RECTL{p.bar.xLeft, p.up.yBottom - offset - thumb, p.bar.xRight, p.up.yBottom - offset};
  return p;
}

void paintScrollBar(HPS hps, const ScrollBarParts& p) {
  WinFillRect(hps, &p.bar, CLR_PALEGRAY);
  box(hps, p.up, CLR_PALEGRAY);
  arrow(hps, p.up, true);
  box(hps, p.down, CLR_PALEGRAY);
  arrow(hps, p.down, false);
  box(hps, p.thumb, CLR_WHITE);
}

ScrollAction scrollBarHit(const ScrollBarParts& p, LONG x, LONG y) {
  if (!inside(p.bar, x, y)) return ScrollAction::None;
  if (inside(p.up, x, y)) return ScrollAction::LineUp;
  if (inside(p.down, x, y)) return ScrollAction::LineDown;
  // y grows upwards, so a larger y means nearer the start.
  if (y >= p.thumb.yTop) return ScrollAction::PageUp;
  if (y < p.thumb.yBottom) return ScrollAction::PageDown;
  return ScrollAction::None;
}

int scrolled(const ScrollRange& range, ScrollAction action) {
  // One line stays in view across a page: 10 shown moves by 9, and 1 shown still moves by 1.
  int page = std::max(range.shown - 1, 1);
  int first = range.first;
  switch (action) {
    case ScrollAction::LineUp: first -= 1; break;
    case ScrollAction::LineDown: first += 1; break;
    case ScrollAction::PageUp: first -= page; break;
    case ScrollAction::PageDown: first += page; break;
    case ScrollAction::None: break;
  }
  return std::clamp(first, 0, range.last());
}

}  // namespace velmar::client::help
