#include "draw/Text.h"

#include "velmar/gpi.h"

namespace velmar::draw {

namespace {

// The first line only: a line end stops the text, as on a single-line draw.
std::string_view firstLine(std::string_view text) {
  auto end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

std::string_view fitWords(const Font& font, std::string_view line, std::int32_t width) {
  if (font.measure(line) <= width) return line;
  std::size_t fit = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i != line.size() && line[i] != ' ') continue;
    if (font.measure(line.substr(0, i)) > width) break;
    fit = i;
  }
  // A single word wider than the box is still drawn, cut by the clip.
  if (fit == 0) {
    auto space = line.find(' ');
    fit = space == std::string_view::npos ? line.size() : space;
  }
  return line.substr(0, fit);
}

}  // namespace

TextPlacement placeText(const Font& font, std::string_view text, const Rect& box, std::uint32_t flags) {
  TextPlacement p;
  std::string_view line = firstLine(text);
  if (flags & DT_WORDBREAK) line = fitWords(font, line, box.cx);
  p.consumed = static_cast<int>(line.size());
  // Words broken off leave their blank behind.
  if ((flags & DT_WORDBREAK) && line.size() < text.size() && text[line.size()] == ' ') ++p.consumed;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((flags & DT_MNEMONIC) && line[i] == '~' && p.mnemonic < 0 && i + 1 < line.size()) {
      p.mnemonic = static_cast<int>(p.shown.size());
      continue;
    }
    p.shown.push_back(line[i]);
  }
  std::int32_t width = font.measure(p.shown);
  std::int32_t height = font.height();
  std::int32_t x = box.x;
  if (flags & DT_CENTER) x = box.x + (box.cx - width) / 2;
  else if (flags & DT_RIGHT) x = box.right() - width;
  std::int32_t bottom = box.top() - height;  // DT_TOP
  if (flags & DT_VCENTER) bottom = box.y + (box.cy - height) / 2;
  else if (flags & DT_BOTTOM) bottom = box.y;
  p.x = x;
  p.baseline = bottom + font.descent();
  p.extent = {x, bottom, width, height};
  return p;
}

}  // namespace velmar::draw
