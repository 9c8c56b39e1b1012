// The host's keys as the desktop's keyboard: a key code of the host's input
// layer (the kernel's event code, which an X server reports plus 8) to the
// desktop's key id, the key's unshifted scan code.
#pragma once

#include <cstdint>
#include <optional>

#include "keyboard/Keyboard.h"

namespace velmar::viewing {

// nullopt for a host key the 101-key keyboard does not have.
std::optional<keyboard::KeyId> keyFromHostCode(std::uint32_t hostCode);

// The X server's key codes are the kernel's codes shifted by 8.
inline std::optional<keyboard::KeyId> keyFromXKeycode(std::uint32_t xKeycode) {
  if (xKeycode < 8) return std::nullopt;
  return keyFromHostCode(xKeycode - 8);
}

}  // namespace velmar::viewing
