/*
 * Turns an argument string into a source and a target folder, and rebuilds such a string from
 * argv. Text that splits into exactly two non-empty words is taken as it stands; with more words,
 * the second overload looks for a place to divide them that its caller's test accepts.
 */
#include "unpack/Arguments.h"

namespace velmar::unpack {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where each word starts and ends in the text, quotes included.
struct Span {
  std::size_t start, end;
};

// Follows the same blank and quote rules as splitWords, so both find the same words. The text a "b
// c" gives the spans 0 to 1 and 2 to 7.
std::vector<Span> wordSpans(std::string_view text) {
  std::vector<Span> spans;
  std::size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    bool quoted = false;
    while (i < text.size() && (quoted || !isBlank(text[i]))) quoted ^= text[i++] == '"';
    spans.push_back({start, i});
  }
  return spans;
}

std::string unquoted(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '"') out.push_back(c);
  return out;
}

}  // namespace

// Quotes may open and close inside a word and are dropped: a"b c"d is the one word ab cd, and ""
// is an empty word.
velmar::Result<std::vector<std::string>> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    while (i < text.size() && (quoted || !isBlank(text[i]))) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        word.push_back(text[i]);
      }
      ++i;
    }
    if (quoted) return velmar::Error{"a quote is not closed"};
    words.push_back(std::move(word));
  }
  return words;
}

velmar::Result<UnpackArguments> parseUnpackArguments(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return velmar::Error{"the arguments hold a NUL byte"};
  auto words = splitWords(text);
  if (!words) return words.error();
  if (words->size() != 2)
    return velmar::Error{"expected SOURCE TARGET-FOLDER (quote a path that holds blanks), got " +
                         std::to_string(words->size()) + " words"};
  UnpackArguments args{(*words)[0], (*words)[1]};
  // A quoted empty word passes the count above, so it is caught here.
  if (args.source.empty() || args.target.empty()) return velmar::Error{"an empty path"};
  return args;
}

velmar::Result<UnpackArguments> parseUnpackArguments(std::string_view text,
                                                     const std::function<bool(const UnpackArguments&)>& fits) {
  auto plain = parseUnpackArguments(text);
  if (plain) return plain;
  auto words = splitWords(text);
  // Only a surplus of words is worth another try; other failures keep their first error.
  if (!words || words->size() <= 2 || text.find('\0') != std::string_view::npos) return plain;
  const std::vector<Span> spans = wordSpans(text);
  // Cuts are tried from the left and the first fit wins, so the shortest fitting source is chosen.
  // For C:\MY DOCS\A C:\OUT, the source is tried as C:\MY, then as C:\MY DOCS\A.
  for (std::size_t cut = 0; cut + 1 < spans.size(); ++cut) {
    // Cutting from the original text keeps the blanks between words as typed, which joining the
    // split words would lose.
    UnpackArguments args{unquoted(text.substr(spans[0].start, spans[cut].end - spans[0].start)),
                         unquoted(text.substr(spans[cut + 1].start, spans.back().end - spans[cut + 1].start))};
    if (fits(args)) return args;
  }
  return velmar::Error{"no file and folder of these names: " + std::string(text)};
}

std::string joinArguments(int argc, const char* const* argv) {
  // One word is the argument string as the block gave it.
  if (argc == 2) return argv[1];
  std::string text;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (i > 1) text.push_back(' ');
    // A word with blanks is quoted so that splitWords gives it back whole; one that already holds
    // a quote is passed on unchanged.
    const bool needsQuotes = word.find_first_of(" \t") != std::string_view::npos && word.find('"') == std::string_view::npos;
    if (needsQuotes) text.push_back('"');
    text.append(word);
    if (needsQuotes) text.push_back('"');
  }
  return text;
}

}  // namespace velmar::unpack
