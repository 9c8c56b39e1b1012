/*
 * Tests the drawing code with GoogleTest: font names, text placement, picture scaling, clipping,
 * rectangle arithmetic, PNG files, colours, menu hit tests and frame sizing. The tests share no
 * changing state, only the helpers font() and quarters() and the limits kMax and kMin. Faces
 * differ between hosts, so exact text positions are worked out from the font's own measure and
 * height, and other text sizes are only compared or held within bounds. Many tests walk a table of
 * cases and print the failing case with the message.
 */
#include <gtest/gtest.h>

#include <limits>

#include "draw/Canvas.h"
#include "draw/Color.h"
#include "draw/Font.h"
#include "draw/FrameMetrics.h"
#include "draw/MenuLayout.h"
#include "draw/Png.h"
#include "draw/Text.h"
#include "velmar/gpi.h"

using namespace velmar::draw;

namespace {

// ASSERT cannot be used in a function that returns a value, so a missing face is only recorded
// here and the result may be null; a test has to assert it before using it.
std::shared_ptr<Font> font(Family f = Family::Sans, int points = 10) {
  auto ft = Font::get({f, points});
  EXPECT_TRUE(ft) << "no font face on this host";
  return ft;
}

TEST(FontNames, ParsedToFamilyAndSize) {
  struct Case {
    const char* name;
    bool ok;
    Family family;
    int points;
  };
  // A name without a size means 10 points and the case of the face name does not matter, while a
  // size that is no number or is 0, an unknown face and an empty name are refused.
  const Case cases[] = {
      {"18.Helv", true, Family::Sans, 18},
      {"14.Tms Rmn", true, Family::Serif, 14},
      {"10.System Monospaced", true, Family::Mono, 10},
      {"Helv", true, Family::Sans, 10},
      {"8.helv", true, Family::Sans, 8},
      {"x.Helv", false, {}, 0},
      {"0.Helv", false, {}, 0},
      {"12.Comic", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    auto choice = parseFont(c.name);
    // This has to be an ASSERT, since the lines below read the choice and would do so on an empty
    // optional.
    ASSERT_EQ(choice.has_value(), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(choice->family, c.family) << c.name;
    EXPECT_EQ(choice->points, c.points) << c.name;
    // A name built from the choice must parse back to the same choice, also where the size was
    // left out, as in "Helv".
    EXPECT_EQ(parseFont(fontName(*choice)), choice) << c.name;
  }
}

TEST(Fonts, RealFacesOfTheirKind) {
  auto mono = font(Family::Mono);
  auto sans = font(Family::Sans);
  auto serif = font(Family::Serif);
  ASSERT_TRUE(mono && sans && serif);
  // A monospaced face gives every character the same advance; a proportional one does not.
  EXPECT_EQ(mono->measure("iiii"), mono->measure("MMMM"));
  EXPECT_LT(sans->measure("iiii"), sans->measure("MMMM"));
  EXPECT_NE(sans->faceName(), serif->faceName());
  // Different names could still stand for the same shapes, so the bitmaps of one letter are
  // compared as well.
  EXPECT_NE(sans->glyph('H').coverage, serif->glyph('H').coverage);
  // Bigger points, bigger text.
  EXPECT_GT(font(Family::Sans, 18)->measure("Zorvank/2"), sans->measure("Zorvank/2"));
}

TEST(QueryExtent, MenuSizingTextIsPlausibleAndGrowsWithText) {
  auto f = font();
  ASSERT_TRUE(f);
  const std::string sizing = "    Actions    Options    Help   ";
  auto p = placeText(*f, sizing, {0, 0, 640, 480}, DT_BOTTOM | DT_QUERYEXTENT);
  EXPECT_EQ(p.extent.x, 0);
  EXPECT_EQ(p.extent.y, 0);
  // 33 characters of a 10-point face, half of them blanks.
  EXPECT_GT(p.extent.cx, 120);
  // Together with the lower bound this allows between about 3.6 and 9.7 pixels per character on
  // average, blanks included.
  EXPECT_LT(p.extent.cx, 320);
  EXPECT_GT(p.extent.cy, 8);
  EXPECT_LT(p.extent.cy, 24);
  EXPECT_EQ(p.consumed, 33);
  auto longer = placeText(*f, sizing + "Window", {0, 0, 640, 480}, DT_BOTTOM | DT_QUERYEXTENT);
  EXPECT_GT(longer.extent.cx, p.extent.cx);
}

TEST(QueryExtent, AlignmentPlacesTheExtentInTheBox) {
  auto f = font();
  ASSERT_TRUE(f);
  const Rect box{10, 20, 300, 100};
  std::int32_t w = f->measure("Help"), h = f->height();
  struct Case {
    std::uint32_t flags;
    std::int32_t x, y;
  };
  // The box ends at x = 310 and y = 120. Top alignment puts the text's lower edge at 120 - h,
  // because y grows upwards, and centring halves the space left over in whole pixels: a width of
  // 31 would give 10 + 269 / 2 = 144.
  const Case cases[] = {
      {DT_LEFT | DT_TOP, 10, 120 - h},
      {DT_LEFT | DT_BOTTOM, 10, 20},
      {DT_RIGHT | DT_BOTTOM, 310 - w, 20},
      {DT_CENTER | DT_VCENTER, 10 + (300 - w) / 2, 20 + (100 - h) / 2},
      {DT_RIGHT | DT_TOP, 310 - w, 120 - h},
  };
  for (const Case& c : cases) {
    auto p = placeText(*f, "Help", box, c.flags | DT_QUERYEXTENT);
    EXPECT_EQ(p.extent, (Rect{c.x, c.y, w, h})) << std::hex << c.flags;
  }
}

TEST(QueryExtent, MnemonicMarkIsNotDrawnAndWordBreakStopsAtTheEdge) {
  auto f = font();
  ASSERT_TRUE(f);
  auto p = placeText(*f, "~OK", {0, 0, 100, 20}, DT_MNEMONIC);
  EXPECT_EQ(p.shown, "OK");
  // The position counts in the shown text, without the mark, so the O is at 0.
  EXPECT_EQ(p.mnemonic, 0);
  EXPECT_EQ(p.extent.cx, f->measure("OK"));
  auto plain = placeText(*f, "~OK", {0, 0, 100, 20}, 0);
  EXPECT_EQ(plain.shown, "~OK");

  std::int32_t twoWords = f->measure("one two");
  // The box is two pixels wider than "one two", enough for those words but not for the third.
  auto broken = placeText(*f, "one two three", {0, 0, twoWords + 2, 20}, DT_WORDBREAK);
  EXPECT_EQ(broken.shown, "one two");
  EXPECT_EQ(broken.consumed, 8);  // the blank after the last word goes too
}

Picture quarters() {
  // 2 x 2, bottom row first: indices 0 1 / 2 3.
  Picture p;
  p.cx = 2;
  p.cy = 2;
  // Four bits per pixel make the values palette indices, and the four colours differ, so a pixel
  // taken from the wrong place shows.
  p.bitCount = 4;
  p.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  p.pixels = {0, 1, 2, 3};
  return p;
}

TEST(Pictures, StretchKeepsEachPixelsShareOfTheArea) {
  // Column x reads x * 2 / 4 and row y reads y * 2 / 6, so (3, 2) comes from (1, 0), which is red,
  // and (1, 3) from (0, 1), which is green.
  Picture big = stretch(quarters(), 4, 6);
  ASSERT_EQ(big.cx, 4);
  ASSERT_EQ(big.cy, 6);
  EXPECT_EQ(big.bitCount, 4u);
  EXPECT_EQ(big.rgbAt(0, 0), 0x000000u);
  EXPECT_EQ(big.rgbAt(3, 2), 0xFF0000u);
  EXPECT_EQ(big.rgbAt(1, 3), 0x00FF00u);
  EXPECT_EQ(big.rgbAt(3, 5), 0x0000FFu);
  // Shrinking reads columns 0 and 2 and rows 0 and 3 of the larger picture, one pixel from each
  // block, which gives back the four indices.
  Picture small = stretch(big, 2, 2);
  EXPECT_EQ(small.pixels, quarters().pixels);
}

TEST(Pictures, TwoColourPictureTakesTheColoursGiven) {
  Picture mono;
  mono.cx = 2;
  mono.cy = 1;
  mono.bitCount = 1;
  mono.palette = {0x111111, 0x222222};
  mono.pixels = {0, 1};
  // The canvas starts in a colour that no check below expects, so a pixel left unpainted fails.
  Canvas c(4, 1, 0xABCDEF);
  c.picture(mono, {0, 0, 4, 1}, MonoColors{0x000000, 0xCCCCCC});
  EXPECT_EQ(c.at(0, 0), 0xCCCCCCu);  // clear pixels: background
  EXPECT_EQ(c.at(3, 0), 0x000000u);  // set pixels: foreground
  c.picture(mono, {0, 0, 4, 1});
  EXPECT_EQ(c.at(0, 0), 0x111111u);  // without: its own palette
}

TEST(Canvas, DrawingStaysInsideTheClip) {
  auto f = font();
  ASSERT_TRUE(f);
  Canvas c(100, 40, 0xFFFFFF);
  c.setClip({0, 0, 50, 40});
  c.fill({-10, -10, 200, 200}, 0x00FF00);
  c.text(*f, 5, 10, "WWWWWWWWWWWW", 0x000000);
  // Without ink on the left the check on the right would prove nothing, as text that drew nowhere
  // would pass it too.
  bool inkLeft = false;
  for (int x = 0; x < 50; ++x)
    for (int y = 0; y < 40; ++y) inkLeft |= c.at(x, y) != 0x00FF00u;
  EXPECT_TRUE(inkLeft);
  for (int x = 50; x < 100; ++x)
    for (int y = 0; y < 40; ++y) ASSERT_EQ(c.at(x, y), 0xFFFFFFu) << x << "," << y;
}

// Windows placed or sized at the ends of the coordinate range: every edge
// and sum stays in range instead of wrapping round.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(Geometry, EdgesAtTheEndsOfTheRangeSaturate) {
  Rect farRight{kMax - 5, 0, 100, 10};
  // The true edge, kMax + 95, does not fit in 32 bits and stops at kMax. The right edge is
  // exclusive, so kMax - 1 is the last column inside.
  EXPECT_EQ(farRight.right(), kMax);
  EXPECT_TRUE(farRight.contains(kMax - 1, 5));
  EXPECT_FALSE(farRight.contains(0, 5));
  Rect farLeft{kMin, kMin, 10, 10};
  // Both edges stop at kMin, which leaves no width or height; the last check does the same at the
  // other end, in x only.
  EXPECT_EQ(farLeft.offset(-100, -100), (Rect{kMin, kMin, 0, 0}));
  EXPECT_EQ((Rect{kMax, kMax, kMax, kMax}).top(), kMax);
  EXPECT_EQ((Rect{kMax - 10, 0, 10, 10}).offset(100, 0), (Rect{kMax, 0, 0, 10}));
}

TEST(Geometry, IntersectAndUniteOfExtremeRectangles) {
  struct Case {
    Rect a, b, cut, both;
  };
  // kMin + kMax is -1, so the first rectangle ends before the screen begins and the cut is empty,
  // while the second reaches far past 640 and is cut to the screen. An empty cut has both sizes 0,
  // even where the rectangles overlap in one direction, as in the third case.
  const Case cases[] = {
      // A huge window over the screen is cut to the screen.
      {{kMin, kMin, kMax, kMax}, {0, 0, 640, 480}, {0, 0, 0, 0}, {kMin, kMin, kMax, kMax}},
      {{-1000, -1000, kMax, kMax}, {0, 0, 640, 480}, {0, 0, 640, 480}, {-1000, -1000, kMax, kMax}},
      // Far apart at both ends: the union is as wide as 32 bits allow.
      {{kMin, 0, 10, 10}, {kMax - 20, 0, 10, 10}, {kMax - 20, 0, 0, 0}, {kMin, 0, kMax, 10}},
      {{kMax - 5, kMax - 5, kMax, kMax}, {kMax - 3, kMax - 3, 1, 1}, {kMax - 3, kMax - 3, 1, 1},
       {kMax - 5, kMax - 5, 5, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intersect(c.a, c.b), c.cut) << c.a.x << "," << c.b.x;
    EXPECT_EQ(unite(c.a, c.b), c.both) << c.a.x << "," << c.b.x;
  }
}

TEST(Canvas, ShapesAtTheEndsOfTheRangeDrawOnlyWhatIsOnTheCanvas) {
  Canvas c(20, 10, 0xFFFFFF);
  // This rectangle ends at -1, left of and below the canvas, while the next one starts at -5 and
  // covers it all, so green is what must remain.
  c.fill({kMin, kMin, kMax, kMax}, 0x0000FF);
  c.fill({-5, -5, kMax, kMax}, 0x00FF00);
  c.outline({kMax - 2, 0, kMax, 5}, 1, 1, 0xFF0000);
  c.bevel({kMin, kMin, kMax, kMax}, true);
  // The line runs along x = y and so cannot touch (19, 0); the test also has to end in reasonable
  // time although the ends are 2^32 - 1 apart.
  c.line(kMin, kMin, kMax, kMax, 0x000000);
  EXPECT_EQ(c.at(19, 0), 0x00FF00u);
}

TEST(Png, RoundTripKeepsEveryPixel) {
  Canvas c(7, 5, 0x123456);
  // The rectangle and the line lie unevenly and the background has three different channels, so
  // mirrored rows or swapped colours would change the result.
  c.fill({2, 1, 3, 2}, 0xFEDCBA);
  c.line(0, 0, 6, 4, 0x00FF00);
  auto bytes = encodePng(c);
  ASSERT_TRUE(bytes);
  auto back = decodePng(*bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width(), 7);
  ASSERT_EQ(back->height(), 5);
  EXPECT_EQ(back->pixels(), c.pixels());
  // Bytes that are no PNG file give an empty result.
  EXPECT_FALSE(decodePng({1, 2, 3}));
  // The same picture for a viewer: bytes in screen order, opaque.
  auto rgba = c.rgba();
  ASSERT_EQ(rgba.size(), 7u * 5u * 4u);
  // The bottom row comes after four rows of 7 pixels with 4 bytes each, at byte 112. The line
  // passes the top row only at x = 6, so the top left keeps the background.
  std::size_t topLeft = 0, bottomLeft = (4 * 7) * 4;
  EXPECT_EQ(rgba[topLeft], 0x12);
  EXPECT_EQ(rgba[topLeft + 3], 0xFF);
  EXPECT_EQ(rgba[bottomLeft], 0x00);  // the line starts at (0, 0), the lower left: green
  EXPECT_EQ(rgba[bottomLeft + 1], 0xFF);
}

TEST(Colors, TableAndSystemColours) {
  EXPECT_EQ(rgbOf(CLR_RED), 0xFF0000u);
  EXPECT_EQ(rgbOf(CLR_BLACK), 0x000000u);
  EXPECT_EQ(rgbOf(CLR_WHITE), 0xFFFFFFu);
  EXPECT_NE(rgbOf(SYSCLR_WINDOWSTATICTEXT), rgbOf(SYSCLR_DIALOGBACKGROUND));
  // Values from 16 up are no table index and pass through as RGB.
  EXPECT_EQ(rgbOf(0x123456), 0x123456u);
}

}  // namespace

namespace {

TEST(MenuLayout, ItemsUnderThePointOnTheBarAndInOpenSubmenus) {
  using velmar::protocol::MenuItemInfo;
  velmar::protocol::MenuState m;
  // The fourth value is the item whose submenu holds this one, 0 for the bar: 11, 12 and 13 belong
  // to 10, and 14 to 13.
  m.items = {MenuItemInfo{10, 1, 0, 0, "~Actions"}, MenuItemInfo{11, 1, 0, 10, "~Hide\tAlt+F11"},
             MenuItemInfo{12, 4, 0, 10, ""},         MenuItemInfo{13, 0x11, 0, 10, "~More"},
             MenuItemInfo{14, 1, 0, 13, "Deeper"},   MenuItemInfo{20, 1, 0, 0, "~Help"}};
  const Rect barRect{100, 500, 400, 20};
  auto bar = menu::bar(m, barRect, false);
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0].rect.x, 104);
  EXPECT_EQ(bar[1].rect.x, bar[0].rect.right());
  EXPECT_EQ(menu::label("E~xit\tF3"), (std::pair<std::string, std::string>{"Exit", "F3"}));
  // Two pixels into the second item, at a height inside the bar, which spans y = 500 to 519.
  EXPECT_EQ(menu::itemAt(m, barRect, false, bar[1].rect.x + 2, 505), 20u);
  // Nothing open: below the bar is no menu's.
  EXPECT_EQ(menu::itemAt(m, barRect, false, 110, 490), 0u);

  // Only the innermost open submenu is stored, yet two popups must come out, the outer one first,
  // because 13 itself sits in the submenu of 10.
  m.openSubmenu = 13;  // "More", inside "Actions"
  auto popups = menu::openPopups(m, barRect, false);
  ASSERT_EQ(popups.size(), 2u);
  // The separator takes a place in the list although a point on it gives no item.
  ASSERT_EQ(popups[0].size(), 3u);
  const Rect hide = popups[0][0].rect;
  EXPECT_EQ(hide.top(), barRect.y - 2);  // right under the bar
  EXPECT_EQ(menu::itemAt(m, barRect, false, hide.x + 5, hide.y + 5), 11u);
  EXPECT_EQ(menu::itemAt(m, barRect, false, hide.x + 5, popups[0][1].rect.y + 2), 0u);  // the separator
  // The inner submenu opens beside its item.
  EXPECT_EQ(popups[1][0].rect.x, popups[0][2].rect.right() + 2);
  EXPECT_EQ(menu::itemAt(m, barRect, false, popups[1][0].rect.x + 3, popups[1][0].rect.y + 3), 14u);
}

}  // namespace

// A frame sized by its edges, by the mouse or the keyboard: the edges that
// move follow, the others stay, and none passes the smallest size.
TEST(FrameSizing, TheMovedEdgesFollowAndTheFrameKeepsItsSmallestSize) {
  namespace fm = velmar::draw::frame;
  // The right edge is at 500 and the top at 400. Moving the left or bottom edge changes position
  // and size together, so that the opposite edge stays: past the right edge, x stops at 500 - 108
  // = 392, and past the top, y stops at 400 - 52 = 348.
  const fm::FrameRect from{100, 100, 400, 300};
  const fm::MinimumSize min{108, 52};
  const struct {
    const char* what;
    std::uint32_t edges;
    std::int32_t dx, dy;
    std::int32_t x, y, cx, cy;
  } cases[] = {
      {"right out", fm::kEdgeRight, 50, 30, 100, 100, 450, 300},
      {"left in", fm::kEdgeLeft, 50, 0, 150, 100, 350, 300},
      {"top down", fm::kEdgeTop, 0, -20, 100, 100, 400, 280},
      {"bottom up", fm::kEdgeBottom, 0, 20, 100, 120, 400, 280},
      {"corner", fm::kEdgeLeft | fm::kEdgeTop, -10, 10, 90, 100, 410, 310},
      {"left past the right edge", fm::kEdgeLeft, 1000, 0, 392, 100, 108, 300},
      {"bottom past the top edge", fm::kEdgeBottom, 0, 1000, 100, 348, 400, 52},
      {"right past the left edge", fm::kEdgeRight, -1000, 0, 100, 100, 108, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Movement across an edge that was not grabbed has no effect: "right out" passes dy = 30 and
    // the height stays 300.
    fm::FrameRect r = fm::sizedRect(from, c.edges, c.dx, c.dy, min);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.cx, c.cx);
    EXPECT_EQ(r.cy, c.cy);
  }
}
