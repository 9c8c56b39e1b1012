// The siblings' z-order on its own: each way of placing a window, a window
// placed again moving rather than showing twice, what lies above and below,
// and the walk both ways after windows came and went.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/ZOrder.h"

using velmar::server::ZOrder;

namespace {

struct Case {
  const char* what;
  std::function<void(ZOrder&)> steps;  // on 1, 2, 3 placed top first
  std::vector<std::uint32_t> order;
};

TEST(ZOrderTest, EachWayOfPlacingAWindow) {
  const Case cases[] = {
      {"nothing moved", [](ZOrder&) {}, {1, 2, 3}},
      {"the bottom one raised", [](ZOrder& z) { z.insertTop(3); }, {3, 1, 2}},
      {"the top one raised again", [](ZOrder& z) { z.insertTop(1); }, {1, 2, 3}},
      {"the top one sent down", [](ZOrder& z) { z.insertBottom(1); }, {2, 3, 1}},
      {"a new one at the bottom", [](ZOrder& z) { z.insertBottom(4); }, {1, 2, 3, 4}},
      {"below the top one", [](ZOrder& z) { z.insertBelow(1, 3); }, {1, 3, 2}},
      {"below the one under it", [](ZOrder& z) { z.insertBelow(2, 1); }, {2, 1, 3}},
      {"below the bottom one", [](ZOrder& z) { z.insertBelow(3, 1); }, {2, 3, 1}},
      {"below itself", [](ZOrder& z) { z.insertBelow(2, 2); }, {1, 2, 3}},
      {"below one not among them", [](ZOrder& z) { z.insertBelow(9, 1); }, {2, 3, 1}},
      {"above the bottom one", [](ZOrder& z) { z.insertAbove(3, 1); }, {2, 1, 3}},
      {"above the top one", [](ZOrder& z) { z.insertAbove(1, 3); }, {3, 1, 2}},
      {"a new one above one not among them", [](ZOrder& z) { z.insertAbove(9, 4); }, {1, 2, 3, 4}},
      {"the middle one gone", [](ZOrder& z) { EXPECT_TRUE(z.erase(2)); }, {1, 3}},
      {"one not among them gone", [](ZOrder& z) { EXPECT_FALSE(z.erase(9)); }, {1, 2, 3}},
      {"all gone and one new",
       [](ZOrder& z) {
         for (std::uint32_t h : {1u, 2u, 3u}) z.erase(h);
         z.insertTop(5);
       },
       {5}},
      {"gone and back at the top",
       [](ZOrder& z) {
         z.erase(3);
         z.insertTop(3);
         z.insertBottom(6);
       },
       {3, 1, 2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZOrder z;
    for (std::uint32_t h : {3u, 2u, 1u}) z.insertTop(h);
    c.steps(z);
    EXPECT_EQ(z.handles(), c.order);
    ASSERT_EQ(z.size(), c.order.size());
    // Every handle knows its neighbours and its place, and the walk from
    // the bottom is the same list reversed.
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      const std::uint32_t h = c.order[i];
      EXPECT_TRUE(z.contains(h));
      EXPECT_EQ(z.indexOf(h), i);
      EXPECT_EQ(z.above(h), i == 0 ? 0u : c.order[i - 1]);
      EXPECT_EQ(z.below(h), i + 1 == c.order.size() ? 0u : c.order[i + 1]);
      for (std::size_t j = 0; j < c.order.size(); ++j) EXPECT_EQ(z.isAbove(c.order[j], h), j < i);
    }
    EXPECT_EQ(std::vector<std::uint32_t>(z.rbegin(), z.rend()),
              std::vector<std::uint32_t>(c.order.rbegin(), c.order.rend()));
    EXPECT_EQ(z.front(), c.order.front());
    EXPECT_EQ(z.back(), c.order.back());
  }
}

TEST(ZOrderTest, NoneAndOneNotAmongThem) {
  ZOrder z;
  EXPECT_TRUE(z.empty());
  EXPECT_EQ(z.begin(), z.end());
  EXPECT_EQ(z.front(), 0u);
  EXPECT_EQ(z.back(), 0u);
  z.insertTop(7);
  EXPECT_EQ(z.above(8), 0u);
  EXPECT_EQ(z.below(8), 0u);
  EXPECT_EQ(z.indexOf(8), 1u);
  EXPECT_FALSE(z.isAbove(8, 7));
  EXPECT_FALSE(z.isAbove(7, 8));
  EXPECT_EQ(*--z.end(), 7u);
}

// A thousand windows raised from the bottom, one after another, and some
// going in between: the order stays whole, with each handle once.
TEST(ZOrderTest, AThousandWindowsRaisedAndGoing) {
  ZOrder z;
  std::vector<std::uint32_t> model;
  for (std::uint32_t h = 1; h <= 1000; ++h) {
    z.insertBottom(h);
    model.push_back(h);
  }
  std::vector<std::uint32_t> gone;
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t bottom = model.back();
    model.pop_back();
    if (i % 7 == 0) {
      z.erase(bottom);
      gone.push_back(bottom);
      z.insertBottom(2000 + i);
      model.push_back(2000 + i);
      continue;
    }
    z.insertTop(bottom);
    model.insert(model.begin(), bottom);
  }
  EXPECT_EQ(z.handles(), model);
  EXPECT_TRUE(z == model);
  for (std::uint32_t h : model) EXPECT_TRUE(z.contains(h)) << h;
  for (std::uint32_t h : gone) EXPECT_FALSE(z.contains(h)) << h;
  // Each one found where it lies, from the walk's own neighbours.
  for (std::size_t i = 0; i + 1 < model.size(); ++i) ASSERT_EQ(z.below(model[i]), model[i + 1]);
}

}  // namespace
