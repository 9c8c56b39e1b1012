// The browser's key names to the desktop's scan codes: by the key's place,
// the same table as the host's keyboard behind it.
#include "webview/BrowserKeys.h"

#include <gtest/gtest.h>

namespace velmar::webview {
namespace {

TEST(BrowserKeys, EachKeyByItsPlaceIsTheDesktopsScanCode) {
  struct Case {
    const char* code;
    int key;  // -1: not a key of the 101-key keyboard
  };
  const Case cases[] = {
      {"KeyA", 0x1E}, {"KeyQ", 0x10}, {"KeyZ", 0x2C}, {"Digit1", 0x02}, {"Digit0", 0x0B},
      {"Escape", 0x01}, {"Tab", 0x0F}, {"Enter", 0x1C}, {"Space", 0x39}, {"Backquote", 0x29},
      {"F1", 0x3B}, {"F10", 0x44}, {"F11", 0x57}, {"F12", 0x58},
      {"ShiftLeft", 0x2A}, {"ShiftRight", 0x36}, {"ControlLeft", 0x1D}, {"AltLeft", 0x38},
      // the keys the extended keyboard added, numbered apart
      {"ControlRight", 0x5B}, {"AltRight", 0x5E}, {"NumpadEnter", 0x5A}, {"NumpadDivide", 0x5C},
      {"PrintScreen", 0x5D}, {"Pause", 0x5F}, {"Home", 0x60}, {"ArrowUp", 0x61}, {"PageUp", 0x62},
      {"ArrowLeft", 0x63}, {"ArrowRight", 0x64}, {"End", 0x65}, {"ArrowDown", 0x66}, {"PageDown", 0x67},
      {"Insert", 0x68}, {"Delete", 0x69},
      // the keypad's own keys, whatever Num Lock says
      {"Numpad7", 0x47}, {"Numpad0", 0x52}, {"NumpadDecimal", 0x53}, {"NumpadMultiply", 0x37},
      {"NumLock", 0x45}, {"ScrollLock", 0x46}, {"CapsLock", 0x3A},
      // keys the desktop's keyboard lacks, and names that are no keys
      {"MetaLeft", -1}, {"ContextMenu", -1}, {"IntlBackslash", -1}, {"F13", -1}, {"AudioVolumeUp", -1},
      {"", -1}, {"keya", -1}, {"KeyA ", -1},
  };
  for (const Case& c : cases) {
    auto key = keyFromBrowserCode(c.code);
    if (c.key < 0) {
      EXPECT_FALSE(key) << c.code;
      continue;
    }
    ASSERT_TRUE(key) << c.code;
    EXPECT_EQ(*key, c.key) << c.code;
  }
}

}  // namespace
}  // namespace velmar::webview
