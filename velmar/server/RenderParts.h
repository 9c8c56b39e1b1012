// What the parts of the screen's composition share: the desktop's own fonts
// and centred labels.
#pragma once

#include <string>

#include "draw/Canvas.h"
#include "draw/Font.h"

namespace velmar::server::render {

// Whether the host has the faces the desktop draws its own parts in; the
// fonts below exist only then.
bool haveFonts();
const draw::Font& uiFont();
const draw::Font& smallFont();
void centredText(draw::Canvas& c, const draw::Font& f, const draw::Rect& box, const std::string& text,
                 std::uint32_t rgb);

}  // namespace velmar::server::render
