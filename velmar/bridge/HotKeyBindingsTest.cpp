// Which host key combinations the bridge grabs for the store's bindings:
// each bound key code back to the key and modifiers that make it on the
// desktop's keyboard, as the hook will see it.
#include "bridge/HotKeyBindings.h"

#include <gtest/gtest.h>

#include <vector>

#include "HOTSTORE.H"

namespace velmar::bridge {
namespace {

struct GrabCase {
  const char* binding;  // the key table's name
  keyboard::KeyId key;
  std::uint8_t modifiers;
  // Right Ctrl is a Ctrl itself: with the left one held as well it makes
  // the same key code, and that press is grabbed too.
  bool alsoWithLeftCtrl = false;
};

void PrintTo(const GrabCase& c, std::ostream* os) { *os << c.binding; }

class BoundCombos : public ::testing::TestWithParam<GrabCase> {};

// Only this one binding, action 12 (the first session definition).
std::vector<BoundCombo> grabsFor(const char* binding, std::uint16_t action = 12) {
  std::vector<std::uint16_t> keycodes(hksInitial.keycodes, hksInitial.keycodes + HK_KEYCOUNT);
  std::vector<std::uint16_t> defs(HK_KEYCOUNT, 0);
  defs[KeyIndexFromName(binding)] = action;
  return boundCombos(keycodes, defs);
}

TEST_P(BoundCombos, OneBindingGrabsThePressesThatMakeIt) {
  const GrabCase& c = GetParam();
  ASSERT_GE(KeyIndexFromName(c.binding), 0);
  std::uint16_t code = hksInitial.keycodes[KeyIndexFromName(c.binding)];
  std::vector<BoundCombo> want{{code, c.key, c.modifiers, 12}};
  if (c.alsoWithLeftCtrl) want.push_back({code, c.key, static_cast<std::uint8_t>(c.modifiers | kCtrl), 12});
  EXPECT_EQ(grabsFor(c.binding), want) << c.binding;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundCombos,
    ::testing::Values(GrabCase{"f5", 0x3F, 0}, GrabCase{"ctrl-f5", 0x3F, kCtrl},
                      GrabCase{"shift-ctrl-f5", 0x3F, kShift | kCtrl}, GrabCase{"shift-ctrl-0", 0x0B, kShift | kCtrl},
                      GrabCase{"a", 0x1E, 0}, GrabCase{"shift-f1", 0x3B, kShift},
                      // Right Ctrl is bound by itself, and with Alt or Shift held.
                      GrabCase{"right-ctrl", 0x5B, 0, true}, GrabCase{"alt-right-ctrl", 0x5B, kAlt, true},
                      GrabCase{"shift-right-ctrl", 0x5B, kShift, true},
                      // The cursor block and the keypad are different keys.
                      GrabCase{"home-enh", 0x60, 0}, GrabCase{"home (keypad 7)", 0x47, 0},
                      GrabCase{"prtsc-enh", 0x5D, 0}, GrabCase{"ctrl-prtsc-enh", 0x5D, kCtrl}),
    [](const auto& info) {
      std::string n = info.param.binding;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(BoundCombos, NoActionAndCodesBeyondTheLastActionGrabNothing) {
  EXPECT_TRUE(grabsFor("ctrl-f5", 0).empty());
  EXPECT_TRUE(grabsFor("ctrl-f5", HK_MAXACTION + 1).empty());
  EXPECT_EQ(grabsFor("ctrl-f5", HK_MAXACTION).size(), 1u);
}

TEST(BoundCombos, TheInitialStoreGrabsOnlyShiftCtrl0) {
  std::vector<std::uint16_t> keycodes(hksInitial.keycodes, hksInitial.keycodes + HK_KEYCOUNT);
  std::vector<std::uint16_t> defs(hksInitial.defs, hksInitial.defs + HK_KEYCOUNT);
  auto grabs = boundCombos(keycodes, defs);
  ASSERT_EQ(grabs.size(), 1u);
  EXPECT_EQ(grabs[0], (BoundCombo{0x0B06, 0x0B, kShift | kCtrl, 1}));
}

TEST(HookKeyCode, LoneModifiersOtherThanRightCtrlAreNeverLookedUp) {
  EXPECT_EQ(hookKeyCode(0x1D, 0), 0) << "left Ctrl";
  EXPECT_EQ(hookKeyCode(0x2A, 0), 0) << "left Shift";
  EXPECT_EQ(hookKeyCode(0x38, 0), 0) << "left Alt";
  EXPECT_EQ(hookKeyCode(0x3A, 0), 0) << "Caps Lock";
  EXPECT_EQ(hookKeyCode(0x45, 0), 0) << "Num Lock";
  EXPECT_EQ(hookKeyCode(0x5B, 0), 0x5B02) << "right Ctrl";
}

}  // namespace
}  // namespace velmar::bridge
