#include "unpack/Arguments.h"

namespace velmar::unpack {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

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
  if (args.source.empty() || args.target.empty()) return velmar::Error{"an empty path"};
  return args;
}

std::string joinArguments(int argc, const char* const* argv) {
  // One word is the argument string as the block gave it.
  if (argc == 2) return argv[1];
  std::string text;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (i > 1) text.push_back(' ');
    const bool needsQuotes = word.find_first_of(" \t") != std::string_view::npos && word.find('"') == std::string_view::npos;
    if (needsQuotes) text.push_back('"');
    text.append(word);
    if (needsQuotes) text.push_back('"');
  }
  return text;
}

}  // namespace velmar::unpack
