// The 101 keys of the desktop's keyboard: scan code, names, virtual key and
// the characters of the US layout.
#include <algorithm>
#include <array>

#include "keyboard/Keyboard.h"
#include "velmar/win.h"

namespace velmar::keyboard {
namespace {

using K = KeyKind;

constexpr KeyInfo plain(KeyId id, std::string_view name, char c, char shifted,
                        std::uint16_t vk = 0, std::string_view alias = {}) {
  return KeyInfo{id, name, alias, vk, c, shifted, K::Plain};
}
constexpr KeyInfo letter(KeyId id, std::string_view name) {
  return KeyInfo{id, name, {}, 0, name[0], static_cast<char>(name[0] - 'a' + 'A'), K::Letter};
}
constexpr KeyInfo vkey(KeyId id, std::string_view name, std::uint16_t vk,
                       std::string_view alias = {}) {
  return KeyInfo{id, name, alias, vk, 0, 0, K::Plain};
}
constexpr KeyInfo pad(KeyId id, std::string_view name, std::string_view alias, char c,
                      std::uint16_t vkNumLockOff) {
  return KeyInfo{id, name, alias, vkNumLockOff, c, c, K::Keypad};
}
constexpr KeyInfo special(KeyId id, std::string_view name, std::uint16_t vk, K kind,
                          std::string_view alias = {}) {
  return KeyInfo{id, name, alias, vk, 0, 0, kind};
}

constexpr std::array kKeys = std::to_array<KeyInfo>({
    plain(0x01, "esc", 0x1B, 0x1B, VK_ESC, "escape"),
    plain(0x02, "1", '1', '!'),
    plain(0x03, "2", '2', '@'),
    plain(0x04, "3", '3', '#'),
    plain(0x05, "4", '4', '$'),
    plain(0x06, "5", '5', '%'),
    plain(0x07, "6", '6', '^'),
    plain(0x08, "7", '7', '&'),
    plain(0x09, "8", '8', '*'),
    plain(0x0A, "9", '9', '('),
    plain(0x0B, "0", '0', ')'),
    plain(0x0C, "minus", '-', '_'),
    plain(0x0D, "=", '=', '+'),
    plain(0x0E, "backspace", 0x08, 0x08, VK_BACKSPACE),
    plain(0x0F, "tab", '\t', '\t', VK_TAB),
    letter(0x10, "q"),
    letter(0x11, "w"),
    letter(0x12, "e"),
    letter(0x13, "r"),
    letter(0x14, "t"),
    letter(0x15, "y"),
    letter(0x16, "u"),
    letter(0x17, "i"),
    letter(0x18, "o"),
    letter(0x19, "p"),
    plain(0x1A, "[", '[', '{'),
    plain(0x1B, "]", ']', '}'),
    plain(0x1C, "enter", '\r', '\r', VK_NEWLINE),
    special(0x1D, "ctrl", VK_CTRL, K::Ctrl, "left-ctrl"),
    letter(0x1E, "a"),
    letter(0x1F, "s"),
    letter(0x20, "d"),
    letter(0x21, "f"),
    letter(0x22, "g"),
    letter(0x23, "h"),
    letter(0x24, "j"),
    letter(0x25, "k"),
    letter(0x26, "l"),
    plain(0x27, ";", ';', ':'),
    plain(0x28, "'", '\'', '"'),
    plain(0x29, "`", '`', '~'),
    special(0x2A, "shift", VK_SHIFT, K::Shift, "left-shift"),
    plain(0x2B, "\\", '\\', '|'),
    letter(0x2C, "z"),
    letter(0x2D, "x"),
    letter(0x2E, "c"),
    letter(0x2F, "v"),
    letter(0x30, "b"),
    letter(0x31, "n"),
    letter(0x32, "m"),
    plain(0x33, ",", ',', '<'),
    plain(0x34, ".", '.', '>'),
    plain(0x35, "/", '/', '?'),
    special(0x36, "right-shift", VK_SHIFT, K::Shift),
    plain(0x37, "padstar", '*', '*', 0, "pad*"),
    special(0x38, "alt", VK_ALT, K::Alt, "left-alt"),
    plain(0x39, "space", ' ', ' ', VK_SPACE),
    special(0x3A, "capslock", VK_CAPSLOCK, K::CapsLock),
    vkey(0x3B, "f1", VK_F1),
    vkey(0x3C, "f2", VK_F2),
    vkey(0x3D, "f3", VK_F3),
    vkey(0x3E, "f4", VK_F4),
    vkey(0x3F, "f5", VK_F5),
    vkey(0x40, "f6", VK_F6),
    vkey(0x41, "f7", VK_F7),
    vkey(0x42, "f8", VK_F8),
    vkey(0x43, "f9", VK_F9),
    vkey(0x44, "f10", VK_F10),
    special(0x45, "numlock", VK_NUMLOCK, K::NumLock),
    vkey(0x46, "scrollock", VK_SCRLLOCK, "scrolllock"),
    pad(0x47, "home (keypad 7)", "pad7", '7', VK_HOME),
    pad(0x48, "up (keypad 8)", "pad8", '8', VK_UP),
    pad(0x49, "pgup (keypad 9)", "pad9", '9', VK_PAGEUP),
    plain(0x4A, "padminus", '-', '-', 0, "pad-"),
    pad(0x4B, "left (keypad 4)", "pad4", '4', VK_LEFT),
    pad(0x4C, "pad5", {}, '5', 0),
    pad(0x4D, "right (keypad 6)", "pad6", '6', VK_RIGHT),
    plain(0x4E, "padplus", '+', '+', 0, "pad+"),
    pad(0x4F, "end (keypad 1)", "pad1", '1', VK_END),
    pad(0x50, "down (keypad 2)", "pad2", '2', VK_DOWN),
    pad(0x51, "pgdn (keypad 3)", "pad3", '3', VK_PAGEDOWN),
    pad(0x52, "ins", "pad0", '0', VK_INSERT),
    pad(0x53, "del", "pad.", '.', VK_DELETE),
    vkey(0x57, "f11", VK_F11),
    vkey(0x58, "f12", VK_F12),
    plain(0x5A, "enter-enh", '\r', '\r', VK_ENTER, "padenter"),
    special(0x5B, "right-ctrl", VK_CTRL, K::Ctrl),
    plain(0x5C, "padslash", '/', '/', 0, "pad/"),
    vkey(0x5D, "prtsc-enh", VK_PRINTSCRN, "prtsc"),
    special(0x5E, "right-alt", VK_ALT, K::Alt),
    vkey(0x5F, "pause", VK_PAUSE),
    vkey(0x60, "home-enh", VK_HOME),
    vkey(0x61, "up-enh", VK_UP),
    vkey(0x62, "pgup-enh", VK_PAGEUP),
    vkey(0x63, "left-enh", VK_LEFT),
    vkey(0x64, "right-enh", VK_RIGHT),
    vkey(0x65, "end-enh", VK_END),
    vkey(0x66, "down-enh", VK_DOWN),
    vkey(0x67, "pgdn-enh", VK_PAGEDOWN),
    vkey(0x68, "ins-enh", VK_INSERT),
    vkey(0x69, "del-enh", VK_DELETE),
});

static_assert(kKeys.size() == 101, "the keyboard has 101 keys");

constexpr bool sortedByScanCode() {
  for (std::size_t i = 1; i < kKeys.size(); ++i) {
    if (kKeys[i - 1].id >= kKeys[i].id) return false;
  }
  return true;
}
static_assert(sortedByScanCode(), "findKey relies on scan-code order");

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::span<const KeyInfo> allKeys() { return kKeys; }

const KeyInfo* findKey(KeyId id) {
  auto it = std::lower_bound(kKeys.begin(), kKeys.end(), id,
                             [](const KeyInfo& key, KeyId wanted) { return key.id < wanted; });
  if (it == kKeys.end() || it->id != id) return nullptr;
  return &*it;
}

std::optional<KeyId> keyByName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const KeyInfo& key : kKeys) {
    if (sameName(key.name, name) || (!key.alias.empty() && sameName(key.alias, name))) return key.id;
  }
  return std::nullopt;
}

}  // namespace velmar::keyboard
