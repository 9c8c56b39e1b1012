// Which key combinations the desktop's hot keys are bound to, read from
// ZORVHOOK's store (the desktop-wide shared data of that module), as the
// host's keyboard must be grabbed for them. The one place in the bridge that
// reads the store.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "keyboard/Keyboard.h"

namespace velmar::bridge {

// Modifiers held with a key, as a person holds them on the host's keyboard.
enum Modifier : std::uint8_t { kShift = 1, kCtrl = 2, kAlt = 4 };

// The action the store names Lockup System: on the host it locks the host.
inline constexpr std::uint16_t kLockupAction = 10;

struct BoundCombo {
  std::uint16_t keyCode = 0;  // as the hook builds it: scan code << 8, Shift 4, Ctrl 2, Alt 1
  keyboard::KeyId key = 0;    // the desktop key pressed with the modifiers
  std::uint8_t modifiers = 0;
  std::uint16_t action = 0;   // 1 to 43
  bool operator==(const BoundCombo&) const = default;
};

// The key code the hook builds for `key` pressed with `modifiers` on the
// desktop's keyboard, or 0 when the hook lets that press pass unsearched (a
// modifier pressed by itself, other than right Ctrl).
std::uint16_t hookKeyCode(keyboard::KeyId key, std::uint8_t modifiers);

// Every key and modifier combination whose key code the key table holds
// with a binding (an action from 1 to 43), in key order.
std::vector<BoundCombo> boundCombos(std::span<const std::uint16_t> keycodes, std::span<const std::uint16_t> defs);

// The bindings of this desktop's store, looked at again on every turn of
// the bridge's loop: the keyboard definitions dialog edits them in place.
// The store is mapped when the first one is made (the desktop must be
// reachable then).
class StoreBindings {
 public:
  StoreBindings();
  // Whether the bindings differ from those take() returned last.
  bool changed() const;
  std::vector<BoundCombo> take();

 private:
  std::vector<std::uint16_t> keycodes_, seen_;
  bool taken_ = false;
};

}  // namespace velmar::bridge
