// The lock screen: while the desktop is locked it covers everything, so that
// nothing of the programs' windows shows, with a prompt for the password.
#include <algorithm>

#include "draw/Color.h"
#include "draw/Font.h"
#include "server/LockScreen.h"
#include "server/Render.h"
#include "server/RenderParts.h"

namespace velmar::server {

namespace ui = draw::ui;

namespace {

constexpr std::uint32_t kLockBackground = 0x101828;
constexpr std::uint32_t kWrongText = 0xA00000;
constexpr std::int32_t kPanelCx = 360, kPanelCy = 170;
// At 6 pixels a dot and 3 a gap, 28 dots take 28 * 9 - 3 = 249 pixels and stay inside the
// 280-pixel field; a longer password adds no more.
constexpr std::size_t kDotsShown = 28;

const draw::Font* titleFont() {
  static auto font = draw::Font::get({draw::Family::Sans, 12});
  return font ? font.get() : nullptr;
}

}  // namespace

void Renderer::lockScreen(draw::Canvas& c, const LockPrompt& prompt) const {
  const draw::Rect all{0, 0, c.width(), c.height()};
  c.setClip(all);
  c.fill(all, kLockBackground);
  // The cover is already filled here, so a host without the fonts still hides the windows behind a
  // plain background.
  if (!render::haveFonts()) return;
  // y counts upwards: on a 1024 by 768 canvas the panel starts at (332, 299) and its top() is 469.
  const draw::Rect panel{(all.cx - kPanelCx) / 2, (all.cy - kPanelCy) / 2, kPanelCx, kPanelCy};
  c.fill(panel, ui::kDialog);
  c.outline(panel, 2, 2, ui::kBorderDark);
  const draw::Rect title{panel.x + 2, panel.top() - 30, panel.cx - 4, 28};
  c.fill(title, ui::kTitleActive);
  render::centredText(c, titleFont() ? *titleFont() : render::uiFont(), title, "The desktop is locked",
                      ui::kTitleTextActive);
  render::centredText(c, render::uiFont(), {panel.x, panel.top() - 62, panel.cx, 24},
                      "Type the password and press Enter to unlock it.", ui::kText);

  const draw::Rect field{panel.x + 40, panel.y + 60, panel.cx - 80, 24};
  c.fill(field, ui::kWindow);
  c.bevel(field, false);
  // One dot per character typed, centred in the field; never the characters.
  const auto dots = static_cast<std::int32_t>(std::min(prompt.typed, kDotsShown));
  constexpr std::int32_t kDot = 6, kGap = 3;
  // The last dot has no gap after it: three dots are 24 wide and start (280 - 24) / 2 = 128 pixels
  // into the field.
  std::int32_t x = field.x + (field.cx - (dots * (kDot + kGap) - kGap)) / 2;
  for (std::int32_t i = 0; i < dots; ++i, x += kDot + kGap)
    c.fill({x, field.y + (field.cy - kDot) / 2, kDot, kDot}, ui::kText);

  if (!prompt.message.empty()) {
    // The colour hangs on the text: only a message that begins with exactly this word is red, so
    // rewording it can change its colour.
    const bool wrong = prompt.message.rfind("Wrong", 0) == 0;
    render::centredText(c, render::uiFont(), {panel.x, panel.y + 24, panel.cx, 24}, prompt.message,
                        wrong ? kWrongText : ui::kText);
  }
}

}  // namespace velmar::server
