// The text of the multi-line viewer apart from its window: the text as
// imported (line ends as line feeds), its lines, tabs expanded, and the
// lines a window of a given width shows when words wrap.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/win.h"

namespace velmar::client::controls {

class TextModel {
 public:
  const std::string& text() const { return text_; }
  LONG length() const { return static_cast<LONG>(text_.size()); }

  // MLM_IMPORT: inserts bytes at `ipt` (cut to the text). MLFIE_CFTEXT
  // turns each carriage return and line feed into one line end, also where
  // the pair is split between two imports. Returns where the insertion ends.
  LONG import(LONG ipt, std::string_view bytes, ULONG format);
  // MLM_EXPORT: the text from `ipt`, at most `max` bytes, line ends as the
  // format writes them (a line end is never split).
  std::string exportText(LONG ipt, std::size_t max, ULONG format) const;
  // MLM_DELETE: the number of characters deleted.
  LONG erase(LONG ipt, LONG count);
  void clear() { text_.clear(), lines_ = {0}; }

  // The text's lines (without their line ends), by the offset where each begins.
  LONG lineCount() const { return static_cast<LONG>(lines_.size()); }
  LONG lineStart(LONG line) const { return static_cast<LONG>(lines_[static_cast<std::size_t>(line)]); }
  std::string_view line(LONG line) const;
  LONG lineOf(LONG ipt) const;

 private:
  void reindex();

  std::string text_;
  std::vector<std::size_t> lines_{0};
};

// A line as it shows: each tab up to the next stop of `tabStop` columns.
std::string expandTabs(std::string_view line, int tabStop = 8);

// Where a line breaks to fit `width` pixels: the offsets at which each
// shown row begins (the first is 0). Breaks fall after blanks where there
// are any; a word longer than the width is cut where it must be.
std::vector<std::size_t> wrapLine(std::string_view line, int width,
                                  const std::function<int(std::string_view)>& measure);

}  // namespace velmar::client::controls
