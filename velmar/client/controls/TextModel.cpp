/*
 * Holds the text in one string beside an index of line starts, which import() and erase() rebuild
 * after their edits so that line() and lineOf() can trust it. Offsets count stored bytes, so after
 * an import that dropped carriage returns they differ from offsets in the caller's data. The free
 * functions at the end work on a single line and keep no state.
 */
#include "client/controls/TextModel.h"

#include <algorithm>

namespace velmar::client::controls {

LONG TextModel::import(LONG ipt, std::string_view bytes, ULONG format) {
  std::size_t at = static_cast<std::size_t>(std::clamp<LONG>(ipt, 0, length()));
  std::string piece(bytes);
  if (format == MLFIE_CFTEXT) {
    std::string out;
    out.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i) {
      // Only a carriage return directly before a line feed is dropped. One at the end of the piece
      // stays, so that a later import can complete the pair.
      if (piece[i] == '\r' && i + 1 < piece.size() && piece[i + 1] == '\n') continue;
      out += piece[i];
    }
    piece = std::move(out);
    // A pair cut by the end of the last import: its carriage return is in
    // the text already, its line feed begins this piece.
    if (at > 0 && text_[at - 1] == '\r' && !piece.empty() && piece[0] == '\n') {
      // Importing "\ncd" at 3 into "ab\r" leaves "ab\ncd" and returns 5, not 6, so callers must
      // continue from the returned offset.
      text_.erase(at - 1, 1);
      --at;
    }
  }
  text_.insert(at, piece);
  std::size_t end = at + piece.size();
  // A pair can also form at the far side, where the piece meets a line feed already in the text.
  // Stepping end back keeps it on that line feed.
  if (format == MLFIE_CFTEXT && end < text_.size() && end > 0 && text_[end - 1] == '\r' && text_[end] == '\n') {
    text_.erase(end - 1, 1);
    --end;
  }
  reindex();
  return static_cast<LONG>(end);
}

std::string TextModel::exportText(LONG ipt, std::size_t max, ULONG format) const {
  std::string out;
  std::size_t i = static_cast<std::size_t>(std::clamp<LONG>(ipt, 0, length()));
  for (; i < text_.size(); ++i) {
    if (text_[i] == '\n' && format == MLFIE_CFTEXT) {
      // Stops rather than write half a pair: "ab\nc" with max 3 yields just "ab".
      if (out.size() + 2 > max) break;
      out += "\r\n";
      continue;
    }
    if (out.size() + 1 > max) break;
    out += text_[i];
  }
  return out;
}

LONG TextModel::erase(LONG ipt, LONG count) {
  if (ipt < 0 || ipt > length() || count <= 0) return 0;
  // Comparing with the remaining length avoids adding ipt and count, which could overflow for a
  // huge count.
  LONG n = std::min(count, length() - ipt);
  text_.erase(static_cast<std::size_t>(ipt), static_cast<std::size_t>(n));
  reindex();
  return n;
}

void TextModel::reindex() {
  lines_.assign(1, 0);
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (text_[i] == '\n') lines_.push_back(i + 1);
}

std::string_view TextModel::line(LONG line) const {
  if (line < 0 || line >= lineCount()) return {};
  std::size_t from = lines_[static_cast<std::size_t>(line)];
  std::size_t to = line + 1 < lineCount() ? lines_[static_cast<std::size_t>(line) + 1] - 1 : text_.size();
  return std::string_view(text_).substr(from, to - from);
}

LONG TextModel::lineOf(LONG ipt) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), static_cast<std::size_t>(std::max<LONG>(ipt, 0)));
  return static_cast<LONG>(it - lines_.begin()) - 1;
}

std::string expandTabs(std::string_view line, int tabStop) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c != '\t') {
      if (c != '\r') out += c;
      continue;
    }
    // The output size serves as the column, so earlier tabs count at their expanded width. After
    // "ab" a stop of 8 adds 6 blanks; at column 8 it adds 8.
    out.append(static_cast<std::size_t>(tabStop - static_cast<int>(out.size() % tabStop)), ' ');
  }
  return out;
}

std::vector<std::size_t> wrapLine(std::string_view line, int width,
                                  const std::function<int(std::string_view)>& measure) {
  std::vector<std::size_t> rows{0};
  std::size_t start = 0;
  while (start < line.size() && measure(line.substr(start)) > width) {
    // The longest run from `start` that fits, at least one character.
    std::size_t fit = start + 1;
    while (fit < line.size() && measure(line.substr(start, fit + 1 - start)) <= width) ++fit;
    std::size_t cut = fit;
    std::size_t blank = line.substr(start, fit - start).find_last_of(' ');
    // A blank at the row's own start is no break, as it would leave a row of one blank. At one
    // pixel per character and width 4, "aa bbb" fits "aa b" and breaks at 3.
    if (blank != std::string_view::npos && start + blank + 1 < line.size() && blank > 0) cut = start + blank + 1;
    // Reached when the last character alone is wider than the window; without this an empty row
    // would follow.
    if (cut >= line.size()) break;
    rows.push_back(cut);
    start = cut;
  }
  return rows;
}

}  // namespace velmar::client::controls
