// Host key and button events as the desktop's input records: held keys
// repeat and are let go when the window loses the keyboard; the mouse's
// place turns to the screen's lower-left origin.
#include "viewing/HostInput.h"

#include <algorithm>

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

namespace velmar::viewing {
namespace {

using protocol::InputRecord;
using protocol::kKeyboard;
using protocol::kMouse;

constexpr std::uint32_t x(unsigned kernelCode) { return kernelCode + 8; }

std::vector<std::pair<std::uint32_t, std::uint32_t>> keys(const std::vector<InputRecord>& records) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& r : records) {
    EXPECT_EQ(r.device, kKeyboard);
    out.emplace_back(r.key, r.action);
  }
  return out;
}

using Keys = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(HostInput, AHeldKeyGoesDownRepeatsAndComesUp) {
  HostInput in(768);
  EXPECT_EQ(keys(in.keyPress(x(KEY_A))), (Keys{{0x1E, 0}}));
  EXPECT_EQ(keys(in.keyPress(x(KEY_A))), (Keys{{0x1E, 1}}));
  EXPECT_EQ(keys(in.keyPress(x(KEY_A))), (Keys{{0x1E, 1}}));
  EXPECT_EQ(keys(in.keyRelease(x(KEY_A))), (Keys{{0x1E, 2}}));
  EXPECT_FALSE(in.held(0x1E));
  // Pressed again after the release: a new press, not a repeat.
  EXPECT_EQ(keys(in.keyPress(x(KEY_A))), (Keys{{0x1E, 0}}));
}

TEST(HostInput, ModifiersStayHeldUntilTheirOwnRelease) {
  HostInput in(768);
  EXPECT_EQ(keys(in.keyPress(x(KEY_RIGHTCTRL))), (Keys{{0x5B, 0}}));
  EXPECT_EQ(keys(in.keyPress(x(KEY_F5))), (Keys{{0x3F, 0}}));
  EXPECT_EQ(keys(in.keyRelease(x(KEY_F5))), (Keys{{0x3F, 2}}));
  EXPECT_TRUE(in.held(0x5B));
  EXPECT_EQ(keys(in.keyRelease(x(KEY_RIGHTCTRL))), (Keys{{0x5B, 2}}));
}

TEST(HostInput, LosingTheKeyboardLetsEveryHeldKeyGo) {
  HostInput in(768);
  in.keyPress(x(KEY_LEFTALT));
  in.keyPress(x(KEY_LEFTSHIFT));
  in.keyPress(x(KEY_Q));
  auto released = keys(in.focusLost());
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (Keys{{0x10, 2}, {0x2A, 2}, {0x38, 2}}));
  EXPECT_TRUE(in.focusLost().empty());
  // Their releases, when they come later in another window's time, are not sent twice.
  EXPECT_TRUE(in.keyRelease(x(KEY_Q)).empty());
}

TEST(HostInput, KeysTheKeyboardLacksAndStrayReleasesGiveNothing) {
  HostInput in(768);
  EXPECT_TRUE(in.keyPress(x(KEY_LEFTMETA)).empty());
  EXPECT_TRUE(in.keyRelease(x(KEY_LEFTMETA)).empty());
  EXPECT_TRUE(in.keyRelease(x(KEY_B)).empty());  // pressed before the viewer had the keyboard
}

TEST(HostInput, TheMouseLandsAtScreenPositionsFromTheLowerLeft) {
  HostInput in(768);
  InputRecord top = in.motion(0, 0);
  EXPECT_EQ(top.device, kMouse);
  EXPECT_EQ(top.action, protocol::kMouseMove);
  EXPECT_EQ(top.x, 0);
  EXPECT_EQ(top.y, 767);
  InputRecord bottom = in.motion(1023, 767);
  EXPECT_EQ(bottom.x, 1023);
  EXPECT_EQ(bottom.y, 0);
}

TEST(HostInput, HostButtonsBecomeTheDesktopsLeftRightAndMiddle) {
  HostInput in(600);
  struct Case {
    std::uint32_t xButton, desktopButton;
  } cases[] = {{1, 1}, {3, 2}, {2, 3}};
  for (auto c : cases) {
    SCOPED_TRACE(c.xButton);
    for (bool press : {true, false}) {
      auto r = in.button(c.xButton, press, 10, 100);
      ASSERT_EQ(r.size(), 2u);
      EXPECT_EQ(r[0].action, protocol::kMouseMove);
      EXPECT_EQ(r[1].device, kMouse);
      EXPECT_EQ(r[1].key, c.desktopButton);
      EXPECT_EQ(r[1].action, press ? 0u : 2u);
      EXPECT_EQ(r[1].x, 10);
      EXPECT_EQ(r[1].y, 499);
    }
  }
  EXPECT_TRUE(in.button(4, true, 0, 0).empty());  // the wheel
  EXPECT_TRUE(in.button(5, false, 0, 0).empty());
}

}  // namespace
}  // namespace velmar::viewing
