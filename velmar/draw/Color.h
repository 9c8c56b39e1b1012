// The colours of the default colour table and the system colours, as the
// screen shows them (0xRRGGBB).
#pragma once

#include <cstdint>

namespace velmar::draw {

// A colour index (CLR_*), a system colour (SYSCLR_*) or, from 16 up, an
// RGB value as it is.
std::uint32_t rgbOf(std::int32_t color);

// The colours of the desktop's own parts.
namespace ui {
inline constexpr std::uint32_t kDesktop = 0x3A6EA5;
inline constexpr std::uint32_t kWindow = 0xFFFFFF;
inline constexpr std::uint32_t kDialog = 0xCCCCCC;
inline constexpr std::uint32_t kText = 0x000000;
inline constexpr std::uint32_t kBorder = 0x808080;
inline constexpr std::uint32_t kBorderDark = 0x404040;
inline constexpr std::uint32_t kTitleActive = 0x0B2E8C;
inline constexpr std::uint32_t kTitleInactive = 0xB4B4B4;
inline constexpr std::uint32_t kTitleTextActive = 0xFFFFFF;
inline constexpr std::uint32_t kTitleTextInactive = 0x505050;
inline constexpr std::uint32_t kButton = 0xD4D4D4;
inline constexpr std::uint32_t kButtonLight = 0xFFFFFF;
inline constexpr std::uint32_t kButtonShadow = 0x707070;
inline constexpr std::uint32_t kMenu = 0xE6E6E6;
inline constexpr std::uint32_t kMenuSelected = 0x0B2E8C;
inline constexpr std::uint32_t kMenuSelectedText = 0xFFFFFF;
inline constexpr std::uint32_t kMenuDisabledText = 0x909090;
inline constexpr std::uint32_t kIconText = 0xFFFFFF;
}  // namespace ui

}  // namespace velmar::draw
