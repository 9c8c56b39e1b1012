// The sizes of a frame's own parts, the one source for the desktop, which
// lays frames out and draws them, and for programs that size a frame from
// what it must hold (a message box).
#pragma once

#include <cstdint>

namespace velmar::draw::frame {

inline constexpr std::int32_t kTitleBarHeight = 20;
inline constexpr std::int32_t kMenuBarHeight = 20;
inline constexpr std::int32_t kButtonSize = 20;

// The border of a frame with these creation flags (FCF_*); `thin` is the
// screen's thin border (SV_CXBORDER).
inline std::int32_t borderWidth(std::uint32_t frameFlags, std::int32_t thin) {
  constexpr std::uint32_t kSizeBorder = 0x00000008, kDlgBorder = 0x00000100, kBorder = 0x00000200;
  if (frameFlags & kSizeBorder) return 4;
  if (frameFlags & kDlgBorder) return 3;
  if (frameFlags & kBorder) return thin;
  return 0;
}

}  // namespace velmar::draw::frame
