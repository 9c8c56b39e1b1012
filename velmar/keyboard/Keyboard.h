// The desktop's keyboard: the 101 keys, their names, and the WM_CHAR messages
// a typist's key presses turn into.
//
// Keypad behaviour: the keypad digit keys (and the keypad "ins" and "del")
// give the digit or '.' as a character while Num Lock is on, and the cursor
// virtual key (VK_HOME, VK_UP, ..., VK_INSERT, VK_DELETE) with their keypad
// scan codes 0x47..0x53 while it is off. Num Lock starts off. Shift does not
// swap the keypad's meaning. "pad5" gives only its scan code with Num Lock
// off. The keypad operators always give their character.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace velmar::keyboard {

// A physical key is identified by the scan code the desktop's keyboard reports
// for it without modifiers: 0x1D left Ctrl, 0x5B right Ctrl, 0x2A left Shift,
// 0x36 right Shift, 0x38 left Alt, 0x5E right Alt, 0x3A Caps Lock, 0x45 Num
// Lock, 0x5D PrtSc, 0x5F Pause, 0x60..0x69 the separate cursor block, 0x5A
// keypad Enter, 0x5C keypad slash, etc.
using KeyId = std::uint8_t;

enum class Action : std::uint8_t { Down, Repeat, Up };

struct KeyEvent {
  KeyId key;
  Action action;
  bool operator==(const KeyEvent&) const = default;
};

// The two WM_CHAR parameters.
struct CharMessage {
  std::uint32_t mp1;
  std::uint32_t mp2;
};

// How a key behaves beyond its scan code.
enum class KeyKind : std::uint8_t {
  Plain,     // gives `character`, or `shifted` with Shift held
  Letter,    // a to z: upper case when exactly one of Shift and Caps Lock is on
  Keypad,    // Num Lock on: `character`; off: `virtualKey`
  Shift,
  Ctrl,
  Alt,
  CapsLock,
  NumLock,
};

struct KeyInfo {
  KeyId id;
  std::string_view name;   // the key's name, as in key combinations ("home (keypad 7)")
  std::string_view alias;  // a short second name ("pad7"), or empty
  std::uint16_t virtualKey;  // 0 when the key has none
  char character;            // 0 when the key types nothing
  char shifted;              // the character with Shift held (Plain keys)
  KeyKind kind;

  bool isModifier() const {
    return kind == KeyKind::Shift || kind == KeyKind::Ctrl || kind == KeyKind::Alt;
  }
};

// Every key of the keyboard, in scan-code order.
std::span<const KeyInfo> allKeys();

// nullptr if the keyboard has no such key.
const KeyInfo* findKey(KeyId);

// A plain second name a person expects beside the key table's own: "down"
// for the cursor block's "down-enh", "return" for "enter", "comma" for ",".
struct KeyAlias {
  std::string_view name;
  KeyId id;
};
std::span<const KeyAlias> keyAliases();

// The accepted names closest to an unknown one (at most `most`, closest
// first); empty when none is near.
std::vector<std::string_view> closeKeyNames(std::string_view unknown, std::size_t most = 3);

// "f5", "a", "0", "right-ctrl", "prtsc-enh", "home-enh", "home (keypad 7)" and
// its short alias "pad7", "esc", "shift", "ctrl", "alt", "capslock",
// "numlock", ..., and the plain aliases of keyAliases(). Letters are matched
// without regard to case.
std::optional<KeyId> keyByName(std::string_view);

// The flags, repeat count, scan code, character and virtual key of a message.
std::uint16_t flagsOf(const CharMessage&);
std::uint8_t repeatCountOf(const CharMessage&);
std::uint8_t scanCodeOf(const CharMessage&);
std::uint16_t characterOf(const CharMessage&);
std::uint16_t virtualKeyOf(const CharMessage&);

// A WM_CHAR message as a person reads it.
struct CharDescription {
  std::string key;     // the key's name ("f5", "right-ctrl"); "scan 0xNN" for a key the keyboard lacks
  std::string combo;   // with the modifiers held ("ctrl-f5"), as `velmar key` takes it
  bool up = false;
  bool repeat = false;  // an auto-repeat (down with KC_PREVDOWN)
  unsigned repeatCount = 1;
  std::uint8_t scan = 0;
  std::string character;  // what it typed, "" for nothing; control characters by name ("CR", "TAB")
  std::uint16_t virtualKey = 0;
  std::vector<std::string_view> flags;  // "CHAR", "VIRTUALKEY", "SCANCODE", "SHIFT", ...
};
CharDescription describe(const CharMessage& message);
// One line: "down ctrl-f5  scan 3F  VIRTUALKEY SCANCODE CTRL", "down a  scan 1E  'a'  CHAR SCANCODE".
std::string describeLine(const CharMessage& message);

// The keyboard's state: which keys are down (modifiers held as on a real
// keyboard), Caps/Num Lock toggles. One WM_CHAR per event.
class Keyboard {
 public:
  Keyboard() = default;
  explicit Keyboard(bool numLockOn) : numLock_(numLockOn) {}

  // Updates the state and returns the message for this event. A key the
  // keyboard does not have gives a message with its scan code alone and
  // leaves the state as it was.
  CharMessage press(KeyEvent event);

  // Forgets held keys (e.g. after a lock-up); the lock toggles stay.
  void releaseAll();

  bool isDown(KeyId key) const { return down_[key]; }
  bool capsLock() const { return capsLock_; }
  bool numLock() const { return numLock_; }

 private:
  bool held(KeyKind kind) const;
  std::uint16_t modifierFlags() const;

  std::bitset<256> down_;
  // The modifier pressed last, as long as no other key went down after it:
  // its release is then a lone key press.
  std::optional<KeyId> loneCandidate_;
  bool capsLock_ = false;
  bool numLock_ = false;
};

// One combination: the modifiers in the order written, then the key.
struct Combo {
  std::vector<KeyId> modifiers;
  KeyId key;
};

// "ctrl-f5", "shift-ctrl-0", "alt-shift-a", "right-ctrl", "shift",
// "alt-prtsc-enh". Any modifier key's name followed by '-' is a prefix
// ("right-alt-x"). An unknown name gives an Error whose message names it.
velmar::Result<Combo> parseCombo(std::string_view text);

// The most auto-repeats one key press may ask for.
inline constexpr int kMaxHold = 10000;

// Parses one or more combos into the sequence of physical events a typist
// makes: modifiers down (in the order written), the key down, `hold` repeats,
// the key up, modifiers up in reverse. Combos follow one another.
velmar::Result<std::vector<KeyEvent>> parseCombos(std::span<const std::string> combos, int hold);

}  // namespace velmar::keyboard
