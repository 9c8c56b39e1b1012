// The resource script's tokens: names, numbers, strings with their escapes,
// punctuation, and whole directive lines ("#include ..."), each with the
// file and line it stands on. Comments and blanks are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace velmar::rc {

struct Location {
  std::string file;
  int line = 0;
  std::string text() const { return file + ":" + std::to_string(line); }
};

// Thrown inside the compiler only; compileScript turns it into an Error.
struct Failure {
  std::string message;
};

[[noreturn]] void fail(const Location& at, const std::string& message);

struct Token {
  enum Kind { End, Ident, Number, String, Punct, Directive } kind = End;
  std::string text;  // identifier, punctuation, string bytes, or the directive line
  std::int64_t number = 0;
  Location at;
};

std::string describe(const Token& t);

class Lexer {
 public:
  Lexer(std::string file, std::string text, int firstLine = 1)
      : file_(std::move(file)), text_(std::move(text)), line_(firstLine) {}

  const std::string& file() const { return file_; }

  Token next();

 private:
  void skipBlanks();
  Token directive(Token& t);
  Token number(Token& t);
  Token string(Token& t);

  std::string file_;
  std::string text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool lineStart_ = true;
};

}  // namespace velmar::rc
