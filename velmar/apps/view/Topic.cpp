/*
 * Chooses which panels of a help document are listed, which one a topic opens, and what file name
 * a document name means. The search runs over the same contents list that is shown, so a panel
 * outside it cannot be found.
 */
#include "apps/view/Topic.h"

#include <algorithm>
#include <cctype>

namespace velmar::apps {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool holdsAll(const std::string& text, const std::vector<std::string>& words) {
  std::string t = upper(text);
  // Words match anywhere, even inside longer words, and in any order.
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return t.find(upper(w)) != std::string::npos; });
}

}  // namespace

std::vector<std::uint16_t> contentsOf(const help::Document& doc) {
  if (!doc.index.empty()) return doc.index;
  std::vector<std::uint16_t> all;
  for (const auto& p : doc.panels) all.push_back(p.id);
  return all;
}

std::optional<std::uint16_t> findTopic(const help::Document& doc, const std::vector<std::string>& words) {
  std::vector<std::uint16_t> contents = contentsOf(doc);
  if (contents.empty()) return std::nullopt;
  if (words.empty()) return contents.front();
  for (std::uint16_t id : contents)
    if (const auto* p = doc.find(id); p && holdsAll(p->title, words)) return id;
  for (std::uint16_t id : contents) {
    const auto* p = doc.find(id);
    // The contents may hold an id that has no panel.
    if (!p) continue;
    std::string text;
    // The space keeps the last word of one paragraph from running into the first of the next and
    // making a false match.
    for (const auto& para : p->paragraphs) text += para + " ";
    if (holdsAll(text, words)) return id;
  }
  return contents.front();
}

std::string documentFileName(const std::string& name) {
  std::size_t base = name.find_last_of("\\/:");
  std::string last = base == std::string::npos ? name : name.substr(base + 1);
  if (last.find('.') != std::string::npos) return name;
  return name + ".HLP";
}

}  // namespace velmar::apps
