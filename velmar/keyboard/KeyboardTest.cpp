// Tests of the desktop's keyboard: the messages a typist's key presses make,
// checked the way the hot-key hook reads them.
#include "keyboard/Keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "velmar/win.h"

namespace velmar::keyboard {
namespace {

// The hot-key table's display names, in its index order.
constexpr std::array<const char*, 441> kHotKeyNames = {
    /*   0 */ "'", ",", "minus", ".", "/", "0",
    /*   6 */ "1", "2", "3", "4", "5", "6",
    /*  12 */ "7", "8", "9", ";", "=", "[",
    /*  18 */ "\\", "]", "`", "a", "alt-'", "alt-,",
    /*  24 */ "alt-minus", "alt-.", "alt-/", "alt-0", "alt-1", "alt-2",
    /*  30 */ "alt-3", "alt-4", "alt-5", "alt-6", "alt-7", "alt-8",
    /*  36 */ "alt-9", "alt-;", "alt-=", "alt-[", "alt-\\", "alt-]",
    /*  42 */ "alt-`", "alt-a", "alt-b", "alt-backspace", "alt-c", "alt-d",
    /*  48 */ "alt-del-enh", "alt-down-enh", "alt-e", "alt-end-enh", "alt-f", "alt-f1",
    /*  54 */ "alt-f10", "alt-f11", "alt-f12", "alt-f2", "alt-f3", "alt-f4",
    /*  60 */ "alt-f5", "alt-f6", "alt-f7", "alt-f8", "alt-f9", "alt-g",
    /*  66 */ "alt-h", "alt-home-enh", "alt-i", "alt-ins-enh", "alt-j", "alt-k",
    /*  72 */ "alt-l", "alt-left-enh", "alt-m", "alt-n", "alt-o", "alt-p",
    /*  78 */ "alt-pad*", "alt-pad+", "alt-pad-", "alt-pad/", "alt-pgdn-enh", "alt-pgup-enh",
    /*  84 */ "alt-prtsc-enh", "alt-q", "alt-r", "alt-right-ctrl", "alt-right-enh", "alt-s",
    /*  90 */ "alt-scrollock", "alt-t", "alt-u", "alt-up-enh", "alt-v", "alt-w",
    /*  96 */ "alt-x", "alt-y", "alt-z", "b", "backspace", "c",
    /* 102 */ "ctrl-'", "ctrl-,", "ctrl-minus", "ctrl-.", "ctrl-/", "ctrl-0",
    /* 108 */ "ctrl-1", "ctrl-2", "ctrl-3", "ctrl-4", "ctrl-5", "ctrl-6",
    /* 114 */ "ctrl-7", "ctrl-8", "ctrl-9", "ctrl-;", "ctrl-=", "ctrl-[",
    /* 120 */ "ctrl-\\", "ctrl-]", "ctrl-`", "ctrl-a", "ctrl-b", "ctrl-backspace",
    /* 126 */ "ctrl-c", "ctrl-d", "ctrl-del", "ctrl-del-enh", "ctrl-down (keypad 2)", "ctrl-down-enh",
    /* 132 */ "ctrl-e", "ctrl-end (keypad 1)", "ctrl-end-enh", "ctrl-enter", "ctrl-enter-enh", "ctrl-f",
    /* 138 */ "ctrl-f1", "ctrl-f10", "ctrl-f11", "ctrl-f12", "ctrl-f2", "ctrl-f3",
    /* 144 */ "ctrl-f4", "ctrl-f5", "ctrl-f6", "ctrl-f7", "ctrl-f8", "ctrl-f9",
    /* 150 */ "ctrl-g", "ctrl-h", "ctrl-home (keypad 7)", "ctrl-home-enh", "ctrl-i", "ctrl-ins",
    /* 156 */ "ctrl-ins-enh", "ctrl-j", "ctrl-k", "ctrl-l", "ctrl-left (keypad 4)", "ctrl-left-enh",
    /* 162 */ "ctrl-m", "ctrl-n", "ctrl-o", "ctrl-p", "ctrl-pad*", "ctrl-pad+",
    /* 168 */ "ctrl-pad-", "ctrl-pad/", "ctrl-pad5", "ctrl-pgdn (keypad 3)", "ctrl-pgdn-enh", "ctrl-pgup (keypad 9)",
    /* 174 */ "ctrl-pgup-enh", "ctrl-prtsc-enh", "ctrl-q", "ctrl-r", "ctrl-right (keypad 6)", "ctrl-right-enh",
    /* 180 */ "ctrl-s", "ctrl-scrollock", "ctrl-t", "ctrl-tab", "ctrl-u", "ctrl-up (keypad 8)",
    /* 186 */ "ctrl-up-enh", "ctrl-v", "ctrl-w", "ctrl-x", "ctrl-y", "ctrl-z",
    /* 192 */ "d", "del", "del-enh", "down (keypad 2)", "down-enh", "e",
    /* 198 */ "end (keypad 1)", "end-enh", "enter", "enter-enh", "esc", "f",
    /* 204 */ "f1", "f10", "f11", "f12", "f2", "f3",
    /* 210 */ "f4", "f5", "f6", "f7", "f8", "f9",
    /* 216 */ "g", "h", "home (keypad 7)", "home-enh", "i", "ins",
    /* 222 */ "ins-enh", "j", "k", "l", "left (keypad 4)", "left-enh",
    /* 228 */ "m", "n", "o", "p", "padstar", "padplus",
    /* 234 */ "padminus", "padslash", "pad5", "pgdn (keypad 3)", "pgdn-enh", "pgup (keypad 9)",
    /* 240 */ "pgup-enh", "prtsc-enh", "q", "r", "right (keypad 6)", "right-ctrl",
    /* 246 */ "right-enh", "s", "shift-'", "shift-,", "shift-minus", "shift-.",
    /* 252 */ "shift-/", "shift-0", "shift-1", "shift-2", "shift-3", "shift-4",
    /* 258 */ "shift-5", "shift-6", "shift-7", "shift-8", "shift-9", "shift-;",
    /* 264 */ "shift-=", "shift-[", "shift-\\", "shift-]", "shift-`", "shift-a",
    /* 270 */ "shift-b", "shift-c", "shift-d", "shift-del", "shift-del-enh", "shift-down (keypad 2)",
    /* 276 */ "shift-down-enh", "shift-e", "shift-end (keypad 1)", "shift-end-enh", "shift-enter-enh", "shift-f",
    /* 282 */ "shift-f1", "shift-f10", "shift-f11", "shift-f12", "shift-f2", "shift-f3",
    /* 288 */ "shift-f4", "shift-f5", "shift-f6", "shift-f7", "shift-f8", "shift-f9",
    /* 294 */ "shift-g", "shift-h", "shift-home (keypad 7)", "shift-home-enh", "shift-i", "shift-ins",
    /* 300 */ "shift-ins-enh", "shift-j", "shift-k", "shift-l", "shift-left (keypad 4)", "shift-left-enh",
    /* 306 */ "shift-m", "shift-n", "shift-o", "shift-p", "shift-padslash", "shift-pad5",
    /* 312 */ "shift-pgdn (keypad 3)", "shift-pgdn-enh", "shift-pgup (keypad 9)", "shift-pgup-enh", "shift-prtsc-enh", "shift-q",
    /* 318 */ "shift-r", "shift-right (keypad 6)", "shift-right-ctrl", "shift-right-enh", "shift-s", "shift-scrollock",
    /* 324 */ "shift-t", "shift-tab", "shift-u", "shift-up (keypad 8)", "shift-up-enh", "shift-v",
    /* 330 */ "shift-w", "shift-x", "shift-y", "shift-z", "shift-ctrl-'", "shift-ctrl-,",
    /* 336 */ "shift-ctrl-minus", "shift-ctrl-.", "shift-ctrl-/", "shift-ctrl-0", "shift-ctrl-1", "shift-ctrl-2",
    /* 342 */ "shift-ctrl-3", "shift-ctrl-4", "shift-ctrl-5", "shift-ctrl-6", "shift-ctrl-7", "shift-ctrl-8",
    /* 348 */ "shift-ctrl-9", "shift-ctrl-;", "shift-ctrl-=", "shift-ctrl-[", "shift-ctrl-\\", "shift-ctrl-]",
    /* 354 */ "shift-ctrl-`", "shift-ctrl-a", "shift-ctrl-b", "shift-ctrl-backspace", "shift-ctrl-c", "shift-ctrl-d",
    /* 360 */ "shift-ctrl-del", "shift-ctrl-del-enh", "shift-ctrl-down (keypad 2)", "shift-ctrl-down-enh", "shift-ctrl-e", "shift-ctrl-end (keypad 1)",
    /* 366 */ "shift-ctrl-end-enh", "shift-ctrl-enter", "shift-ctrl-enter-enh", "shift-ctrl-f", "shift-ctrl-f1", "shift-ctrl-f10",
    /* 372 */ "shift-ctrl-f11", "shift-ctrl-f12", "shift-ctrl-f2", "shift-ctrl-f3", "shift-ctrl-f4", "shift-ctrl-f5",
    /* 378 */ "shift-ctrl-f6", "shift-ctrl-f7", "shift-ctrl-f8", "shift-ctrl-f9", "shift-ctrl-g", "shift-ctrl-h",
    /* 384 */ "shift-ctrl-home (keypad 7)", "shift-ctrl-home-enh", "shift-ctrl-i", "shift-ctrl-ins", "shift-ctrl-ins-enh", "shift-ctrl-j",
    /* 390 */ "shift-ctrl-k", "shift-ctrl-l", "shift-ctrl-left (keypad 4)", "shift-ctrl-left-enh", "shift-ctrl-m", "shift-ctrl-n",
    /* 396 */ "shift-ctrl-o", "shift-ctrl-p", "shift-ctrl-padstar", "shift-ctrl-padplus", "shift-ctrl-padminus", "shift-ctrl-padslash",
    /* 402 */ "shift-ctrl-pad5", "shift-ctrl-pgdn (keypad 3)", "shift-ctrl-pgdn-enh", "shift-ctrl-pgup (keypad 9)", "shift-ctrl-pgup-enh", "shift-ctrl-prtsc-enh",
    /* 408 */ "shift-ctrl-q", "shift-ctrl-r", "shift-ctrl-right (keypad 6)", "shift-ctrl-right-enh", "shift-ctrl-s", "shift-ctrl-scrollock",
    /* 414 */ "shift-ctrl-t", "shift-ctrl-tab", "shift-ctrl-u", "shift-ctrl-up (keypad 8)", "shift-ctrl-up-enh", "shift-ctrl-v",
    /* 420 */ "shift-ctrl-w", "shift-ctrl-x", "shift-ctrl-y", "shift-ctrl-z", "scrollock", "space",
    /* 426 */ "t", "tab", "u", "up (keypad 8)", "up-enh", "v",
    /* 432 */ "w", "x", "y", "z", "alt-pause", "ctrl-pause",
    /* 438 */ "pause", "shift-pause", "shift-ctrl-pause",
};

// Scan code of each base key name of the hot-key table, written out from the
// key list independently of the keyboard's own table.
const std::map<std::string, int>& baseScanCodes() {
  // Built once, on the first call, and handed out by reference afterwards, so the iterators that
  // expectedCode takes from two separate calls belong to the same map and can be compared.
  static const std::map<std::string, int> codes = [] {
    std::map<std::string, int> m = {
        {"esc", 0x01},        {"minus", 0x0C},     {"=", 0x0D},        {"backspace", 0x0E},
        {"tab", 0x0F},        {"[", 0x1A},         {"]", 0x1B},        {"enter", 0x1C},
        {";", 0x27},          {"'", 0x28},         {"`", 0x29},        {"\\", 0x2B},
        {",", 0x33},          {".", 0x34},         {"/", 0x35},        {"space", 0x39},
        {"f11", 0x57},        {"f12", 0x58},       {"padstar", 0x37},  {"pad*", 0x37},
        {"home (keypad 7)", 0x47}, {"up (keypad 8)", 0x48}, {"pgup (keypad 9)", 0x49},
        {"padminus", 0x4A},   {"pad-", 0x4A},      {"left (keypad 4)", 0x4B}, {"pad5", 0x4C},
        {"right (keypad 6)", 0x4D}, {"padplus", 0x4E}, {"pad+", 0x4E},
        {"end (keypad 1)", 0x4F}, {"down (keypad 2)", 0x50}, {"pgdn (keypad 3)", 0x51},
        {"ins", 0x52},        {"del", 0x53},       {"enter-enh", 0x5A}, {"padslash", 0x5C},
        {"pad/", 0x5C},       {"scrollock", 0x46}, {"right-ctrl", 0x5B}, {"prtsc-enh", 0x5D},
        {"pause", 0x5F},      {"home-enh", 0x60},  {"up-enh", 0x61},   {"pgup-enh", 0x62},
        {"left-enh", 0x63},   {"right-enh", 0x64}, {"end-enh", 0x65},  {"down-enh", 0x66},
        {"pgdn-enh", 0x67},   {"ins-enh", 0x68},   {"del-enh", 0x69},
    };
    // The digit row runs from 1 to 9 and then 0, so '1' is 0x02, '9' is 0x0A and '0', at index 9,
    // is 0x0B.
    const std::string digits = "1234567890";
    for (int i = 0; i < 10; ++i) m[std::string(1, digits[i])] = 0x02 + i;
    // Letters have consecutive scan codes only within one row of the keyboard, so each row needs
    // its own start. For example 's' is second in its row and gets 0x1E + 1 = 0x1F.
    const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int rowStart[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r) {
      for (std::size_t i = 0; i < rows[r].size(); ++i) m[std::string(1, rows[r][i])] = rowStart[r] + int(i);
    }
    // This gives f1 0x3B and f10 0x44. The codes of f11 and f12 do not follow on from these, which
    // is why they stand in the list above.
    for (int f = 1; f <= 10; ++f) m["f" + std::to_string(f)] = 0x3A + f;
    return m;
  }();
  return codes;
}

// The hot-key code a display name stands for: group prefix plus base key.
int expectedCode(const std::string& display) {
  // The first matching prefix wins, so "shift-ctrl-" has to come before "shift-". The other way
  // round, "shift-ctrl-a" would leave the base "ctrl-a", which the map does not hold.
  static const std::pair<const char*, int> groups[] = {
      {"shift-ctrl-", 6}, {"alt-", 1}, {"ctrl-", 2}, {"shift-", 4}};
  // A name without a group prefix is its own base key in group 0, so "a" gives 0x1E00.
  std::string base = display;
  int group = 0;
  for (auto [prefix, bits] : groups) {
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // plain prefix test.
    if (display.rfind(prefix, 0) == 0) {
      base = display.substr(std::string(prefix).size());
      group = bits;
      break;
    }
  }
  // With Alt this key reports scan code 0x54 in place of its usual 0x5D, so the map would give the
  // wrong code. The other groups keep 0x5D, as in 0x5D02 for "ctrl-prtsc-enh".
  if (display == "alt-prtsc-enh") return 0x5401;
  // So "alt-right-ctrl" is 1 | 2 = 3 and gives 0x5B03, and "shift-right-ctrl" is 4 | 2 = 6 and
  // gives 0x5B06.
  if (base == "right-ctrl") group |= 2;  // the key is itself a Ctrl key
  auto it = baseScanCodes().find(base);
  // Real codes are positive, so -1 can stand for a base key that the map lacks. The table test
  // asserts on it before using the code.
  if (it == baseScanCodes().end()) return -1;
  // The shift binds tighter than the OR, so "ctrl-f5" is (0x3F << 8) | 2 = 0x3F02.
  return it->second << 8 | group;
}

// What the hot-key hook makes of a WM_CHAR: no code for key releases and for
// modifier keys pressed alone (right Ctrl excepted), else scan<<8 | S4 C2 A1.
std::optional<int> hookCode(const CharMessage& m) {
  // The low 16 bits of mp1 hold the flags, the next 8 the repeat count and the top 8 the scan
  // code. The virtual key is the upper half of mp2.
  const unsigned flags = m.mp1 & 0xFFFF;
  // Without this a press would yield its code twice, once going down and once coming up.
  if (flags & KC_KEYUP) return std::nullopt;
  const unsigned scan = m.mp1 >> 24;
  const unsigned vk = m.mp2 >> 16;
  if (vk == VK_SHIFT || vk == VK_ALT || vk == VK_CAPSLOCK || vk == VK_NUMLOCK) return std::nullopt;
  // Both Ctrl keys share VK_CTRL, so only the scan code tells them apart: 0x1D is dropped here,
  // while 0x5B goes on as a hot key of its own.
  if (vk == VK_CTRL && scan != 0x5B) return std::nullopt;
  // Alt and Shift with 'a' give 0x1E00 | 4 | 1 = 0x1E05. The bits come from the flags of the
  // message itself, so no modifier state is kept between calls.
  int code = int(scan) << 8;
  if (flags & KC_SHIFT) code |= 4;
  if (flags & KC_CTRL) code |= 2;
  if (flags & KC_ALT) code |= 1;
  return code;
}

// Parses combos that a test expects to be good. A parse error is recorded as a failure but does
// not stop the test; the caller gets an empty list, so one that goes on to index the events has to
// check their number first. The hold argument is the number of repeats.
std::vector<KeyEvent> eventsOf(std::vector<std::string> combos, int hold = 0) {
  auto events = parseCombos(combos, hold);
  EXPECT_TRUE(events.ok()) << (events.ok() ? "" : events.error().message);
  return events.ok() ? *events : std::vector<KeyEvent>{};
}

// Gives one message for each event, in the same order, so messages[i] always belongs to events[i].
// The keyboard is the caller's and keeps its held keys and locks from one call to the next.
std::vector<CharMessage> type(Keyboard& keyboard, const std::vector<KeyEvent>& events) {
  std::vector<CharMessage> messages;
  for (KeyEvent e : events) messages.push_back(keyboard.press(e));
  return messages;
}

// The key-down message of a single combo's own key: the last key-down.
CharMessage keyDown(Keyboard& keyboard, const std::string& combo) {
  // The whole combo is played, releases included, so the keyboard holds none of its keys
  // afterwards and can be used for another combo. Lock keys pressed this way stay toggled.
  auto events = eventsOf({combo});
  auto messages = type(keyboard, events);
  // Modifiers go down before the key, so the last key-down is the key's own. For "ctrl-f5" the
  // events are Ctrl down, F5 down, F5 up, Ctrl up, and the search from the end stops at index 1.
  // Testing i before lowering it keeps the unsigned index from wrapping below zero.
  for (std::size_t i = events.size(); i-- > 0;) {
    if (events[i].action == Action::Down) return messages[i];
  }
  // Reached when the combo did not parse and the event list is empty. The failure is recorded
  // here, because the zeroed message returned next could pass for a real one.
  ADD_FAILURE() << "no key-down for " << combo;
  return {};
}

// Plays each name of the table on a keyboard of its own and compares what hookCode reads from the
// messages with what expectedCode works out from the name alone. The two sides share no table, so
// a wrong scan code or a wrong modifier flag on either side shows up as a mismatch.
TEST(HotKeyTable, EveryDisplayNameGivesItsCodeToTheHook) {
  // The hook reads scan codes and modifier flags, not characters, so Num Lock must make no
  // difference to the codes, even for keypad keys whose characters it changes.
  for (bool numLock : {false, true}) {
    // Starts empty for each Num Lock state, since the second pass yields the same codes again.
    std::set<int> seen;
    for (std::size_t i = 0; i < kHotKeyNames.size(); ++i) {
      const std::string name = kHotKeyNames[i];
      SCOPED_TRACE("index " + std::to_string(i) + " \"" + name + "\" num lock " + (numLock ? "on" : "off"));
      const int expected = expectedCode(name);
      // A missing base key gives -1, and carrying on would blame the keyboard for a gap in the
      // test's own map.
      ASSERT_GE(expected, 0) << "test table lacks the base key";
      // Two names with one code could not be told apart by the hook, so a repeated code is an
      // error even if both presses give what is expected.
      EXPECT_TRUE(seen.insert(expected).second) << "code given twice";

      // A new keyboard for each name keeps a key left held by one press from spoiling the next.
      Keyboard keyboard(numLock);
      auto events = eventsOf({name});
      auto messages = type(keyboard, events);
      // Exactly one message of the whole press reaches the hook's search,
      // and it carries the table's code.
      std::vector<int> codes;
      // For "shift-right-ctrl" the Shift key-down gives no code, the right Ctrl key-down gives
      // 0x5B06 and the two releases give none, which leaves exactly one.
      for (const CharMessage& m : messages) {
        if (auto code = hookCode(m)) codes.push_back(*code);
      }
      // Stops here on any other count, because codes[0] must exist for the next check.
      ASSERT_EQ(codes.size(), 1u);
      EXPECT_EQ(codes[0], expected) << std::hex << codes[0] << " != " << expected;
      // The hook takes the scan code out of mp1, so modifier and release messages must be flagged
      // as carrying one too.
      for (std::size_t k = 0; k < messages.size(); ++k) {
        EXPECT_TRUE(flagsOf(messages[k]) & KC_SCANCODE);
      }
      // A finished press leaves nothing held.
      for (const KeyInfo& key : allKeys()) EXPECT_FALSE(keyboard.isDown(key.id)) << key.name;
    }
  }
}

// The codes here are written out by hand, so a mistake made alike in expectedCode and in the
// keyboard would still be caught. Index 87 is "alt-right-ctrl", 0x5B03, and index 339 is
// "shift-ctrl-0", 0x0B06.
TEST(HotKeyTable, KnownCodes) {
  struct Case {
    std::size_t index;
    int code;
  } cases[] = {{0, 0x2800}, {21, 0x1E00}, {43, 0x1E01}, {84, 0x5401}, {87, 0x5B03}, {102, 0x2802},
               {117, 0x2702}, {145, 0x3F02}, {245, 0x5B02}, {320, 0x5B06}, {339, 0x0B06}, {440, 0x5F06}};
  for (auto c : cases) {
    Keyboard keyboard;
    // An optional compared with a plain int is equal only if it holds that value, so a key-down
    // that gives the hook no code fails as well.
    EXPECT_EQ(hookCode(keyDown(keyboard, kHotKeyNames[c.index])), c.code) << kHotKeyNames[c.index];
  }
}

// A combination the parser accepts and the hook can read, yet no entry of the table answers to. It
// follows one combo the whole way from events through messages to the hook's code.
TEST(Combos, AltShiftAIsOutsideTheTable) {
  auto events = eventsOf({"alt-shift-a"});
  // Three keys each go down and up, hence six events; the indexes below rely on that.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], (KeyEvent{0x38, Action::Down}));
  EXPECT_EQ(events[1], (KeyEvent{0x2A, Action::Down}));
  EXPECT_EQ(events[2], (KeyEvent{0x1E, Action::Down}));
  EXPECT_EQ(events[3], (KeyEvent{0x1E, Action::Up}));
  EXPECT_EQ(events[4], (KeyEvent{0x2A, Action::Up}));
  EXPECT_EQ(events[5], (KeyEvent{0x38, Action::Up}));

  Keyboard keyboard;
  auto messages = type(keyboard, events);
  EXPECT_EQ(scanCodeOf(messages[2]), 0x1E);
  // The mask leaves out the flags that say nothing of modifiers, and including KC_CTRL proves that
  // it is clear.
  EXPECT_EQ(flagsOf(messages[2]) & (KC_ALT | KC_SHIFT | KC_CTRL), KC_ALT | KC_SHIFT);
  // Alt with a letter keeps its character, for Alt accelerators and mnemonics.
  EXPECT_TRUE(flagsOf(messages[2]) & KC_CHAR);
  EXPECT_EQ(characterOf(messages[2]), 'A');
  // Shift is 4 and Alt is 1, so the group is 5.
  EXPECT_EQ(hookCode(messages[2]), 0x1E05);
  // The prefixes of expectedCode give the groups 0, 1, 2, 4 and 6, and right Ctrl adds 3, so 5
  // cannot come from any name.
  int inTable = 0;
  for (const char* name : kHotKeyNames) inTable += expectedCode(name) == 0x1E05;
  EXPECT_EQ(inTable, 0);
}

// Combos in one list are played one after another, each fully released before the next starts: six
// events for the first and two for each of the others. Right Ctrl on its own counts as a key, not
// as a modifier waiting for one.
TEST(Combos, ModifiersGoDownInOrderAndUpInReverse) {
  auto events = eventsOf({"shift-ctrl-0", "right-ctrl", "f5"});
  const std::vector<KeyEvent> expected = {
      {0x2A, Action::Down}, {0x1D, Action::Down}, {0x0B, Action::Down}, {0x0B, Action::Up},
      {0x1D, Action::Up},   {0x2A, Action::Up},   {0x5B, Action::Down}, {0x5B, Action::Up},
      {0x3F, Action::Down}, {0x3F, Action::Up}};
  EXPECT_EQ(events, expected);
}

// Only the last part of a combo is its key; the parts before it are modifiers, kept in the order
// written. A name may contain or end in a hyphen itself, so "ctrl-pad-" must give Ctrl with 0x4A,
// and "right-alt-x" must give 0x5E with 0x2D. A modifier in last place is the key: "alt-shift" is
// Alt held while Shift is pressed.
TEST(Combos, PrefixesAliasesAndCase) {
  struct Case {
    const char* text;
    std::vector<KeyId> modifiers;
    KeyId key;
  } cases[] = {
      {"a", {}, 0x1E},
      {"Ctrl-F5", {0x1D}, 0x3F},
      {"shift", {}, 0x2A},
      {"alt-shift", {0x38}, 0x2A},
      {"ctrl-pad-", {0x1D}, 0x4A},
      {"alt-pad/", {0x38}, 0x5C},
      {"shift-home (keypad 7)", {0x2A}, 0x47},
      {"shift-pad7", {0x2A}, 0x47},
      {"right-alt-x", {0x5E}, 0x2D},
      {"right-shift-right-ctrl", {0x36}, 0x5B},
      {"alt-prtsc-enh", {0x38}, 0x5D},
      {"ctrl-right-ctrl", {0x1D}, 0x5B},
      {"left-ctrl-minus", {0x1D}, 0x0C},
  };
  for (const auto& c : cases) {
    auto combo = parseCombo(c.text);
    // The result holds a combo only on success, so this has to stop the test before the lines
    // below read it.
    ASSERT_TRUE(combo.ok()) << c.text << ": " << combo.error().message;
    EXPECT_EQ(combo->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(combo->key, c.key) << c.text;
  }
}

// One bad combo makes the whole list fail, as "hyper-x" does after a good "ctrl-f5". Once a
// modifier has been recognised, the message quotes just the rest, so "ctrl-foo" is reported as
// 'foo'. A repeated modifier is refused even where the second would be the key, as in
// "shift-shift".
TEST(Combos, BadInputIsAnErrorNamingIt) {
  struct Case {
    std::vector<std::string> combos;
    int hold;
    std::string mentioned;
  } cases[] = {
      {{"foo"}, 0, "'foo'"},
      {{"ctrl-foo"}, 0, "'foo'"},
      {{"ctrl-f5", "hyper-x"}, 0, "'hyper-x'"},
      {{"ctrl-"}, 0, "ctrl-"},
      {{"ctrl-ctrl-a"}, 0, "twice"},
      {{"shift-shift"}, 0, "twice"},
      {{""}, 0, "empty"},
      {{}, 0, "no key"},
      {{"a"}, -1, "-1"},
      {{"a"}, kMaxHold + 1, std::to_string(kMaxHold + 1)},
  };
  for (const auto& c : cases) {
    auto events = parseCombos(c.combos, c.hold);
    // The list may itself be empty in these cases, and back() on an empty vector is undefined,
    // hence the check before naming the combo.
    ASSERT_FALSE(events.ok()) << (c.combos.empty() ? "" : c.combos.back());
    // Looks for a fragment only, so the wording around it can change without breaking the test.
    EXPECT_NE(events.error().message.find(c.mentioned), std::string::npos) << events.error().message;
  }
}

TEST(Keyboard, HoldGivesRepeatsBetweenDownAndUp) {
  auto events = eventsOf({"ctrl-f5"}, 3);
  // Two key-downs, three repeats and two releases make seven.
  ASSERT_EQ(events.size(), 7u);
  Keyboard keyboard;
  auto m = type(keyboard, events);
  // m[0] ctrl down, m[1] f5 down, m[2..4] repeats, m[5] f5 up, m[6] ctrl up.
  EXPECT_EQ(flagsOf(m[1]), KC_SCANCODE | KC_VIRTUALKEY | KC_CTRL);
  EXPECT_EQ(virtualKeyOf(m[1]), VK_F5);
  // The count stays 1 in every message, because a held key sends one message per repeat and does
  // not add them up in the count.
  EXPECT_EQ(repeatCountOf(m[1]), 1);
  // Only the key itself repeats, not the Ctrl held with it. KC_PREVDOWN is the one flag that sets
  // a repeat apart from the first key-down.
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(events[i], (KeyEvent{0x3F, Action::Repeat}));
    EXPECT_EQ(flagsOf(m[i]), KC_SCANCODE | KC_VIRTUALKEY | KC_CTRL | KC_PREVDOWN);
    EXPECT_EQ(repeatCountOf(m[i]), 1);
    EXPECT_EQ(hookCode(m[i]), 0x3F02) << "every repeat reaches the hook";
  }
  // F5 comes up before Ctrl does, so its release still carries KC_CTRL.
  EXPECT_EQ(flagsOf(m[5]), KC_SCANCODE | KC_VIRTUALKEY | KC_CTRL | KC_KEYUP | KC_PREVDOWN);
  EXPECT_EQ(scanCodeOf(m[5]), 0x3F);
  EXPECT_EQ(hookCode(m[5]), std::nullopt);
  // Comparing the masked flags with KC_KEYUP alone also proves that KC_CTRL is already clear in
  // Ctrl's own release.
  EXPECT_EQ(flagsOf(m[6]) & (KC_KEYUP | KC_LONEKEY | KC_CTRL), KC_KEYUP) << "Ctrl was not alone";
}

// Presses each modifier and lock key alone. The left and right keys of a pair share a virtual key
// and a flag and differ only in scan code. Lock keys are not held modifiers, so they set no
// modifier flag and never count as a lone key.
TEST(Keyboard, LoneModifiers) {
  struct Case {
    const char* name;
    KeyId scan;
    std::uint16_t vk;
    // The flag this key sets while it is down, or 0 for a lock key.
    std::uint16_t held;
    bool lone;
    bool reachesHook;
  } cases[] = {
      {"shift", 0x2A, VK_SHIFT, KC_SHIFT, true, false},
      {"right-shift", 0x36, VK_SHIFT, KC_SHIFT, true, false},
      {"ctrl", 0x1D, VK_CTRL, KC_CTRL, true, false},
      {"right-ctrl", 0x5B, VK_CTRL, KC_CTRL, true, true},
      {"alt", 0x38, VK_ALT, KC_ALT, true, false},
      {"right-alt", 0x5E, VK_ALT, KC_ALT, true, false},
      {"capslock", 0x3A, VK_CAPSLOCK, 0, false, false},
      {"numlock", 0x45, VK_NUMLOCK, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Keyboard keyboard;
    auto m = type(keyboard, eventsOf({c.name}));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(scanCodeOf(m[0]), c.scan);
    EXPECT_EQ(virtualKeyOf(m[0]), c.vk);
    // A modifier's own key-down already carries its flag, so the state changes before the message
    // is made.
    EXPECT_EQ(flagsOf(m[0]), KC_SCANCODE | KC_VIRTUALKEY | c.held);
    EXPECT_EQ(hookCode(m[0]).has_value(), c.reachesHook);
    EXPECT_EQ(scanCodeOf(m[1]), c.scan);
    EXPECT_EQ(flagsOf(m[1]) & (KC_KEYUP | KC_PREVDOWN), KC_KEYUP | KC_PREVDOWN);
    EXPECT_EQ(bool(flagsOf(m[1]) & KC_LONEKEY), c.lone);
    // For lock keys the mask is 0 and this holds trivially.
    EXPECT_EQ(flagsOf(m[1]) & c.held, 0) << "released, no longer held";
  }
}

TEST(Keyboard, LoneKeyOnlyWhenNothingElseWentDown) {
  Keyboard keyboard;
  // Shift down, Ctrl down and up, Shift up: Ctrl was alone, Shift was not.
  auto m = type(keyboard, {{0x2A, Action::Down}, {0x2A, Action::Repeat}, {0x1D, Action::Down},
                           {0x1D, Action::Up}, {0x2A, Action::Up}});
  // m[3] is the Ctrl release. Shift was already down when Ctrl went down, and that does not count
  // against Ctrl.
  EXPECT_TRUE(flagsOf(m[3]) & KC_LONEKEY);
  // m[4] is the Shift release; Ctrl went down while Shift was held, which ended its being alone.
  EXPECT_FALSE(flagsOf(m[4]) & KC_LONEKEY);
  // Its own repeats keep a modifier alone.
  m = type(keyboard, eventsOf({"alt"}, 2));
  // The last message is Alt's release, after one key-down and two repeats. The keyboard is the
  // same one as before, so a new key-down must start the count afresh.
  EXPECT_TRUE(flagsOf(m.back()) & KC_LONEKEY);
}

// Caps Lock reverses Shift for letters and leaves digits as they are: with it on, "shift-a" gives
// 'a' and "1" stays '1'. Num Lock turns a keypad key from a cursor key with a virtual key into a
// character without one, as with "pad7", but does not touch the separate cursor block. Ctrl
// suppresses the character in either case.
TEST(Keyboard, Characters) {
  struct Case {
    const char* combo;
    bool capsLock;
    bool numLock;
    char character;  // 0: no KC_CHAR
    // 0 means that KC_VIRTUALKEY must be clear.
    std::uint16_t vk;
  } cases[] = {
      {"a", false, false, 'a', 0},
      {"shift-a", false, false, 'A', 0},
      {"a", true, false, 'A', 0},
      {"shift-a", true, false, 'a', 0},
      {"ctrl-a", false, false, 0, 0},
      {"alt-a", false, false, 'a', 0},       // Alt keeps a letter's character, for mnemonics
      {"alt-shift-a", false, false, 'A', 0},
      {"alt-1", false, false, '1', 0},
      {"alt-minus", false, false, 0, 0},       // but makes no text of other keys
      {"ctrl-alt-a", false, false, 0, 0},
      {"1", true, false, '1', 0},
      {"shift-1", false, false, '!', 0},
      {"shift-0", false, false, ')', 0},
      {"shift-'", false, false, '"', 0},
      {"shift-`", false, false, '~', 0},
      {"shift-\\", false, false, '|', 0},
      {"shift-/", false, false, '?', 0},
      {"shift-minus", false, false, '_', 0},
      {"space", false, false, ' ', VK_SPACE},
      {"enter", false, false, '\r', VK_NEWLINE},
      {"enter-enh", false, false, '\r', VK_ENTER},
      {"esc", false, false, 0x1B, VK_ESC},
      {"tab", false, false, '\t', VK_TAB},
      {"shift-tab", false, false, '\t', VK_BACKTAB},
      {"backspace", false, false, 0x08, VK_BACKSPACE},
      {"f5", false, false, 0, VK_F5},
      {"f12", false, false, 0, VK_F12},
      {"home-enh", false, true, 0, VK_HOME},
      {"del-enh", false, true, 0, VK_DELETE},
      {"pad7", false, false, 0, VK_HOME},
      {"pad7", false, true, '7', 0},
      {"ins", false, false, 0, VK_INSERT},
      {"ins", false, true, '0', 0},
      {"del", false, true, '.', 0},
      {"pad5", false, false, 0, 0},
      {"pad5", false, true, '5', 0},
      {"ctrl-pad7", false, true, 0, 0},
      {"padstar", false, false, '*', 0},
      {"padslash", false, false, '/', 0},
      {"prtsc-enh", false, false, 0, VK_PRINTSCRN},
      {"alt-prtsc-enh", false, false, 0, VK_SYSRQ},
      {"pause", false, false, 0, VK_PAUSE},
      {"ctrl-pause", false, false, 0, VK_BREAK},
      {"scrollock", false, false, 0, VK_SCRLLOCK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.combo) + (c.capsLock ? " caps" : "") + (c.numLock ? " num" : ""));
    Keyboard keyboard(c.numLock);
    // Num Lock is set through the constructor, but Caps Lock is turned on by pressing its key,
    // which also leaves that key released.
    if (c.capsLock) type(keyboard, eventsOf({"capslock"}));
    // Without the right lock state the character checks below would mean nothing, so this ends the
    // test.
    ASSERT_EQ(keyboard.capsLock(), c.capsLock);
    const CharMessage m = keyDown(keyboard, c.combo);
    EXPECT_EQ(bool(flagsOf(m) & KC_CHAR), c.character != 0);
    // The cast keeps a char from being widened with its sign.
    EXPECT_EQ(characterOf(m), static_cast<unsigned char>(c.character));
    EXPECT_EQ(bool(flagsOf(m) & KC_VIRTUALKEY), c.vk != 0);
    // Checked even without the flag, so an unused virtual key field must be zero and not hold a
    // stale value.
    EXPECT_EQ(virtualKeyOf(m), c.vk);
  }
}

// All four presses go to one keyboard, so the third also shows that the scan code returns to 0x5D
// once Alt is up. Either Alt key brings the change.
TEST(Keyboard, PrtScReportsSysRqScanCodeOnlyWithAlt) {
  Keyboard keyboard;
  EXPECT_EQ(scanCodeOf(keyDown(keyboard, "prtsc-enh")), 0x5D);
  EXPECT_EQ(scanCodeOf(keyDown(keyboard, "alt-prtsc-enh")), 0x54);
  EXPECT_EQ(scanCodeOf(keyDown(keyboard, "ctrl-prtsc-enh")), 0x5D);
  EXPECT_EQ(scanCodeOf(keyDown(keyboard, "right-alt-prtsc-enh")), 0x54);
}

TEST(Keyboard, LocksToggleOnKeyDownOnly) {
  Keyboard keyboard;
  EXPECT_FALSE(keyboard.capsLock());
  EXPECT_FALSE(keyboard.numLock());
  // One key-down and five repeats would make six toggles if repeats counted, and Caps Lock would
  // end up off.
  type(keyboard, eventsOf({"capslock"}, 5));  // repeats do not toggle again
  EXPECT_TRUE(keyboard.capsLock());
  EXPECT_EQ(characterOf(keyDown(keyboard, "q")), 'Q');
  type(keyboard, eventsOf({"numlock"}));
  EXPECT_TRUE(keyboard.numLock());
  // A second press of each turns it off again, and the two locks do not affect each other.
  type(keyboard, eventsOf({"capslock", "numlock"}));
  EXPECT_FALSE(keyboard.capsLock());
  EXPECT_FALSE(keyboard.numLock());
  EXPECT_EQ(characterOf(keyDown(keyboard, "q")), 'q');
}

TEST(Keyboard, ReleaseAllForgetsHeldKeysButNotLocks) {
  Keyboard keyboard;
  // Caps Lock is pressed and released first, so that it is on as a lock but not among the held
  // keys. Shift and Ctrl then go down without coming up.
  keyboard.press({0x3A, Action::Down});
  keyboard.press({0x3A, Action::Up});
  keyboard.press({0x2A, Action::Down});
  keyboard.press({0x1D, Action::Down});
  keyboard.releaseAll();
  EXPECT_FALSE(keyboard.isDown(0x2A));
  EXPECT_TRUE(keyboard.capsLock());
  const CharMessage m = keyboard.press({0x1E, Action::Down});
  EXPECT_EQ(flagsOf(m) & (KC_SHIFT | KC_CTRL | KC_ALT), 0);
  // Caps Lock alone explains the 'A'. Had Shift still counted, the two would cancel out to 'a',
  // and Ctrl would have left no character at all.
  EXPECT_EQ(characterOf(m), 'A');
}

// Whether a key was down before is taken from the keyboard's own record, not from the action
// passed in, so a second Down without an Up between them is marked like a repeat.
TEST(Keyboard, DownOfAHeldKeyIsARepeat) {
  Keyboard keyboard;
  EXPECT_FALSE(flagsOf(keyboard.press({0x1E, Action::Down})) & KC_PREVDOWN);
  EXPECT_TRUE(flagsOf(keyboard.press({0x1E, Action::Down})) & KC_PREVDOWN);
}

TEST(Keyboard, UnknownScanCodeChangesNothing) {
  Keyboard keyboard;
  const CharMessage m = keyboard.press({0x55, Action::Down});
  // The message still reports the scan code in the top byte, a count of 1 above the flags and
  // KC_SCANCODE, with no other flag set.
  EXPECT_EQ(m.mp1, (0x55u << 24) | (1u << 16) | KC_SCANCODE);
  // Neither a character nor a virtual key is made up for it.
  EXPECT_EQ(m.mp2, 0u);
  EXPECT_FALSE(keyboard.isDown(0x55));
}

// Looks up single key names, without regard to case. A combo such as "ctrl-a" is not a key name
// and finds nothing, just like an empty name.
TEST(KeyTable, NamesAndScanCodes) {
  struct Case {
    const char* name;
    std::optional<KeyId> key;
  } cases[] = {
      {"f5", 0x3F},        {"F5", 0x3F},          {"a", 0x1E},           {"0", 0x0B},
      {"right-ctrl", 0x5B}, {"prtsc-enh", 0x5D},  {"prtsc", 0x5D},       {"home-enh", 0x60},
      {"home (keypad 7)", 0x47}, {"pad7", 0x47},  {"esc", 0x01},         {"shift", 0x2A},
      {"ctrl", 0x1D},      {"alt", 0x38},         {"right-alt", 0x5E},   {"capslock", 0x3A},
      {"numlock", 0x45},   {"pause", 0x5F},       {"enter-enh", 0x5A},   {"padslash", 0x5C},
      {"pad/", 0x5C},      {"\\", 0x2B},          {"del-enh", 0x69},     {"", std::nullopt},
      {"nonesuch", std::nullopt}, {"ctrl-a", std::nullopt},
  };
  // Comparing optionals covers both outcomes, since two empty ones are equal.
  for (const auto& c : cases) EXPECT_EQ(keyByName(c.name), c.key) << c.name;

  std::set<std::string> names;
  for (const KeyInfo& key : allKeys()) {
    // Compares addresses: findKey must point at the very entry of the table, which is why the loop
    // takes each key by reference.
    EXPECT_EQ(findKey(key.id), &key);
    EXPECT_EQ(keyByName(key.name), key.id) << key.name;
    // Names and table aliases go into one set, so an alias may not repeat another key's name
    // either.
    EXPECT_TRUE(names.insert(std::string(key.name)).second) << key.name;
    if (!key.alias.empty()) {
      EXPECT_TRUE(names.insert(std::string(key.alias)).second) << key.alias;
    }
  }
  EXPECT_EQ(allKeys().size(), 101u);
  // 0x54 is only what PrtSc reports while Alt is down; no key of the table has it as its id.
  EXPECT_EQ(findKey(0x54), nullptr);
  EXPECT_EQ(findKey(0x00), nullptr);
  EXPECT_EQ(findKey(0xFF), nullptr);
}

TEST(Keyboard, PlainAliasesNameTheKeysPeopleExpect) {
  const struct {
    const char* alias;
    const char* key;
  } cases[] = {
      // The cursor block, not the keypad's cursor keys.
      {"up", "up-enh"},         {"down", "down-enh"},     {"left", "left-enh"},   {"right", "right-enh"},
      {"home", "home-enh"},     {"end", "end-enh"},       {"pgup", "pgup-enh"},   {"PgDn", "pgdn-enh"},
      {"insert", "ins-enh"},    {"delete", "del-enh"},    {"return", "enter"},    {"comma", ","},
      {"backslash", "\\"},      {"escape", "esc"},        {"control", "ctrl"},    {"altgr", "right-alt"},
  };
  for (const auto& c : cases) {
    // Needed because two unknown names would both give an empty result and compare as equal below.
    ASSERT_TRUE(keyByName(c.alias).has_value()) << c.alias;
    EXPECT_EQ(keyByName(c.alias), keyByName(c.key)) << c.alias;
  }
  // The key table's own names keep their keys: "ins" and "del" are the keypad's.
  EXPECT_EQ(keyByName("ins"), KeyId{0x52});
  EXPECT_EQ(keyByName("del"), KeyId{0x53});
  // An alias of a modifier is a prefix too.
  auto combo = parseCombo("control-down");
  ASSERT_TRUE(combo.ok()) << combo.error().message;
  EXPECT_EQ(combo->modifiers, std::vector<KeyId>{0x1D});
  // 0x66 is "down-enh" in the cursor block, not the keypad's 0x50, so plain aliases mean the same
  // inside a combo as alone.
  EXPECT_EQ(combo->key, 0x66);

  // Gathers the names and aliases of the key table first, then adds the separate alias list, so a
  // clash within that list or between the two is found. Duplicates inside the key table itself are
  // the concern of the NamesAndScanCodes test.
  std::set<std::string> seen;
  for (const KeyInfo& key : allKeys()) {
    seen.insert(std::string(key.name));
    if (!key.alias.empty()) seen.insert(std::string(key.alias));
  }
  for (const KeyAlias& a : keyAliases()) {
    EXPECT_TRUE(seen.insert(std::string(a.name)).second) << a.name << " names two keys";
    // An alias must lead to a key that exists in the table.
    EXPECT_NE(findKey(a.id), nullptr) << a.name;
  }
}

// A slip such as swapped, missing or extra letters should bring a suggestion, also when the bad
// name follows a modifier.
TEST(Keyboard, AnUnknownNameSaysWhichNamesAreClose) {
  const struct {
    const char* typed;
    const char* close;
  } cases[] = {
      {"dwon", "down"}, {"ctrl-f55", "f5"}, {"pgdwn", "pgdn"}, {"entr", "enter"}, {"escp", "esc"},
  };
  for (const auto& c : cases) {
    auto combo = parseCombo(c.typed);
    ASSERT_FALSE(combo.ok()) << c.typed;
    // The reference points into combo, which lives until the end of this pass of the loop.
    const std::string& m = combo.error().message;
    EXPECT_NE(m.find("close: "), std::string::npos) << m;
    EXPECT_NE(m.find(c.close), std::string::npos) << m;
  }
  // A name that resembles no key gives an empty list, not the least bad match.
  EXPECT_TRUE(closeKeyNames("xyzzyq").empty());
}

// Turns a message back into text from nothing but its own fields. With "alt-prtsc-enh" the scan
// code 54 has to lead back to the key's name, although the key table has no entry under it. A
// release shows no character, and the modifiers named are those in the flags, so Shift's own
// release reads "up shift".
TEST(Keyboard, AMessageReadsAsTheKeyItCameFrom) {
  const struct {
    std::vector<std::string> combos;
    std::size_t index;  // which message of the sequence
    std::string line;
  } cases[] = {
      {{"a"}, 0, "down a  scan 1E  'a'  CHAR SCANCODE"},
      {{"a"}, 1, "up a  scan 1E  SCANCODE KEYUP PREVDOWN"},
      {{"ctrl-f5"}, 1, "down ctrl-f5  scan 3F  VIRTUALKEY SCANCODE CTRL"},
      {{"enter"}, 0, "down enter  scan 1C  CR  CHAR VIRTUALKEY SCANCODE"},
      {{"alt-prtsc-enh"}, 1, "down alt-prtsc-enh  scan 54  VIRTUALKEY SCANCODE ALT"},
      {{"shift"}, 1, "up shift  scan 2A  VIRTUALKEY SCANCODE KEYUP PREVDOWN LONEKEY"},
  };
  for (const auto& c : cases) {
    auto events = parseCombos(c.combos, 0);
    ASSERT_TRUE(events.ok());
    Keyboard keyboard;
    std::vector<CharMessage> messages;
    for (const KeyEvent& e : *events) messages.push_back(keyboard.press(e));
    // Guards the index below against a combo that gave fewer messages than expected.
    ASSERT_LT(c.index, messages.size());
    EXPECT_EQ(describeLine(messages[c.index]), c.line) << c.combos[0];
  }
  Keyboard keyboard;
  keyboard.press({0x1E, Action::Down});
  // A repeat is a key-down with KC_PREVDOWN, so it must read as a repeat and not as a release,
  // though a release carries that flag too.
  CharDescription repeat = describe(keyboard.press({0x1E, Action::Repeat}));
  EXPECT_TRUE(repeat.repeat);
  EXPECT_FALSE(repeat.up);
  // The top byte, 0x7A, is the scan code; as no key has it, the number takes the place of the
  // name.
  EXPECT_EQ(describe(CharMessage{0x7A000004u, 0}).key, "scan 0x7A");
}

}  // namespace
}  // namespace velmar::keyboard
