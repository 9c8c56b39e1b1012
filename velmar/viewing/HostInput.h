// The host's keyboard and mouse as the desktop's input devices. Keys are
// held as on a real keyboard: the first press goes down, further presses of
// a held key are its auto-repeat, the release lets it go; losing the host's
// focus lets every held key go, so that no modifier stays stuck on the
// desktop. The mouse's place turns from the host window's top-left origin
// into the screen's lower-left one.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "keyboard/Keyboard.h"
#include "protocol/Protocol.h"

namespace velmar::viewing {

class HostInput {
 public:
  explicit HostInput(std::int32_t screenCy) : screenCy_(screenCy) {}

  // X key codes; keys the desktop's keyboard lacks give nothing.
  std::vector<protocol::InputRecord> keyPress(std::uint32_t xKeycode);
  std::vector<protocol::InputRecord> keyRelease(std::uint32_t xKeycode);
  // The same by the desktop's key id, for hosts that name keys otherwise.
  std::vector<protocol::InputRecord> keyDown(std::optional<keyboard::KeyId> key);
  std::vector<protocol::InputRecord> keyUp(std::optional<keyboard::KeyId> key);
  // The host window lost the keyboard.
  std::vector<protocol::InputRecord> focusLost();

  // Host window coordinates (origin top left).
  protocol::InputRecord motion(std::int32_t x, std::int32_t y) const;
  // X buttons 1 to 3 (left, middle, right); others (the wheel) give nothing.
  std::vector<protocol::InputRecord> button(std::uint32_t xButton, bool press, std::int32_t x, std::int32_t y) const;

  bool held(std::uint8_t key) const { return held_[key]; }

 private:
  std::int32_t screenY(std::int32_t y) const { return screenCy_ - 1 - y; }

  std::int32_t screenCy_;
  std::bitset<256> held_;
};

}  // namespace velmar::viewing
