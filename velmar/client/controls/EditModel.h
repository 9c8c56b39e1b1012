// The text of a one-line entry field and the editing a typist does on it,
// apart from any window: the cursor, the selection between an anchor and
// the cursor, the text limit, and the first character shown.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmar::client::controls {

class EditModel {
 public:
  enum class Outcome { Unchanged, Changed, Overrun };

  const std::string& text() const { return text_; }
  std::size_t limit() const { return limit_; }
  std::size_t cursor() const { return cursor_; }
  std::size_t anchor() const { return anchor_; }
  std::size_t selStart() const { return std::min(anchor_, cursor_); }
  std::size_t selEnd() const { return std::max(anchor_, cursor_); }
  bool hasSelection() const { return anchor_ != cursor_; }
  std::size_t firstChar() const { return first_; }

  // The whole text replaced (WinSetWindowText): cut to the limit, the
  // cursor at its end, nothing selected.
  Outcome setText(std::string_view text);
  // EM_SETTEXTLIMIT: a text longer than the new limit is cut to it.
  Outcome setLimit(std::size_t limit);

  // What the typist types: the selection is replaced. A text that would
  // grow past the limit is refused whole (Overrun) and nothing changes.
  Outcome type(std::string_view chars);
  Outcome backspace();
  Outcome del();

  // Cursor moves; with `extend` (Shift held) the anchor stays, so the
  // selection grows or shrinks.
  void left(bool extend);
  void right(bool extend);
  void home(bool extend);
  void end(bool extend);
  // Ctrl with Left and Right: to the start of the word before or after.
  void wordLeft(bool extend);
  void wordRight(bool extend);
  // EM_SETSEL: anchor and cursor, each cut to the text.
  void setSel(std::size_t from, std::size_t to);

  // EM_SETFIRSTCHAR; cut to the text.
  void setFirstChar(std::size_t first);
  // Scrolls as little as needed so that the cursor shows in `width`
  // pixels, with `measure` giving a run of characters' width.
  void keepCursorVisible(int width, const std::function<int(std::string_view)>& measure);

 private:
  void moveTo(std::size_t pos, bool extend);
  void eraseSelection();

  std::string text_;
  std::size_t limit_ = 32;
  std::size_t cursor_ = 0;
  std::size_t anchor_ = 0;
  std::size_t first_ = 0;
};

}  // namespace velmar::client::controls
