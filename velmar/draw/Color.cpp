#include "draw/Color.h"

#include "velmar/gpi.h"

namespace velmar::draw {

namespace {

// The default colour table, indices 0 to 15.
constexpr std::uint32_t kTable[16] = {
    0xFFFFFF,  // CLR_BACKGROUND: the window background
    0x0000FF,  // CLR_BLUE
    0xFF0000,  // CLR_RED
    0xFF00FF,  // CLR_PINK
    0x00FF00,  // CLR_GREEN
    0x00FFFF,  // CLR_CYAN
    0xFFFF00,  // CLR_YELLOW
    0x000000,  // CLR_NEUTRAL
    0x808080,  // CLR_DARKGRAY
    0x000080,  // CLR_DARKBLUE
    0x800000,  // CLR_DARKRED
    0x800080,  // CLR_DARKPINK
    0x008000,  // CLR_DARKGREEN
    0x008080,  // CLR_DARKCYAN
    0x808000,  // CLR_BROWN
    0xCCCCCC,  // CLR_PALEGRAY
};

}  // namespace

std::uint32_t rgbOf(std::int32_t color) {
  if (color >= 0 && color < 16) return kTable[color];
  if (color >= 16) return static_cast<std::uint32_t>(color) & 0xFFFFFF;
  switch (color) {
    case CLR_WHITE: return 0xFFFFFF;
    case CLR_BLACK: return 0x000000;
    case CLR_DEFAULT: return 0x000000;
    case SYSCLR_WINDOWSTATICTEXT: return ui::kText;
    case SYSCLR_DIALOGBACKGROUND: return ui::kDialog;
    case SYSCLR_WINDOW: return ui::kWindow;
    case SYSCLR_WINDOWTEXT: return ui::kText;
    case SYSCLR_BACKGROUND: return ui::kDesktop;
    default: return 0x000000;
  }
}

}  // namespace velmar::draw
