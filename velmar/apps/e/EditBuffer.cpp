/*
 * Splits a file's bytes into lines without their line ends, edits them at a cursor and joins them
 * back into bytes. The edits and moves index lines_ by the cursor without a check, so each must
 * leave at least one line and a cursor inside it, with a column no greater than that line's
 * length. Edits set modified_ only when the text changes; moves leave it alone.
 */
#include "apps/e/EditBuffer.h"

#include <algorithm>

namespace velmar::apps {

EditBuffer EditBuffer::fromFile(std::string_view bytes) {
  EditBuffer b;
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == '\x1A') --end;
  b.endBytes_ = std::string(bytes.substr(end));
  std::string_view text = bytes.substr(0, end);
  // One line end serves the whole buffer: CR LF if it occurs at all, and also when there is no LF
  // to go by, as in an empty or one-line file.
  b.crlf_ = text.find("\r\n") != std::string_view::npos || text.find('\n') == std::string_view::npos;
  b.lines_.clear();
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      b.lines_.emplace_back(text.substr(at));
      break;
    }
    std::string_view line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    b.lines_.emplace_back(line);
    at = nl + 1;
  }
  // A file that ends with a line end has no empty last line to edit.
  b.finalNewline_ = !text.empty() && text.back() == '\n';
  // "a\n" splits into "a" and ""; the flag now stands for the "", and keeping both would write a
  // second line end.
  if (b.finalNewline_ && b.lines_.size() > 1 && b.lines_.back().empty()) b.lines_.pop_back();
  if (text.empty()) b.finalNewline_ = false;
  if (b.lines_.empty()) b.lines_.emplace_back();
  return b;
}

std::string EditBuffer::toFile() const {
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i + 1 < lines_.size() || finalNewline_) out += eol;
  }
  return out + endBytes_;
}

void EditBuffer::insert(char c) {
  lines_[cursor_.line].insert(cursor_.column, 1, c);
  ++cursor_.column;
  modified_ = true;
}

void EditBuffer::newLine() {
  std::string& line = lines_[cursor_.line];
  // The tail is copied out first, since the insert may move the lines in memory and leave `line`
  // dangling.
  std::string rest = line.substr(cursor_.column);
  line.erase(cursor_.column);
  lines_.insert(lines_.begin() + static_cast<long>(cursor_.line) + 1, rest);
  ++cursor_.line;
  cursor_.column = 0;
  modified_ = true;
}

void EditBuffer::backspace() {
  if (cursor_.column > 0) {
    lines_[cursor_.line].erase(--cursor_.column, 1);
    modified_ = true;
    return;
  }
  if (cursor_.line == 0) return;
  std::string line = lines_[cursor_.line];
  lines_.erase(lines_.begin() + static_cast<long>(cursor_.line));
  --cursor_.line;
  // Taken before the append, so the cursor lands at the join: "ab" and "c" give "abc" with column
  // 2.
  cursor_.column = lines_[cursor_.line].size();
  lines_[cursor_.line] += line;
  modified_ = true;
}

void EditBuffer::deleteForward() {
  std::string& line = lines_[cursor_.line];
  if (cursor_.column < line.size()) {
    line.erase(cursor_.column, 1);
    modified_ = true;
    return;
  }
  if (cursor_.line + 1 >= lines_.size()) return;
  line += lines_[cursor_.line + 1];
  lines_.erase(lines_.begin() + static_cast<long>(cursor_.line) + 1);
  modified_ = true;
}

void EditBuffer::left() {
  if (cursor_.column > 0) --cursor_.column;
  else if (cursor_.line > 0) cursor_ = {cursor_.line - 1, lines_[cursor_.line - 1].size()};
}

void EditBuffer::right() {
  if (cursor_.column < lines_[cursor_.line].size()) ++cursor_.column;
  else if (cursor_.line + 1 < lines_.size()) cursor_ = {cursor_.line + 1, 0};
}

void EditBuffer::up(std::size_t n) {
  cursor_.line -= std::min(n, cursor_.line);
  clampColumn();
}

void EditBuffer::down(std::size_t n) {
  cursor_.line = std::min(cursor_.line + n, lines_.size() - 1);
  clampColumn();
}

void EditBuffer::bottom() {
  cursor_.line = lines_.size() - 1;
  cursor_.column = lines_.back().size();
}

// The earlier column is not remembered: moving from column 9 onto a two-character line gives 2,
// and a longer line after it keeps 2.
void EditBuffer::clampColumn() { cursor_.column = std::min(cursor_.column, lines_[cursor_.line].size()); }

}  // namespace velmar::apps
