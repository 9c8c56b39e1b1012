// What a page sends, as the desktop's input records; a message that is not
// the page's gives nothing, and no key stays held when the page goes.
#include "webview/BrowserInput.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace velmar::webview {
namespace {

using protocol::InputRecord;
using protocol::kKeyboard;
using protocol::kMouse;

struct Rec {
  std::uint32_t device, key, action;
  std::int32_t x, y;
  bool operator==(const Rec&) const = default;
};

std::vector<Rec> recs(const std::optional<std::vector<InputRecord>>& in) {
  std::vector<Rec> out;
  if (in)
    for (const InputRecord& r : *in) out.push_back({r.device, r.key, r.action, r.x, r.y});
  return out;
}

std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "{" << r.device << " " << r.key << " " << r.action << " " << r.x << "," << r.y << "}";
}

TEST(BrowserInput, KeysAreHeldRepeatedAndLetGoAsOnAKeyboard) {
  BrowserInput in(1024, 768);
  EXPECT_EQ(recs(in.take("key down ControlRight")), (std::vector<Rec>{{kKeyboard, 0x5B, 0, 0, 0}}));
  EXPECT_EQ(recs(in.take("key down KeyW")), (std::vector<Rec>{{kKeyboard, 0x11, 0, 0, 0}}));
  EXPECT_EQ(recs(in.take("key down KeyW")), (std::vector<Rec>{{kKeyboard, 0x11, 1, 0, 0}}));
  EXPECT_EQ(recs(in.take("key up KeyW")), (std::vector<Rec>{{kKeyboard, 0x11, 2, 0, 0}}));
  // A release the page never pressed, and a key the desktop lacks: nothing.
  EXPECT_TRUE(recs(in.take("key up KeyQ")).empty());
  EXPECT_TRUE(in.take("key down MetaLeft").has_value());
  EXPECT_TRUE(recs(in.take("key down MetaLeft")).empty());
  // The page loses the keyboard: Ctrl, still held, goes up.
  EXPECT_EQ(recs(in.take("blur")), (std::vector<Rec>{{kKeyboard, 0x5B, 2, 0, 0}}));
  EXPECT_TRUE(recs(in.take("blur")).empty());
}

TEST(BrowserInput, TheMouseComesToTheScreensLowerLeftOriginAndItsButtonOrder) {
  BrowserInput in(1024, 768);
  EXPECT_EQ(recs(in.take("move 10 0")), (std::vector<Rec>{{kMouse, 0, 1, 10, 767}}));
  // MouseEvent.button 0 left, 1 middle, 2 right; the desktop's 1 left, 2 right, 3 middle.
  struct Case {
    const char* message;
    std::uint32_t button, action;
  };
  const Case cases[] = {{"button down 0 5 767", 1, 0}, {"button up 0 5 767", 1, 2},
                        {"button down 1 5 767", 3, 0}, {"button down 2 5 767", 2, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(recs(in.take(c.message)), (std::vector<Rec>{{kMouse, 0, 1, 5, 0}, {kMouse, c.button, c.action, 5, 0}}))
        << c.message;
}

TEST(BrowserInput, TheWheelTapsTheCursorKeysANotchAtATime) {
  BrowserInput in(1024, 768);
  EXPECT_EQ(recs(in.take("wheel 2 100 100")),
            (std::vector<Rec>{{kMouse, 0, 1, 100, 667},
                              {kKeyboard, 0x66, 0, 0, 0}, {kKeyboard, 0x66, 2, 0, 0},
                              {kKeyboard, 0x66, 0, 0, 0}, {kKeyboard, 0x66, 2, 0, 0}}));
  EXPECT_EQ(recs(in.take("wheel -1 100 100")),
            (std::vector<Rec>{{kMouse, 0, 1, 100, 667}, {kKeyboard, 0x61, 0, 0, 0}, {kKeyboard, 0x61, 2, 0, 0}}));
  // Up held by the person stays held: the wheel does not let it go.
  in.take("key down ArrowUp");
  EXPECT_EQ(recs(in.take("wheel -1 100 100")), (std::vector<Rec>{{kMouse, 0, 1, 100, 667}}));
  EXPECT_TRUE(in.held(0x61));
}

TEST(BrowserInput, WhatIsNotThePagesIsRefused) {
  BrowserInput in(1024, 768);
  for (const char* bad : {"", " ", "drawn", "key", "key down", "key sideways KeyA", "key down KeyA extra",
                          "move 1", "move 1 2 3", "move -1 5", "move 1024 0", "move 0 768", "move x 5", "move 5 5x",
                          "move 99999999999999999999 1", "button down 3 1 1", "button down -1 1 1",
                          "button press 0 1 1", "button down 0 1", "wheel 11 1 1", "wheel -11 1 1",
                          "wheel 1 2000 1", "blur now", "BLUR"})
    EXPECT_FALSE(in.take(bad).has_value()) << '"' << bad << '"';
}

}  // namespace
}  // namespace velmar::webview
