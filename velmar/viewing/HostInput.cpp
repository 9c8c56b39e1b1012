#include "viewing/HostInput.h"

#include "viewing/HostKeys.h"

namespace velmar::viewing {

using protocol::InputRecord;
using protocol::kKeyboard;
using protocol::kMouse;

namespace {

constexpr std::uint32_t kDown = 0, kRepeat = 1, kUp = 2;

InputRecord keyRecord(std::uint8_t key, std::uint32_t action) { return InputRecord{kKeyboard, key, action, 0, 0}; }

}  // namespace

std::vector<InputRecord> HostInput::keyPress(std::uint32_t xKeycode) { return keyDown(keyFromXKeycode(xKeycode)); }

std::vector<InputRecord> HostInput::keyRelease(std::uint32_t xKeycode) { return keyUp(keyFromXKeycode(xKeycode)); }

std::vector<InputRecord> HostInput::keyDown(std::optional<keyboard::KeyId> key) {
  if (!key) return {};
  if (held_[*key]) return {keyRecord(*key, kRepeat)};
  held_[*key] = true;
  return {keyRecord(*key, kDown)};
}

std::vector<InputRecord> HostInput::keyUp(std::optional<keyboard::KeyId> key) {
  // A release of a key pressed before the window had the keyboard is not ours.
  if (!key || !held_[*key]) return {};
  held_[*key] = false;
  return {keyRecord(*key, kUp)};
}

std::vector<InputRecord> HostInput::focusLost() {
  std::vector<InputRecord> out;
  for (unsigned key = 0; key < held_.size(); ++key)
    if (held_[key]) out.push_back(keyRecord(static_cast<std::uint8_t>(key), kUp));
  held_.reset();
  return out;
}

InputRecord HostInput::motion(std::int32_t x, std::int32_t y) const {
  return InputRecord{kMouse, 0, protocol::kMouseMove, x, screenY(y)};
}

std::vector<InputRecord> HostInput::button(std::uint32_t xButton, bool press, std::int32_t x, std::int32_t y) const {
  // The desktop numbers its buttons left, right, middle; X left, middle, right.
  std::uint32_t desktopButton = 0;
  switch (xButton) {
    case 1: desktopButton = 1; break;
    case 2: desktopButton = 3; break;
    case 3: desktopButton = 2; break;
    default: return {};
  }
  // The press lands where the pointer is, even if no motion was seen before.
  return {motion(x, y), InputRecord{kMouse, desktopButton, press ? kDown : kUp, x, screenY(y)}};
}

}  // namespace velmar::viewing
