// The keyboard's state machine and the parser of key combinations.
#include "keyboard/Keyboard.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "velmar/win.h"

namespace velmar::keyboard {
namespace {

// Turns key events into WM_CHAR parameter pairs, turns such pairs back into readable text, and
// parses written combinations into the events that start the process. Each event first updates the
// held keys, the lock toggles and the lone-key candidate, and the message is then built from the
// new state, so events must arrive in the order they happen. The describing functions undo the
// packing with the small field readers. The parser knows nothing of the keyboard's state; it
// relies on the key table's names and emits a matching release for each press.
constexpr KeyId kPrtSc = 0x5D;
constexpr KeyId kSysRq = 0x54;  // what PrtSc reports while Alt is held
constexpr KeyId kPause = 0x5F;
constexpr KeyId kTab = 0x0F;

// The first word holds the flags in its low 16 bits, the repeat count in the next 8 and the scan
// code in the top 8; the second holds the character below the virtual key. Scan code 0x3F with a
// count of 1 gives 0x3F010000 plus the flags. KC_CHAR and KC_VIRTUALKEY follow from the values
// being non-zero, so callers clear a value to drop its flag.
CharMessage makeMessage(std::uint16_t flags, KeyId scan, char character, std::uint16_t vk) {
  if (character != 0) flags |= KC_CHAR;
  if (vk != 0) flags |= KC_VIRTUALKEY;
  const std::uint32_t repeatCount = 1;
  // The character goes through unsigned char so that a negative char is not sign-extended into the
  // virtual key's bits.
  return CharMessage{
      static_cast<std::uint32_t>(flags) | (repeatCount << 16) | (static_cast<std::uint32_t>(scan) << 24),
      static_cast<std::uint32_t>(static_cast<unsigned char>(character)) | (static_cast<std::uint32_t>(vk) << 16)};
}

}  // namespace

std::uint16_t flagsOf(const CharMessage& m) { return static_cast<std::uint16_t>(m.mp1 & 0xFFFF); }
std::uint8_t repeatCountOf(const CharMessage& m) { return static_cast<std::uint8_t>((m.mp1 >> 16) & 0xFF); }
std::uint8_t scanCodeOf(const CharMessage& m) { return static_cast<std::uint8_t>(m.mp1 >> 24); }
std::uint16_t characterOf(const CharMessage& m) { return static_cast<std::uint16_t>(m.mp2 & 0xFFFF); }
std::uint16_t virtualKeyOf(const CharMessage& m) { return static_cast<std::uint16_t>(m.mp2 >> 16); }

// Looks by kind, not by key, so with both Ctrl keys down, releasing one still leaves Ctrl held.
bool Keyboard::held(KeyKind kind) const {
  for (const KeyInfo& key : allKeys()) {
    if (key.kind == kind && down_[key.id]) return true;
  }
  return false;
}

std::uint16_t Keyboard::modifierFlags() const {
  std::uint16_t flags = 0;
  if (held(KeyKind::Shift)) flags |= KC_SHIFT;
  if (held(KeyKind::Ctrl)) flags |= KC_CTRL;
  if (held(KeyKind::Alt)) flags |= KC_ALT;
  return flags;
}

// The state changes before the modifier flags are read. A Shift press therefore carries KC_SHIFT
// itself, and its release does not unless the other Shift is still down.
CharMessage Keyboard::press(KeyEvent event) {
  const KeyInfo* key = findKey(event.key);
  if (key == nullptr) return makeMessage(KC_SCANCODE, event.key, 0, 0);

  std::uint16_t flags = KC_SCANCODE;
  if (event.action == Action::Up) {
    down_[key->id] = false;
    flags |= KC_KEYUP | KC_PREVDOWN;
    // Ctrl down then Ctrl up is a lone key; Ctrl down, C down, C up, Ctrl up is not, because the C
    // press cleared the candidate.
    if (loneCandidate_ == key->id) {
      flags |= KC_LONEKEY;
      loneCandidate_.reset();
    }
  } else {
    // A key that is already down and goes down again is auto-repeating,
    // whichever way the event was written.
    const bool repeat = event.action == Action::Repeat || down_[key->id];
    // Must follow the repeat test above, which would otherwise find the key already down on its
    // first press.
    down_[key->id] = true;
    if (repeat) {
      flags |= KC_PREVDOWN;
      // A modifier's own auto-repeat keeps it a candidate, while a repeat of another key ends
      // that.
      if (loneCandidate_ && *loneCandidate_ != key->id) loneCandidate_.reset();
    } else {
      // The toggles flip on the first press and not on repeats, so holding Caps Lock down does not
      // switch it back and forth.
      if (key->kind == KeyKind::CapsLock) capsLock_ = !capsLock_;
      if (key->kind == KeyKind::NumLock) numLock_ = !numLock_;
      if (key->isModifier()) {
        // A second modifier takes over from the first: after Shift down and Ctrl down, the release
        // of Ctrl is lone and the later release of Shift is not.
        loneCandidate_ = key->id;
      } else {
        loneCandidate_.reset();
      }
    }
  }

  const std::uint16_t modifiers = modifierFlags();
  flags |= modifiers;
  const bool shift = modifiers & KC_SHIFT;
  const bool ctrl = modifiers & KC_CTRL;
  const bool alt = modifiers & KC_ALT;

  KeyId scan = key->id;
  std::uint16_t vk = key->virtualKey;
  char character = 0;
  switch (key->kind) {
    case KeyKind::Letter:
      // Shift and Caps Lock cancel each other out: with both on, the A key gives 'a'.
      character = (shift != capsLock_) ? key->shifted : key->character;
      break;
    case KeyKind::Keypad:
      // The key gives one meaning or the other: with Num Lock on the virtual key is cleared, and
      // with it off the character stays 0.
      if (numLock_) {
        character = key->character;
        vk = 0;
      }
      break;
    case KeyKind::Plain:
      character = shift ? key->shifted : key->character;
      break;
    default:
      break;
  }
  // These overrides come after the switch because they replace the table's virtual key. The
  // changed scan code goes into the message alone; the held state stays under the PrtSc key's own
  // code.
  if (key->id == kPrtSc && alt) {
    scan = kSysRq;
    vk = VK_SYSRQ;
  }
  if (key->id == kPause && ctrl) vk = VK_BREAK;
  if (key->id == kTab && shift) vk = VK_BACKTAB;
  // Ctrl turns a key into a command, not text; a release types nothing.
  // Alt with a letter or a digit keeps its character, so that AF_CHAR | AF_ALT
  // accelerators and a dialog's Alt mnemonics find it.
  bool altKeepsIt = alt && (key->kind == KeyKind::Letter || (character >= '0' && character <= '9'));
  // Clearing the character also keeps KC_CHAR out of the message, while the virtual key remains.
  // The digit test sees the shifted character: Alt+5 keeps '5', but Alt+Shift+5 has become '%' and
  // loses it. Ctrl removes the character even when Alt would keep it.
  if (ctrl || (alt && !altKeepsIt) || event.action == Action::Up) character = 0;
  return makeMessage(flags, scan, character, vk);
}

namespace {

constexpr std::pair<std::uint16_t, std::string_view> kFlagNames[] = {
    {KC_CHAR, "CHAR"},   {KC_VIRTUALKEY, "VIRTUALKEY"}, {KC_SCANCODE, "SCANCODE"}, {KC_SHIFT, "SHIFT"},
    {KC_CTRL, "CTRL"},   {KC_ALT, "ALT"},               {KC_KEYUP, "KEYUP"},       {KC_PREVDOWN, "PREVDOWN"},
    {KC_LONEKEY, "LONEKEY"},
};

std::string characterText(std::uint16_t c) {
  switch (c) {
    case 0: return "";
    case '\r': return "CR";
    case '\t': return "TAB";
    case 0x08: return "BS";
    case 0x1B: return "ESC";
    case ' ': return "SPACE";
    default: break;
  }
  if (c < 0x20 || c > 0x7E) {
    // The longest text is "0xFFFF", 6 characters and the terminator, so 8 bytes hold it.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", c);
    return buf;
  }
  return std::string(1, static_cast<char>(c));
}

}  // namespace

CharDescription describe(const CharMessage& message) {
  CharDescription d;
  const std::uint16_t fs = flagsOf(message);
  d.scan = scanCodeOf(message);
  d.up = fs & KC_KEYUP;
  // A release carries KC_PREVDOWN as well, so the flag means a repeat only when the key is not
  // going up.
  d.repeat = !d.up && (fs & KC_PREVDOWN);
  d.repeatCount = repeatCountOf(message);
  d.virtualKey = virtualKeyOf(message);
  if (fs & KC_CHAR) d.character = characterText(characterOf(message));
  for (const auto& [bit, name] : kFlagNames)
    if (fs & bit) d.flags.push_back(name);

  // Alt+PrtSc reports the SysRq scan code; it is still the PrtSc key.
  const KeyInfo* key = findKey(d.scan == kSysRq ? kPrtSc : d.scan);
  // A code outside the table still gets a readable name. The flags and character are filled in by
  // now, but the combination is left without modifier prefixes.
  if (!key) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "scan 0x%02X", d.scan);
    d.key = d.combo = buf;
    return d;
  }
  d.key = key->name;
  std::string prefix;
  // A modifier's own press carries its own flag. Without the kind test a Ctrl press would read
  // "ctrl-ctrl", which parseCombo rejects as a key given twice.
  if ((fs & KC_SHIFT) && key->kind != KeyKind::Shift) prefix += "shift-";
  if ((fs & KC_CTRL) && key->kind != KeyKind::Ctrl) prefix += "ctrl-";
  if ((fs & KC_ALT) && key->kind != KeyKind::Alt) prefix += "alt-";
  d.combo = prefix + d.key;
  return d;
}

std::string describeLine(const CharMessage& message) {
  CharDescription d = describe(message);
  char scan[16];
  std::snprintf(scan, sizeof scan, "  scan %02X", d.scan);
  std::string line = std::string(d.up ? "up " : d.repeat ? "repeat " : "down ") + d.combo + scan;
  // A single character is quoted, while names such as CR or 0x80 are longer and stand without
  // quotes.
  if (!d.character.empty()) line += d.character.size() == 1 ? "  '" + d.character + "'" : "  " + d.character;
  line += " ";
  for (std::string_view f : d.flags) line += " " + std::string(f);
  return line;
}

// Dropping the candidate along with the held keys keeps a later modifier release from counting as
// a lone key.
void Keyboard::releaseAll() {
  down_.reset();
  loneCandidate_.reset();
}

// The text cannot simply be split at each '-', since names such as "right-ctrl", "prtsc-enh" and
// "pad-" contain one. Each round first tries all that is left as a key and, failing that, strips
// one modifier from the front. "alt-prtsc-enh" loses "alt-" and then matches whole.
velmar::Result<Combo> parseCombo(std::string_view text) {
  if (text.empty()) return velmar::Error{"empty key combination"};
  Combo combo{};
  std::string_view rest = text;
  for (;;) {
    if (auto key = keyByName(rest)) {
      // Repeats are found by scan code, not by spelling: "ctrl-left-ctrl" is refused, while
      // "ctrl-right-ctrl" names two different keys and passes.
      if (std::find(combo.modifiers.begin(), combo.modifiers.end(), *key) != combo.modifiers.end()) {
        return velmar::Error{"key '" + std::string(rest) + "' given twice in '" + std::string(text) + "'"};
      }
      combo.key = *key;
      return combo;
    }
    // The longest modifier name that, with its '-', starts what is left.
    const KeyInfo* prefix = nullptr;
    std::size_t prefixLength = 0;
    auto consider = [&](const KeyInfo& key, std::string_view name) {
      // The length test comes before the index, so the '-' is looked for inside the text.
      if (name.empty() || name.size() + 1 > rest.size() || rest[name.size()] != '-') return;
      if (keyByName(rest.substr(0, name.size())) != key.id) return;
      if (name.size() > prefixLength) {
        // The pointer stays good after the call because both loops below pass in entries of the
        // constant key table.
        prefix = &key;
        prefixLength = name.size();
      }
    };
    for (const KeyInfo& key : allKeys()) {
      if (!key.isModifier()) continue;
      consider(key, key.name);
      consider(key, key.alias);
    }
    for (const KeyAlias& alias : keyAliases()) {
      const KeyInfo* key = findKey(alias.id);
      if (key && key->isModifier()) consider(*key, alias.name);
    }
    if (prefix == nullptr) {
      // The full text is added when modifiers were already stripped, so that the reader can see
      // which part failed.
      std::string message = rest == text ? "unknown key '" + std::string(text) + "'"
                                         : "unknown key '" + std::string(rest) + "' in '" + std::string(text) + "'";
      auto close = closeKeyNames(rest);
      for (std::size_t i = 0; i < close.size(); ++i)
        message += (i == 0 ? "; close: " : ", ") + std::string(close[i]);
      return velmar::Error{message + " (velmar keys lists every name)"};
    }
    if (std::find(combo.modifiers.begin(), combo.modifiers.end(), prefix->id) != combo.modifiers.end()) {
      return velmar::Error{"key '" + std::string(rest.substr(0, prefixLength)) + "' given twice in '" +
                           std::string(text) + "'"};
    }
    combo.modifiers.push_back(prefix->id);
    // The extra 1 drops the '-': "ctrl-f5" loses 5 characters and leaves "f5". For "ctrl-" nothing
    // is left, which gets its own message below.
    rest.remove_prefix(prefixLength + 1);
    if (rest.empty()) return velmar::Error{"no key after the modifiers in '" + std::string(text) + "'"};
  }
}

velmar::Result<std::vector<KeyEvent>> parseCombos(std::span<const std::string> combos, int hold) {
  if (combos.empty()) return velmar::Error{"no key combination given"};
  if (hold < 0 || hold > kMaxHold) {
    return velmar::Error{"hold must be from 0 to " + std::to_string(kMaxHold) + " repeats, not " +
                         std::to_string(hold)};
  }
  std::vector<KeyEvent> events;
  for (const std::string& text : combos) {
    auto combo = parseCombo(text);
    // One bad combination fails the whole call, and the events gathered so far are discarded.
    if (!combo) return combo.error();
    // "shift-a" with a hold of 2 gives six events: Shift down, A down, two repeats, A up, Shift
    // up. Each combination releases what it pressed, so the next one does not inherit its
    // modifiers.
    for (KeyId modifier : combo->modifiers) events.push_back({modifier, Action::Down});
    events.push_back({combo->key, Action::Down});
    for (int i = 0; i < hold; ++i) events.push_back({combo->key, Action::Repeat});
    events.push_back({combo->key, Action::Up});
    for (auto it = combo->modifiers.rbegin(); it != combo->modifiers.rend(); ++it) {
      events.push_back({*it, Action::Up});
    }
  }
  return events;
}

}  // namespace velmar::keyboard
