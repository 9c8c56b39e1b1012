// Text images: pictures kept as text so that they can be reviewed in git.
//
//   # a comment (outside the rows)
//   image 32 32 4            width, height, bits per pixel (1, 4, 8 or 24)
//   colour . transparent     icons and pointers: where the picture is see-through
//   colour k 000000          a character and its colour, 0xRRGGBB in hex; the
//   colour y ffff00          order of the colours is the palette's order
//   hotspot 0 31             pointers: the hot spot, from the lower-left corner
//   rows
//   ....kkkk....             height lines of width characters, top row first
//   end
//
// A file may hold several images ("image" ... "end" again): the sizes of one
// icon or pointer.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "client/resources/Resources.h"

namespace velmar::rc {

struct TextImageError {
  int line = 0;
  std::string message;
};

std::variant<std::vector<client::res::Image>, TextImageError> parseTextImage(const std::string& text);

}  // namespace velmar::rc
