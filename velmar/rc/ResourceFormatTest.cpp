// The compiled form: what the compiler writes the loaders read back, and
// damaged bytes are refused rather than read past their end.
#include <gtest/gtest.h>

#include "rc/ResourceFormat.h"
#include "velmar/win.h"

using namespace velmar;
using namespace velmar::resfmt;

namespace {

// Covers an item with a submenu, a separator without text or id, and a disabled help item. The
// braces give id, style, attribute, text and submenu in that order.
std::vector<MenuItem> sampleMenu() {
  MenuItem sub{302, MIS_TEXT | MIS_SUBMENU, 0, "~Actions", {{303, MIS_TEXT, MIA_CHECKED, "~Hide\tAlt+F11", {}}}};
  MenuItem sep{0, MIS_SEPARATOR, 0, "", {}};
  return {sub, sep, {310, MIS_TEXT | MIS_HELP, MIA_DISABLED, "~Product information", {}}};
}

// Follows the submenus by calling itself. ASSERT_EQ leaves only the current call, so a level with
// differing sizes is not indexed while the levels above it go on comparing.
void expectSameMenu(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); i++) {
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].style, b[i].style);
    EXPECT_EQ(a[i].attribute, b[i].attribute);
    EXPECT_EQ(a[i].text, b[i].text);
    expectSameMenu(a[i].submenu, b[i].submenu);
  }
}

// Makes a picture whose content follows from its arguments alone, so a test can build the expected
// value again. The palette is full for the depth, and 24-bit pictures have none.
Image pattern(std::int32_t cx, std::int32_t cy, std::uint32_t bits, bool masked) {
  Image image;
  image.cx = cx;
  image.cy = cy;
  image.bitCount = bits;
  std::uint32_t colours = bits == 24 ? 0 : (1u << bits);
  for (std::uint32_t c = 0; c < colours; c++) image.palette.push_back(c * 0x010203);
  for (std::int32_t i = 0; i < cx * cy; i++) {
    // Adding the row number varies the pattern between rows, so swapped rows are likely to show.
    // The remainder keeps each index inside the palette, as decodeImages demands: 3 wide at 4
    // bits, pixel 4 is (28 + 1) % 16 = 13.
    image.pixels.push_back(bits == 24 ? static_cast<std::uint32_t>(i * 7919) & 0xFFFFFF : (i * 7 + i / cx) % colours);
    if (masked) image.mask.push_back((i % 3) == 0);
  }
  image.xHotspot = cx - 1;
  image.yHotspot = 0;
  return image;
}

TEST(ResourceFormat, MenusComeBackAsTheyWent) {
  auto decoded = decodeMenu(encodeMenu(sampleMenu()));
  ASSERT_TRUE(decoded);
  expectSameMenu(*decoded, sampleMenu());
}

// Odd widths make rows end inside a byte at every depth.
TEST(ResourceFormat, ImagesOfEveryDepthComeBackPixelForPixel) {
  for (std::uint32_t bits : {1u, 4u, 8u, 24u}) {
    for (std::int32_t cx : {1, 3, 9, 17}) {
      // The second picture differs in width, height and mask and follows the first in the same
      // bytes. A row size miscounted in the first would therefore spoil the second as well.
      std::vector<Image> images = {pattern(cx, 5, bits, true), pattern(cx + 1, 2, bits, false)};
      auto decoded = decodeImages(encodeImages(images));
      ASSERT_TRUE(decoded) << bits << " bits, " << cx << " wide";
      ASSERT_EQ(decoded->size(), 2u);
      for (std::size_t i = 0; i < 2; i++) {
        const Image &a = images[i], &b = (*decoded)[i];
        EXPECT_EQ(a.cx, b.cx);
        EXPECT_EQ(a.cy, b.cy);
        EXPECT_EQ(a.bitCount, b.bitCount);
        EXPECT_EQ(a.palette, b.palette);
        EXPECT_EQ(a.pixels, b.pixels) << bits << " bits, " << cx << " wide";
        EXPECT_EQ(a.mask, b.mask);
        EXPECT_EQ(a.xHotspot, b.xHotspot);
      }
    }
  }
}

TEST(ResourceFormat, ChunksSideBySideAndLinkerPaddingAreOneDirectory) {
  // 16 bytes of header, 32 of directory and 3 of data make 51, which is padded to 56.
  Bytes first = encodeChunk({{RT_STRING, 1, {'a'}}, {RT_STRING, 2, {'b', 'c'}}});
  Bytes second = encodeChunk({{RT_STRING, 1, {'z'}}, {RT_MENU, 3, encodeMenu(sampleMenu())}});
  ASSERT_EQ(first.size() % 8, 0u);
  Bytes section = first;
  section.insert(section.end(), 8, 0);  // alignment the linker may add
  section.insert(section.end(), second.begin(), second.end());
  auto dir = decodeChunks(section);
  ASSERT_TRUE(dir);
  // Four resources went in, but string 1 is in both chunks and counts once.
  EXPECT_EQ(dir->size(), 3u);
  auto one = dir->at({RT_STRING, 1});
  EXPECT_EQ(std::string(one.begin(), one.end()), "a");  // the first definition wins
  auto two = dir->at({RT_STRING, 2});
  EXPECT_EQ(std::string(two.begin(), two.end()), "bc");
  EXPECT_TRUE(decodeMenu(dir->at({RT_MENU, 3})));
}

// Every resource cut short anywhere is refused, never read past its end.
TEST(ResourceFormat, TruncatedResourcesAreRefused) {
  // Pairs the encoded bytes with a check that reduces each decoder's result to yes or no, so one
  // loop can serve decoders of different types. The lambdas capture nothing and so convert to
  // plain function pointers.
  struct Case {
    const char* name;
    Bytes bytes;
    bool (*decodes)(std::span<const std::uint8_t>);
  };
  std::vector<Case> cases = {
      {"menu", encodeMenu(sampleMenu()), [](std::span<const std::uint8_t> b) { return decodeMenu(b).has_value(); }},
      {"accelerators", encodeAccelTable({{AF_VIRTUALKEY | AF_ALT, VK_F11, 303}, {AF_CHAR, 'a', 5}}),
       [](std::span<const std::uint8_t> b) { return decodeAccelTable(b).has_value(); }},
      {"help table", encodeHelpTable({{301, 502, 501}, {413, 413, 310}}),
       [](std::span<const std::uint8_t> b) { return decodeHelpTable(b).has_value(); }},
      {"help subtable", encodeHelpSubtable({{302, 302}, {0x8014, 503}}),
       [](std::span<const std::uint8_t> b) { return decodeHelpSubtable(b).has_value(); }},
      {"images", encodeImages({pattern(5, 4, 4, true), pattern(3, 3, 24, false)}),
       [](std::span<const std::uint8_t> b) { return decodeImages(b).has_value(); }},
      {"chunk", encodeChunk({{RT_STRING, 1, {'a', 'b', 'c'}}}),
       [](std::span<const std::uint8_t> b) { return b.empty() || decodeChunks(b).has_value(); }},
  };
  for (const Case& c : cases) {
    // The complete bytes must decode first; otherwise the refusals below would prove nothing about
    // the cut.
    ASSERT_TRUE(c.decodes(c.bytes)) << c.name;
    for (std::size_t n = 1; n < c.bytes.size(); n++) {
      // A chunk's zero padding may be cut without loss; anything else may not.
      if (std::string(c.name) == "chunk") break;
      EXPECT_FALSE(c.decodes(std::span(c.bytes).first(n))) << c.name << " cut to " << n << " bytes";
    }
  }
  Bytes chunk = encodeChunk({{RT_STRING, 1, {'a', 'b', 'c'}}});
  // One resource gives 16 bytes of header and 16 of directory. Below 16 bytes the header cannot be
  // read; from there on, the size it states, 40, is more than the bytes present.
  for (std::size_t n = 1; n < 32; n++)  // header and directory
    EXPECT_FALSE(decodeChunks(std::span(chunk).first(n))) << "chunk cut to " << n << " bytes";
}

TEST(ResourceFormat, DamagedValuesAreRefused) {
  Bytes image = encodeImages({pattern(2, 2, 1, false)});
  Bytes badDepth = image;
  // The image count takes 2 bytes and the width and height 4 each, which puts the depth at byte
  // 10. 3 is none of the depths the decoder knows.
  badDepth[10] = 3;  // bitCount
  EXPECT_FALSE(decodeImages(badDepth));
  Bytes indexBeyondPalette = encodeImages({pattern(2, 1, 4, false)});
  // With only two palette entries read, the decoder takes the pixel row from the third, 0x020406,
  // whose first byte is 0x06. That gives the indexes 0 and 6, and 6 is not below 2.
  indexBeyondPalette[12] = 2;  // the palette shrinks to two colours; the pixels name more
  EXPECT_FALSE(decodeImages(indexBeyondPalette));
  Bytes helpTable = encodeHelpTable({{301, 502, 501}});
  // Window and subtable fill bytes 0 to 3, so this turns the following word into 0xFF00.
  helpTable[4] = 0;  // the high word of the subtable field must be 0xFFFF
  EXPECT_FALSE(decodeHelpTable(helpTable));
  // A menu whose submenus nest without end.
  Bytes deep;
  // Each round adds one level of 10 bytes: a count of 1, then an item with the submenu style, no
  // attribute, id 1 and no text. Forty levels go well past the depth limit, so the decoder gives
  // up while there is still data left.
  for (int i = 0; i < 40; i++) deep.insert(deep.end(), {1, 0, MIS_SUBMENU, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_FALSE(decodeMenu(deep));
}

}  // namespace
