#include "bridge/HotKeyBindings.h"

#include <array>

#include "HOTSTORE.H"

namespace velmar::bridge {

namespace {

constexpr std::array<std::pair<Modifier, keyboard::KeyId>, 3> kModifierKeys = {{
    {kShift, 0x2A},  // left Shift
    {kCtrl, 0x1D},   // left Ctrl
    {kAlt, 0x38},    // left Alt
}};

}  // namespace

std::uint16_t hookKeyCode(keyboard::KeyId key, std::uint8_t modifiers) {
  keyboard::Keyboard kb;
  for (auto [modifier, id] : kModifierKeys)
    if (modifiers & modifier) kb.press({id, keyboard::Action::Down});
  keyboard::CharMessage m = kb.press({key, keyboard::Action::Down});
  std::uint16_t flags = keyboard::flagsOf(m);
  std::uint16_t vk = keyboard::virtualKeyOf(m);
  std::uint8_t scan = keyboard::scanCodeOf(m);
  // As the hook: a lone Shift, Alt, Caps Lock or Num Lock is never looked
  // up, nor Ctrl, unless it is the right one.
  if (vk == VK_SHIFT || vk == VK_ALT || vk == VK_CAPSLOCK || vk == VK_NUMLOCK) return 0;
  if (vk == VK_CTRL && scan != 0x5B) return 0;
  std::uint16_t code = static_cast<std::uint16_t>(scan << 8);
  if (flags & KC_SHIFT) code |= 4;
  if (flags & KC_CTRL) code |= 2;
  if (flags & KC_ALT) code |= 1;
  return code;
}

std::vector<BoundCombo> boundCombos(std::span<const std::uint16_t> keycodes, std::span<const std::uint16_t> defs) {
  // Every press the keyboard can make, with the key code the hook sees.
  static const std::vector<BoundCombo> presses = [] {
    std::vector<BoundCombo> all;
    for (const keyboard::KeyInfo& info : keyboard::allKeys())
      for (std::uint8_t modifiers = 0; modifiers < 8; ++modifiers)
        if (std::uint16_t code = hookKeyCode(info.id, modifiers)) all.push_back({code, info.id, modifiers, 0});
    return all;
  }();
  std::vector<BoundCombo> out;
  for (BoundCombo press : presses) {
    // The hook takes the first entry of the code.
    for (std::size_t i = 0; i < keycodes.size() && i < defs.size(); ++i) {
      if (keycodes[i] != press.keyCode) continue;
      if (defs[i] >= 1 && defs[i] <= HK_MAXACTION) {
        press.action = defs[i];
        out.push_back(press);
      }
      break;
    }
  }
  return out;
}

namespace {

const HotKeyStore& store() {
  static const HotKeyStore* const p = HotStore();
  return *p;
}

std::vector<std::uint16_t> defsNow() {
  std::vector<std::uint16_t> defs(HK_KEYCOUNT);
  for (std::size_t i = 0; i < HK_KEYCOUNT; ++i) defs[i] = StoreGetUShort(&store().defs[i]);
  return defs;
}

}  // namespace

StoreBindings::StoreBindings() : keycodes_(store().keycodes, store().keycodes + HK_KEYCOUNT) {}

bool StoreBindings::changed() const { return !taken_ || defsNow() != seen_; }

std::vector<BoundCombo> StoreBindings::take() {
  seen_ = defsNow();
  taken_ = true;
  return boundCombos(keycodes_, seen_);
}

}  // namespace velmar::bridge
