// Where WinDrawText puts a text in its rectangle. The program measures with
// it (DT_QUERYEXTENT) and the desktop draws with it, so both agree to the pixel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "draw/Font.h"
#include "draw/Geometry.h"

namespace velmar::draw {

struct TextPlacement {
  std::string shown;     // the characters drawn, mnemonic marks taken out
  int mnemonic = -1;     // index in `shown` of the underlined character
  int consumed = 0;      // characters of the input that were laid out
  std::int32_t x = 0;    // pen start
  std::int32_t baseline = 0;
  Rect extent;           // the box the text takes
};

// flags are DT_* values. With DT_WORDBREAK only the words that fit the
// rectangle's width on its first line are laid out.
TextPlacement placeText(const Font& font, std::string_view text, const Rect& box, std::uint32_t flags);

}  // namespace velmar::draw
