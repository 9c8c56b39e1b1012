// A scroll bar's state and geometry apart from its window: the range, the
// position, the thumb's share, and which part of the bar a point falls on.
// Lengths run along the bar from its start (the top of a vertical bar, the
// left of a horizontal one).
#pragma once

#include "velmar/win.h"

namespace velmar::client::controls {

enum class ScrollPart { None, LineBack, PageBack, Thumb, PageForward, LineForward };

struct ThumbSpan {
  LONG start = 0;  // from the start of the track
  LONG length = 0;
};

class ScrollModel {
 public:
  LONG pos() const { return pos_; }
  LONG first() const { return first_; }
  LONG last() const { return last_; }
  LONG visible() const { return visible_; }
  LONG total() const { return total_; }

  // SBM_SETSCROLLBAR: a range given backwards is put the right way round;
  // the position is kept inside it.
  void setRange(LONG pos, LONG first, LONG last);
  // SBM_SETPOS: false when the position lies outside the range (it is
  // moved to the nearer end, as the bar cannot show it).
  bool setPos(LONG pos);
  // SBM_SETTHUMBSIZE: the shown part and the whole, for a thumb in proportion.
  void setThumbSize(LONG visible, LONG total);

  // The thumb in a track of `track` pixels, showing position `at`.
  ThumbSpan thumb(LONG track, LONG at) const;
  ThumbSpan thumb(LONG track) const { return thumb(track, pos_); }
  // The position that puts the thumb's start at `offset` pixels into the track.
  LONG posAt(LONG track, LONG offset) const;

 private:
  LONG pos_ = 0, first_ = 0, last_ = 0;
  LONG visible_ = 0, total_ = 0;
};

// Which part of a bar of `length` pixels with arrows of `arrow` pixels at
// both ends lies at `offset` from its start.
ScrollPart partAt(const ScrollModel& m, LONG length, LONG arrow, LONG offset);

// The thumb is never shorter than this, so that it can be taken.
inline constexpr LONG kMinThumb = 8;

}  // namespace velmar::client::controls
