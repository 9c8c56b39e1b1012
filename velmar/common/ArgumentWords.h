// A program's argument string as a C program's runtime splits it into
// words: blanks and tabs separate, double quotes group (and are dropped),
// "" is an empty word. Shared by the program starts of the file calls and
// of the desktop shell, so that a program gets the same words either way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar {

inline std::vector<std::string> splitArgumentWords(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) out.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(std::move(word));
  return out;
}

}  // namespace velmar
