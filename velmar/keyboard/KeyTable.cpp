// The 101 keys of the desktop's keyboard: scan code, names, virtual key and
// the characters of the US layout.
#include <algorithm>
#include <array>
#include <vector>

#include "keyboard/Keyboard.h"
#include "velmar/win.h"

namespace velmar::keyboard {
namespace {

using K = KeyKind;

// Holds the constant key table and a second table of extra names, and answers three kinds of
// question from them. A scan code is found by binary search, which depends on the table's order. A
// name is found by a linear scan without regard to case, key table first and extra names second. A
// name that matches nothing can be passed on for suggestions, ranked by edit distance over the
// names of both tables. The small builders fill a record's fields according to how the keyboard's
// state machine will read them. Both tables are constant, so the pointers, spans and views handed
// out stay valid while the program runs.
constexpr KeyInfo plain(KeyId id, std::string_view name, char c, char shifted,
                        std::uint16_t vk = 0, std::string_view alias = {}) {
  return KeyInfo{id, name, alias, vk, c, shifted, K::Plain};
}
// The name must be one lower-case letter, because both characters are computed from its first
// char: "q" gives 'q' and 'q' - 'a' + 'A' = 'Q'. Letters carry no virtual key.
constexpr KeyInfo letter(KeyId id, std::string_view name) {
  return KeyInfo{id, name, {}, 0, name[0], static_cast<char>(name[0] - 'a' + 'A'), K::Letter};
}
// Both characters are 0, which leaves Keyboard::press with nothing to type, so the message carries
// the virtual key without KC_CHAR.
constexpr KeyInfo vkey(KeyId id, std::string_view name, std::uint16_t vk,
                       std::string_view alias = {}) {
  return KeyInfo{id, name, alias, vk, 0, 0, K::Plain};
}
// The same character fills both slots because Shift does not change a keypad key. The virtual key
// is the one reported while Num Lock is off; 0 there means the key then has neither character nor
// virtual key.
constexpr KeyInfo pad(KeyId id, std::string_view name, std::string_view alias, char c,
                      std::uint16_t vkNumLockOff) {
  return KeyInfo{id, name, alias, vkNumLockOff, c, c, K::Keypad};
}
// For modifiers and lock keys the kind matters most: press uses it to track held modifiers and to
// flip the lock toggles. Left and right keys share a kind and a virtual key and differ by scan
// code.
constexpr KeyInfo special(KeyId id, std::string_view name, std::uint16_t vk, K kind,
                          std::string_view alias = {}) {
  return KeyInfo{id, name, alias, vk, 0, 0, kind};
}

// Entries must stay in rising scan-code order. Virtual keys may repeat, as VK_HOME does for 0x47
// and 0x60, but a repeated name would hide the later key, since keyByName stops at the first
// match. The keypad's star, minus, plus and slash are built as plain keys, not with pad, so Num
// Lock has no effect on them. Codes 0x54 to 0x56 and 0x59 have no entry.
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

// Scan codes 0x01 to 0x53 give 83 keys, 0x57 and 0x58 give 2, and 0x5A to 0x69 give 16. A dropped
// or added row stops the build.
static_assert(kKeys.size() == 101, "the keyboard has 101 keys");

// The key table's names stay what they are: "ins" and "del" are the keypad's
// (as in "ctrl-ins"), so the cursor block's two are "insert" and "delete".
constexpr std::array kAliases = std::to_array<KeyAlias>({
    {"up", 0x61},        {"down", 0x66},       {"left", 0x63},      {"right", 0x64},
    {"home", 0x60},      {"end", 0x65},        {"pgup", 0x62},      {"pgdn", 0x67},
    {"pageup", 0x62},    {"pagedown", 0x67},   {"pgdown", 0x67},   {"insert", 0x68},    {"delete", 0x69},
    {"return", 0x1C},    {"bksp", 0x0E},       {"bs", 0x0E},        {"spacebar", 0x39},
    {"control", 0x1D},   {"lctrl", 0x1D},      {"rctrl", 0x5B},     {"lalt", 0x38},
    {"ralt", 0x5E},      {"altgr", 0x5E},      {"lshift", 0x2A},    {"rshift", 0x36},
    {"caps", 0x3A},      {"printscreen", 0x5D}, {"print", 0x5D},    {"break", 0x5F},
    {"comma", 0x33},     {"period", 0x34},     {"dot", 0x34},       {"slash", 0x35},
    {"backslash", 0x2B}, {"semicolon", 0x27},  {"quote", 0x28},     {"apostrophe", 0x28},
    {"grave", 0x29},     {"backtick", 0x29},   {"equals", 0x0D},    {"equal", 0x0D},
    {"lbracket", 0x1A},  {"rbracket", 0x1B},   {"hyphen", 0x0C},    {"dash", 0x0C},
    {"padperiod", 0x53}, {"paddot", 0x53},
});

// Starting at 1 keeps i - 1 in range. The test uses >=, so two rows with the same scan code fail
// as well as two in the wrong order.
constexpr bool sortedByScanCode() {
  for (std::size_t i = 1; i < kKeys.size(); ++i) {
    if (kKeys[i - 1].id >= kKeys[i].id) return false;
  }
  return true;
}
static_assert(sortedByScanCode(), "findKey relies on scan-code order");

// Folds the ASCII letters alone and ignores the locale; other bytes, digits and punctuation come
// back unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  // The sizes must be compared first: std::equal takes no end for the second range here and would
  // read past a shorter b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::span<const KeyInfo> allKeys() { return kKeys; }

const KeyInfo* findKey(KeyId id) {
  // The search stops at the first key whose code is not below the wanted one, which need not be
  // the key itself: 0x54 lands on 0x57. Hence the second test for equality, made after the test
  // for the end, which codes above 0x69 reach.
  auto it = std::lower_bound(kKeys.begin(), kKeys.end(), id,
                             [](const KeyInfo& key, KeyId wanted) { return key.id < wanted; });
  if (it == kKeys.end() || it->id != id) return nullptr;
  return &*it;
}

std::span<const KeyAlias> keyAliases() { return kAliases; }

// The whole name must match, not just its start. "ins" is therefore the keypad's 0x52, while
// "insert" finds nothing in the key table and goes on to the aliases, which give 0x68.
std::optional<KeyId> keyByName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const KeyInfo& key : kKeys) {
    if (sameName(key.name, name) || (!key.alias.empty() && sameName(key.alias, name))) return key.id;
  }
  for (const KeyAlias& alias : kAliases) {
    if (sameName(alias.name, name)) return alias.id;
  }
  return std::nullopt;
}

namespace {

// Edits (insert, delete, replace, swap of neighbours) from a to b, letters
// compared without regard to case.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits that turn the first i characters of a into the first j of b.
  // The extra row and column stand for the empty prefix.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Reaching an empty prefix takes i deletions, and starting from one takes j insertions. With an
  // empty a or b the main loops do nothing and the result is the other name's length.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      // The three candidates are a deletion, an insertion, and a replacement that costs nothing
      // when the letters already agree.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours counts as one edit: "atl" against "alt" gives d[1][1] + 1 = 1 where
      // the three steps above give 2. The tests for i > 1 and j > 1 keep the indices from going
      // below zero.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string_view> closeKeyNames(std::string_view unknown, std::size_t most) {
  std::vector<std::string_view> names;
  for (const KeyInfo& key : kKeys) {
    names.push_back(key.name);
    if (!key.alias.empty()) names.push_back(key.alias);
  }
  for (const KeyAlias& alias : kAliases) names.push_back(alias.name);

  // Near enough: a slip of one or two letters, or a name that starts the
  // same way ("pgdown" for "pgdn (keypad 3)").
  const std::size_t limit = unknown.size() <= 3 ? 1 : 2;
  // The number beside each name is its rank, lower being closer. An unknown name of up to three
  // characters is allowed one edit, since two would change most of it.
  std::vector<std::pair<std::size_t, std::string_view>> near;
  for (std::string_view name : names) {
    std::size_t distance = editDistance(unknown, name);
    // The unknown name needs at least three characters, as one or two would be the start of too
    // many names. The candidate must be longer, which also keeps the substr comparison meaningful.
    bool startsAlike = unknown.size() >= 3 && name.size() > unknown.size() &&
                       sameName(name.substr(0, unknown.size()), unknown);
    // A name that starts alike is capped at the limit, so its long tail does not push it behind
    // the others: "scroll" is 3 edits from "scrollock" but is ranked as 2.
    if (distance <= limit || startsAlike) near.emplace_back(startsAlike ? std::min(distance, limit) : distance, name);
  }
  // A stable sort keeps equally distant names in the order they were gathered, key table before
  // aliases, so the suggestions come out the same each time.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> out;
  for (const auto& [distance, name] : near) {
    // Testing the count before adding means that a `most` of 0 gives an empty list.
    if (out.size() == most) break;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

}  // namespace velmar::keyboard
