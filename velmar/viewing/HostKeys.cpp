#include "viewing/HostKeys.h"

#include <array>
#include <utility>

namespace velmar::viewing {

namespace {

// Keys whose host code differs from the desktop's scan code: the keys the
// extended keyboard added. (Host code, desktop key id.)
constexpr std::array<std::pair<std::uint32_t, keyboard::KeyId>, 16> kExtendedKeys = {{
    {96, 0x5A},   // keypad Enter
    {97, 0x5B},   // right Ctrl
    {98, 0x5C},   // keypad slash
    {99, 0x5D},   // PrtSc (SysRq)
    {100, 0x5E},  // right Alt
    {119, 0x5F},  // Pause
    {102, 0x60},  // Home of the cursor block
    {103, 0x61},  // Up
    {104, 0x62},  // Page Up
    {105, 0x63},  // Left
    {106, 0x64},  // Right
    {107, 0x65},  // End
    {108, 0x66},  // Down
    {109, 0x67},  // Page Down
    {110, 0x68},  // Insert
    {111, 0x69},  // Delete
}};

// Up to F12 the host numbers the original keys by the same scan codes as the
// desktop's keyboard; codes in that range the keyboard lacks (the 102nd key
// of international layouts) are not keys of ours.
constexpr std::uint32_t kLastSameCode = 0x58;

}  // namespace

std::optional<keyboard::KeyId> keyFromHostCode(std::uint32_t hostCode) {
  for (auto [host, key] : kExtendedKeys)
    if (host == hostCode) return key;
  if (hostCode == 0 || hostCode > kLastSameCode) return std::nullopt;
  auto key = static_cast<keyboard::KeyId>(hostCode);
  if (!keyboard::findKey(key)) return std::nullopt;
  return key;
}

}  // namespace velmar::viewing
