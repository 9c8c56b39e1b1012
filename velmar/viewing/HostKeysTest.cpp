// The host-key table against the kernel's own input event codes: each host
// key, named by the kernel's definition, must become the desktop key of the
// same name.
#include "viewing/HostKeys.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

namespace velmar::viewing {
namespace {

struct Case {
  unsigned hostCode;
  const char* desktopKey;
};

TEST(HostKeys, EveryGroupOfKeysReachesTheDesktopKeyOfTheSameName) {
  const Case cases[] = {
      // letters and digits
      {KEY_A, "a"}, {KEY_M, "m"}, {KEY_Q, "q"}, {KEY_Z, "z"}, {KEY_1, "1"}, {KEY_0, "0"},
      // punctuation and the typing keys
      {KEY_MINUS, "minus"}, {KEY_EQUAL, "="}, {KEY_GRAVE, "`"}, {KEY_BACKSLASH, "\\"}, {KEY_SPACE, "space"},
      {KEY_ENTER, "enter"}, {KEY_BACKSPACE, "backspace"}, {KEY_TAB, "tab"}, {KEY_ESC, "esc"},
      // function keys
      {KEY_F1, "f1"}, {KEY_F10, "f10"}, {KEY_F11, "f11"}, {KEY_F12, "f12"},
      // modifiers, left and right
      {KEY_LEFTSHIFT, "shift"}, {KEY_RIGHTSHIFT, "right-shift"}, {KEY_LEFTCTRL, "ctrl"},
      {KEY_RIGHTCTRL, "right-ctrl"}, {KEY_LEFTALT, "alt"}, {KEY_RIGHTALT, "right-alt"},
      {KEY_CAPSLOCK, "capslock"}, {KEY_NUMLOCK, "numlock"}, {KEY_SCROLLLOCK, "scrolllock"},
      // the separate cursor block
      {KEY_HOME, "home-enh"}, {KEY_UP, "up-enh"}, {KEY_PAGEUP, "pgup-enh"}, {KEY_LEFT, "left-enh"},
      {KEY_RIGHT, "right-enh"}, {KEY_END, "end-enh"}, {KEY_DOWN, "down-enh"}, {KEY_PAGEDOWN, "pgdn-enh"},
      {KEY_INSERT, "ins-enh"}, {KEY_DELETE, "del-enh"},
      // keypad
      {KEY_KP7, "pad7"}, {KEY_KP5, "pad5"}, {KEY_KP0, "pad0"}, {KEY_KPASTERISK, "pad*"}, {KEY_KPMINUS, "pad-"}, {KEY_KPPLUS, "pad+"},
      {KEY_KPDOT, "pad."}, {KEY_KPENTER, "enter-enh"},
      {KEY_KPSLASH, "padslash"},
      // print screen and pause
      {KEY_SYSRQ, "prtsc-enh"}, {KEY_PAUSE, "pause"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktopKey);
    auto want = keyboard::keyByName(c.desktopKey);
    ASSERT_TRUE(want) << "the desktop keyboard has no key of that name";
    EXPECT_EQ(keyFromHostCode(c.hostCode), want);
    EXPECT_EQ(keyFromXKeycode(c.hostCode + 8), want);
  }
}

TEST(HostKeys, HostKeysTheKeyboardLacksAreNotTyped) {
  for (unsigned code : {0u, unsigned(KEY_102ND), unsigned(KEY_LEFTMETA), unsigned(KEY_COMPOSE), unsigned(KEY_F13),
                        unsigned(KEY_MUTE)})
    EXPECT_FALSE(keyFromHostCode(code)) << code;
  EXPECT_FALSE(keyFromXKeycode(3));
}

}  // namespace
}  // namespace velmar::viewing
