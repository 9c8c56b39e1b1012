// The help window's own vertical scroll bar: where its parts lie, how it is
// drawn, and what a click on it asks for. Kept apart from the window so
// that the general scroll bar control can take its place later.
#pragma once

#include "velmar/gpi.h"

namespace velmar::client::help {

inline constexpr LONG kScrollBarWidth = 16;

// The range is counted in lines: `first` is the top line shown, `shown`
// how many fit from there, `total` how many the panel has, and `lastFirst`
// the first line that shows the panel's end (lines differ in height).
struct ScrollRange {
  int first = 0;
  int shown = 0;
  int total = 0;
  int lastFirst = 0;
  int last() const { return lastFirst; }
  bool needed() const { return lastFirst > 0; }
};

struct ScrollBarParts {
  RECTL bar{}, up{}, down{}, thumb{};
};

// The bar along the right edge of `client` (window coordinates).
ScrollBarParts layoutScrollBar(const RECTL& client, const ScrollRange& range);
void paintScrollBar(HPS hps, const ScrollBarParts& parts);

enum class ScrollAction { None, LineUp, LineDown, PageUp, PageDown };
// What a button press at (x, y) on the bar asks for.
ScrollAction scrollBarHit(const ScrollBarParts& parts, LONG x, LONG y);

// The first line after the action, kept within the range.
int scrolled(const ScrollRange& range, ScrollAction action);

}  // namespace velmar::client::help
