/*
 * Edits a line of text through byte offsets that lie between characters, from 0 to the text's
 * size; equal anchor and cursor mean no selection. Edits report an Outcome, which tells the caller
 * whether to publish, repaint or warn. The first shown character can lag behind an edit or move,
 * so keepCursorVisible has to follow.
 */
#include "client/controls/EditModel.h"

#include <algorithm>

namespace velmar::client::controls {

EditModel::Outcome EditModel::setText(std::string_view text) {
  std::string next(text.substr(0, std::min(text.size(), limit_)));
  bool changed = next != text_;
  text_ = std::move(next);
  // Cursor, selection and scroll position are reset even when the new text equals the old.
  cursor_ = anchor_ = text_.size();
  first_ = 0;
  return changed ? Outcome::Changed : Outcome::Unchanged;
}

EditModel::Outcome EditModel::setLimit(std::size_t limit) {
  limit_ = limit;
  if (text_.size() <= limit_) return Outcome::Unchanged;
  text_.resize(limit_);
  cursor_ = std::min(cursor_, text_.size());
  anchor_ = std::min(anchor_, text_.size());
  first_ = std::min(first_, text_.size());
  return Outcome::Changed;
}

void EditModel::eraseSelection() {
  std::size_t from = selStart();
  text_.erase(from, selEnd() - from);
  cursor_ = anchor_ = from;
}

EditModel::Outcome EditModel::type(std::string_view chars) {
  if (chars.empty()) return Outcome::Unchanged;
  // Checked before erasing, so a refusal leaves the selection intact. With limit 32 and 3 of 32
  // characters selected, 29 are kept: 3 more fit, 4 overrun.
  std::size_t kept = text_.size() - (selEnd() - selStart());
  if (kept + chars.size() > limit_) return Outcome::Overrun;
  eraseSelection();
  text_.insert(cursor_, chars);
  cursor_ += chars.size();
  anchor_ = cursor_;
  return Outcome::Changed;
}

EditModel::Outcome EditModel::backspace() {
  if (hasSelection()) {
    eraseSelection();
    return Outcome::Changed;
  }
  if (cursor_ == 0) return Outcome::Unchanged;
  text_.erase(--cursor_, 1);
  anchor_ = cursor_;
  first_ = std::min(first_, cursor_);
  return Outcome::Changed;
}

EditModel::Outcome EditModel::del() {
  if (hasSelection()) {
    eraseSelection();
    return Outcome::Changed;
  }
  if (cursor_ >= text_.size()) return Outcome::Unchanged;
  text_.erase(cursor_, 1);
  return Outcome::Changed;
}

void EditModel::moveTo(std::size_t pos, bool extend) {
  cursor_ = std::min(pos, text_.size());
  if (!extend) anchor_ = cursor_;
}

void EditModel::left(bool extend) {
  // Without Shift a selection collapses to its start first.
  if (!extend && hasSelection()) return moveTo(selStart(), false);
  // The test for 0 keeps the unsigned position from wrapping to a huge value, which moveTo would
  // cut to the end.
  moveTo(cursor_ == 0 ? 0 : cursor_ - 1, extend);
}

void EditModel::right(bool extend) {
  if (!extend && hasSelection()) return moveTo(selEnd(), false);
  moveTo(cursor_ + 1, extend);
}

void EditModel::home(bool extend) { moveTo(0, extend); }

// In "ab cd" the cursor goes from 5 to 3, then over the space to 0.
void EditModel::wordLeft(bool extend) {
  std::size_t i = cursor_;
  while (i > 0 && text_[i - 1] == ' ') --i;
  while (i > 0 && text_[i - 1] != ' ') --i;
  moveTo(i, extend);
}

void EditModel::wordRight(bool extend) {
  std::size_t i = cursor_;
  while (i < text_.size() && text_[i] != ' ') ++i;
  while (i < text_.size() && text_[i] == ' ') ++i;
  moveTo(i, extend);
}
void EditModel::end(bool extend) { moveTo(text_.size(), extend); }

void EditModel::setSel(std::size_t from, std::size_t to) {
  // from may lie after to: the cursor then stands at the selection's start.
  anchor_ = std::min(from, text_.size());
  cursor_ = std::min(to, text_.size());
}

void EditModel::setFirstChar(std::size_t first) { first_ = std::min(first, text_.size()); }

void EditModel::keepCursorVisible(int width, const std::function<int(std::string_view)>& measure) {
  first_ = std::min(first_, text_.size());
  if (cursor_ < first_) {
    first_ = cursor_;
    return;
  }
  // Characters leave at the left until the run up to the cursor fits: at 10 pixels each, width 50
  // and cursor 8, first_ goes from 0 to 3.
  std::string_view t(text_);
  while (first_ < cursor_ && measure(t.substr(first_, cursor_ - first_)) > width) ++first_;
}

}  // namespace velmar::client::controls
