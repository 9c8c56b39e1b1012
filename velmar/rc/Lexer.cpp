/*
 * Cuts the script into tokens in one forward pass. next() skips blanks and comments, stamps the
 * token with its location, and picks a reader by the first character. The readers share pos_ and
 * leave it just past what they took. None of them crosses a newline, so skipBlanks() alone keeps
 * the line count. Bad input ends in fail(), which throws, so no half-built token is returned. Once
 * the text is used up, each further call gives an End token.
 */
#include "rc/Lexer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velmar::rc {

void fail(const Location& at, const std::string& message) { throw Failure{at.text() + ": error: " + message}; }

// Words a token for "expected ..." style messages; a string's contents are left out.
std::string describe(const Token& t) {
  switch (t.kind) {
    case Token::End: return "end of file";
    case Token::Ident: return "'" + t.text + "'";
    case Token::Number: return "number " + std::to_string(t.number);
    case Token::String: return "a string";
    case Token::Punct: return "'" + t.text + "'";
    case Token::Directive: return "'#" + t.text + "'";
  }
  return "?";
}

Token Lexer::next() {
  skipBlanks();
  Token t;
  // Taken after skipping blanks, so the location is that of the token itself and not of the gap
  // before it.
  t.at = {file_, line_};
  if (pos_ >= text_.size()) return t;
  char c = text_[pos_];
  // A '#' counts only as the first token on a line; elsewhere it falls through to the unexpected
  // character error.
  if (c == '#' && lineStart_) return directive(t);
  lineStart_ = false;
  if (std::isdigit(static_cast<unsigned char>(c))) return number(t);
  if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
    std::size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      pos_++;
    t.kind = Token::Ident;
    t.text = text_.substr(start, pos_ - start);
    return t;
  }
  if (c == '"') return string(t);
  t.kind = Token::Punct;
  // Only the doubled forms << and >> are operators. A single < or > is missing from the list below
  // and is refused.
  if ((c == '<' || c == '>') && pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
    t.text = text_.substr(pos_, 2);
    pos_ += 2;
    return t;
  }
  if (std::string_view("{}(),+-|&~*/").find(c) == std::string_view::npos)
    fail(t.at, std::string("unexpected character '") + c + "'");
  t.text = std::string(1, c);
  pos_++;
  return t;
}

void Lexer::skipBlanks() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '\n') {
      line_++;
      lineStart_ = true;
      pos_++;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      pos_++;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
      while (pos_ < text_.size() && text_[pos_] != '\n') pos_++;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
      // Remembered because the loop moves line_ on; an unclosed comment is reported where it
      // opens.
      Location at{file_, line_};
      pos_ += 2;
      while (pos_ + 1 < text_.size() && !(text_[pos_] == '*' && text_[pos_ + 1] == '/')) {
        if (text_[pos_] == '\n') line_++;
        pos_++;
      }
      if (pos_ + 1 >= text_.size()) fail(at, "comment not closed");
      pos_ += 2;
    } else {
      return;
    }
  }
}

Token Lexer::directive(Token& t) {
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  t.kind = Token::Directive;
  t.text = text_.substr(pos_ + 1, end - pos_ - 1);
  // Stops at the newline so that skipBlanks() counts it. The text keeps the rest of the line,
  // including a trailing comment.
  pos_ = end;
  return t;
}

Token Lexer::number(Token& t) {
  std::size_t start = pos_;
  int base = 10;
  if (text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
    base = 16;
    pos_ += 2;
  }
  std::size_t digits = pos_;
  while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) pos_++;
  // Hex digits are collected for either base, so "12ab" is taken whole and then refused as decimal
  // by the check below.
  std::string body = text_.substr(digits, pos_ - digits);
  while (pos_ < text_.size() && std::string_view("uUlL").find(text_[pos_]) != std::string_view::npos) pos_++;
  if (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
    fail(t.at, "bad number '" + text_.substr(start, pos_ + 1 - start) + "'");
  // Fifteen digits fit in 64 bits even in hex, at 60 bits, so stoll can't overflow. An empty body
  // means "0x" with nothing after it.
  if (body.empty() || body.size() > 15 ||
      (base == 10 && !std::all_of(body.begin(), body.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })))
    fail(t.at, "bad number '" + text_.substr(start, pos_ - start) + "'");
  t.kind = Token::Number;
  t.number = std::stoll(body, nullptr, base);
  return t;
}

Token Lexer::string(Token& t) {
  pos_++;
  t.kind = Token::String;
  for (;;) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') fail(t.at, "string not closed on its line");
    char c = text_[pos_++];
    if (c == '"') return t;
    if (c != '\\') {
      t.text += c;
      continue;
    }
    if (pos_ >= text_.size()) fail(t.at, "string not closed on its line");
    char e = text_[pos_++];
    switch (e) {
      case 'n': t.text += '\n'; break;
      case 't': t.text += '\t'; break;
      case 'r': t.text += '\r'; break;
      case 'a': t.text += '\a'; break;
      case '\\': t.text += '\\'; break;
      case '"': t.text += '"'; break;
      case '\'': t.text += '\''; break;
      case 'x': {
        int value = 0, n = 0;
        // Takes at most two digits, so "\x10c" is byte 16 followed by the letter c.
        while (n < 2 && pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
          value = value * 16 + std::stoi(std::string(1, text_[pos_++]), nullptr, 16);
          n++;
        }
        if (n == 0) fail(t.at, "\\x needs one or two hex digits");
        t.text += static_cast<char>(value);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          int value = e - '0', n = 1;
          while (n < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7') {
            value = value * 8 + (text_[pos_++] - '0');
            n++;
          }
          // Three octal digits can exceed a byte: \377 is 255, but \400 would be 256.
          if (value > 255) fail(t.at, "octal escape above \\377");
          t.text += static_cast<char>(value);
          break;
        }
        fail(t.at, std::string("unknown escape \\") + e);
    }
  }
}

}  // namespace velmar::rc
