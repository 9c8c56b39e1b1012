/*
 * Keeps a scroll bar's position inside an ordered range and converts between positions and pixels.
 * thumb() turns a position into a pixel span, posAt() reverses that with the same thumb length,
 * and partAt() sets the span between the two arrows to classify a point. Geometry is worked out
 * afresh from the stored numbers at each query, so the setters have nothing to refresh.
 */
#include "client/controls/ScrollModel.h"

#include <algorithm>

namespace velmar::client::controls {

void ScrollModel::setRange(LONG pos, LONG first, LONG last) {
  first_ = std::min(first, last);
  last_ = std::max(first, last);
  pos_ = std::clamp(pos, first_, last_);
}

bool ScrollModel::setPos(LONG pos) {
  pos_ = std::clamp(pos, first_, last_);
  return pos_ == pos;
}

void ScrollModel::setThumbSize(LONG visible, LONG total) {
  visible_ = std::max<LONG>(visible, 0);
  total_ = std::max<LONG>(total, 0);
}

ThumbSpan ScrollModel::thumb(LONG track, LONG at) const {
  if (track <= 0) return {};
  LONG length = track / 4;
  // The product is formed in 64 bits because it can exceed a LONG. A track of 200 with 25 of 100
  // shown gives 50.
  if (total_ > 0 && visible_ > 0) length = static_cast<LONG>(static_cast<long long>(track) * visible_ / total_);
  // std::clamp needs its lower bound not above the upper, so a track of 5 pixels lowers the
  // minimum of 8 to 5.
  length = std::clamp<LONG>(length, std::min(kMinThumb, track), track);
  LONG span = last_ - first_;
  LONG room = track - length;
  LONG start = span > 0 ? static_cast<LONG>(static_cast<long long>(room) * (std::clamp(at, first_, last_) - first_) / span) : 0;
  return {start, length};
}

LONG ScrollModel::posAt(LONG track, LONG offset) const {
  LONG room = track - thumb(track).length;
  LONG span = last_ - first_;
  if (room <= 0 || span <= 0) return first_;
  // Dragging past either end pins to first_ or last_. With room 150, span 10 and offset 40, the
  // result is (400 + 75) / 150 = 3 above first_.
  offset = std::clamp<LONG>(offset, 0, room);
  // Rounded to the nearest position, so that the thumb stays under the pointer.
  return first_ + static_cast<LONG>((static_cast<long long>(offset) * span + room / 2) / room);
}

ScrollPart partAt(const ScrollModel& m, LONG length, LONG arrow, LONG offset) {
  if (offset < 0 || offset >= length) return ScrollPart::None;
  if (offset < arrow) return ScrollPart::LineBack;
  if (offset >= length - arrow) return ScrollPart::LineForward;
  LONG track = length - 2 * arrow;
  ThumbSpan t = m.thumb(track);
  LONG inTrack = offset - arrow;
  // A bar whose range is empty has nothing to page through.
  if (m.first() == m.last()) return ScrollPart::None;
  if (inTrack < t.start) return ScrollPart::PageBack;
  if (inTrack >= t.start + t.length) return ScrollPart::PageForward;
  return ScrollPart::Thumb;
}

}  // namespace velmar::client::controls
