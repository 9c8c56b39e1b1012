// The text E.EXE edits: lines and a cursor, and the file form they come
// from and go back to (its line ends and trailing end-of-file bytes kept).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::apps {

struct Cursor {
  std::size_t line = 0;
  std::size_t column = 0;
};

class EditBuffer {
 public:
  EditBuffer() : lines_(1) {}

  // Takes a file's bytes: CR LF or LF line ends, trailing 0x1A bytes set aside.
  static EditBuffer fromFile(std::string_view bytes);
  // The bytes to write back, with the file's own line ends and end bytes.
  std::string toFile() const;

  const std::vector<std::string>& lines() const { return lines_; }
  const Cursor& cursor() const { return cursor_; }
  bool modified() const { return modified_; }
  void markSaved() { modified_ = false; }

  void insert(char c);
  void newLine();
  void backspace();
  void deleteForward();

  void left();
  void right();
  void up(std::size_t n = 1);
  void down(std::size_t n = 1);
  void home() { cursor_.column = 0; }
  void end() { cursor_.column = lines_[cursor_.line].size(); }
  void top() { cursor_ = {}; }
  void bottom();

 private:
  void clampColumn();

  std::vector<std::string> lines_;
  Cursor cursor_;
  bool crlf_ = true;       // a new file gets the desktop's own line ends
  bool finalNewline_ = true;
  std::string endBytes_;   // trailing end-of-file bytes as the file had them
  bool modified_ = false;
};

}  // namespace velmar::apps
