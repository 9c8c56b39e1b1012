// Text images: how the rows become pixels, and where a bad file is reported.
#include <gtest/gtest.h>

#include "rc/TextImage.h"

using velmar::client::res::Image;
using velmar::rc::parseTextImage;
using velmar::rc::TextImageError;

namespace {

// One text covers both ways to store a pixel: a palette image with a transparent character, then a
// 24 bit image without one. The '#' is a colour here and begins a row, which shows that comments
// are not looked for inside the rows.
TEST(TextImage, RowsAreWrittenTopFirstAndKeptBottomFirst) {
  auto parsed = parseTextImage(
      "# a pointer\n"
      "image 4 3 4\n"
      "colour . transparent\n"
      "colour k 000000\n"
      "colour # ff8000\n"
      "hotspot 1 2\n"
      "rows\n"
      "#...\n"
      "k#..\n"
      "kk#k\n"
      "end\n"
      "image 2 1 24\n"
      "colour a 123456\n"
      "colour b abcdef\n"
      "rows\n"
      "ba\n"
      "end\n");
  // Has to stop the test on an error, because std::get below would throw on the wrong alternative.
  ASSERT_TRUE(std::holds_alternative<std::vector<Image>>(parsed)) << std::get<TextImageError>(parsed).message;
  const auto& images = std::get<std::vector<Image>>(parsed);
  ASSERT_EQ(images.size(), 2u);
  const Image& p = images[0];
  EXPECT_EQ(p.cx, 4);
  EXPECT_EQ(p.cy, 3);
  EXPECT_EQ(p.bitCount, 4u);
  // The transparent character takes no place in the palette.
  EXPECT_EQ(p.palette, (std::vector<std::uint32_t>{0x000000, 0xFF8000}));
  // The last row, kk#k, comes first as 0 0 1 0, then k#.. as 0 1 0 0 and #... as 1 0 0 0. A
  // transparent pixel holds 0 just like colour k, so only the mask tells them apart.
  EXPECT_EQ(p.pixels, (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(p.mask, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1}));
  // The hot spot is stored as written; its y is not turned round as the rows are.
  EXPECT_EQ(p.xHotspot, 1);
  EXPECT_EQ(p.yHotspot, 2);
  // At 24 bits a pixel is its colour.
  EXPECT_TRUE(images[1].palette.empty());
  EXPECT_EQ(images[1].pixels, (std::vector<std::uint32_t>{0xABCDEF, 0x123456}));
  EXPECT_TRUE(images[1].mask.empty());
}

// One faulty text with the line and a part of the message it must yield. The name becomes part of
// the test's name, so it has to be unique and free of blanks and punctuation.
struct BadImage {
  const char* name;
  const char* text;
  int line;
  const char* message;
};

class BadImages : public ::testing::TestWithParam<BadImage> {};

TEST_P(BadImages, AreReportedAtTheirLine) {
  auto parsed = parseTextImage(GetParam().text);
  ASSERT_TRUE(std::holds_alternative<TextImageError>(parsed));
  const auto& e = std::get<TextImageError>(parsed);
  EXPECT_EQ(e.line, GetParam().line) << e.message;
  // Only a part of the message is compared, so the wording around it may change.
  EXPECT_NE(e.message.find(GetParam().message), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(
    TextImage, BadImages,
    ::testing::Values(
        BadImage{"Empty", "# nothing\n", 1, "no image"},
        BadImage{"NoImageLine", "colour a 000000\n", 1, "expected \"image\""},
        BadImage{"BadDepth", "image 2 2 3\n", 1, "1, 4, 8 or 24"},
        BadImage{"TooLarge", "image 5000 2 1\n", 1, "1 to 4096"},
        BadImage{"BadColour", "image 1 1 1\ncolour a 12345\n", 2, "six hex digits"},
        BadImage{"ColourTwice", "image 1 1 4\ncolour a 000000\ncolour a ffffff\n", 3, "has a colour already"},
        BadImage{"TooManyColours", "image 1 1 1\ncolour a 000000\ncolour b ffffff\ncolour c 00ff00\n", 4,
                 "more than 2 colours"},
        BadImage{"TwoTransparent", "image 1 1 1\ncolour . transparent\ncolour , transparent\n", 3, "one transparent"},
        BadImage{"HotspotOutside", "image 2 2 1\ncolour a 000000\nhotspot 2 0\n", 3, "outside the image"},
        BadImage{"RowTooShort", "image 3 2 1\ncolour a 000000\nrows\naaa\naa\nend\n", 5, "2 characters wide"},
        BadImage{"UnknownCharacter", "image 2 1 1\ncolour a 000000\nrows\naz\nend\n", 4, "'z' has no colour"},
        BadImage{"TooFewRows", "image 1 3 1\ncolour a 000000\nrows\na\na\nend\n", 6, "2 rows, the image 3"},
        BadImage{"TooManyRows", "image 1 1 1\ncolour a 000000\nrows\na\na\n", 5, "more than 1 rows"},
        BadImage{"NotClosed", "image 1 1 1\ncolour a 000000\nrows\na\n", 4, "not closed"},
        BadImage{"UnknownLine", "image 1 1 1\npalette a 000000\n", 2, "unknown line"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
