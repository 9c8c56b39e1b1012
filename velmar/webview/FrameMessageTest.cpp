// A frame as the page reads it: the header words, the parts, each pixel
// turned from the desktop's blue-green-red to the canvas's RGBA and coded
// as runs and literals, and of the parts the desktop names only the tiles
// that differ from the page's.
#include "webview/FrameMessage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace velmar::webview {
namespace {

using protocol::FrameRect;

// A memory file holding `bytes`, as the desktop hands frames over.
struct MemoryFile {
  explicit MemoryFile(const std::vector<std::uint8_t>& bytes) : fd(::memfd_create("frame", MFD_CLOEXEC)) {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { ::close(fd); }
  int fd;
};

viewing::ScreenUpdate update(bool partial, std::int32_t cx, std::int32_t cy, std::vector<FrameRect> rects,
                             const MemoryFile& file, std::size_t size) {
  return viewing::ScreenUpdate{partial, cx, cy, 1, std::move(rects), viewing::MappedFrame(file.fd, size)};
}

std::uint32_t word(const std::vector<std::uint8_t>& m, std::size_t i) {
  return m[i * 4] | (m[i * 4 + 1] << 8) | (m[i * 4 + 2] << 16) | (std::uint32_t{m[i * 4 + 3]} << 24);
}

std::vector<std::uint32_t> partsOf(const std::vector<std::uint8_t>& m) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < word(m, 2) * 4; ++i) out.push_back(word(m, 3 + i));
  return out;
}

// A screen of cx x cy pixels of one blue-green-red colour.
std::vector<std::uint8_t> plain(std::int32_t cx, std::int32_t cy, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  std::vector<std::uint8_t> px;
  for (std::int32_t i = 0; i < cx * cy; ++i) px.insert(px.end(), {b, g, r, 0});
  return px;
}

// The canvas's colour word (red, green, blue, opaque) of the desktop's pixel.
std::uint32_t rgba(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  return r | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | 0xFF000000u;
}

// The screen a page puts together from the frames it reads; false for a
// frame it could not read or one of another size.
struct Page {
  std::int32_t cx = 0, cy = 0;
  std::vector<std::uint32_t> shown;
  bool draw(const std::vector<std::uint8_t>& m) {
    auto frame = readFrame(m);
    if (!frame) return false;
    if (shown.empty()) cx = frame->cx, cy = frame->cy, shown.assign(static_cast<std::size_t>(cx) * cy, 0);
    if (frame->cx != cx || frame->cy != cy) return false;
    for (const FramePart& part : frame->parts)
      for (std::int32_t y = 0; y < part.cy; ++y)
        for (std::int32_t x = 0; x < part.cx; ++x)
          shown[static_cast<std::size_t>(part.y + y) * cx + part.x + x] = part.pixels[static_cast<std::size_t>(y) * part.cx + x];
    return true;
  }
};

// What the page should show of the desktop's screen `bgrx`.
std::vector<std::uint32_t> asShown(const std::vector<std::uint8_t>& bgrx) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 3 < bgrx.size(); i += 4) out.push_back(rgba(bgrx[i], bgrx[i + 1], bgrx[i + 2]));
  return out;
}

// The pixels of `screen` (cx wide) inside r, as the desktop hands a part.
std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& screen, std::int32_t cx, FrameRect r) {
  std::vector<std::uint8_t> out;
  for (std::int32_t y = r.y; y < r.y + r.cy; ++y) {
    auto row = screen.begin() + (static_cast<std::ptrdiff_t>(y) * cx + r.x) * 4;
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(r.cx) * 4);
  }
  return out;
}

// The most a message of these parts may take: its words, and per part one
// word more than its pixels.
std::size_t mostFor(const std::vector<FramePart>& parts) {
  std::size_t most = (kFrameHeaderWords + 4 * parts.size()) * 4;
  for (const FramePart& p : parts) most += 4 + static_cast<std::size_t>(p.cx) * p.cy * 4;
  return most;
}

TEST(PageScreen, TheFirstScreenGoesWholeAsRgba) {
  std::vector<std::uint8_t> bgrx = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  MemoryFile file(bgrx);
  PageScreen page;
  auto m = page.encode(update(false, 2, 2, {}, file, bgrx.size()));
  ASSERT_TRUE(m);
  // Four pixels unlike each other: one literal of four.
  ASSERT_EQ(m->size(), 7 * 4 + 4 + 16u);
  EXPECT_EQ((std::vector<std::uint32_t>{word(*m, 0), word(*m, 1), word(*m, 2)}), (std::vector<std::uint32_t>{2, 2, 1}));
  EXPECT_EQ(partsOf(*m), (std::vector<std::uint32_t>{0, 0, 2, 2}));
  EXPECT_EQ(word(*m, 7), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(m->begin() + 32, m->end()),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(PageScreen, AScreenOfOneColourIsOneRun) {
  auto screen = plain(1024, 768, 0xA5, 0x6E, 0x3A);
  screen[3] = 7;  // the unused byte is not the colour
  MemoryFile file(screen);
  PageScreen page;
  auto m = page.encode(update(false, 1024, 768, {}, file, screen.size()));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 9 * 4u);
  EXPECT_EQ(word(*m, 7), kRunFlag | (1024u * 768));
  EXPECT_EQ(word(*m, 8), rgba(0xA5, 0x6E, 0x3A));
}

// Each case: a screen the page has, the desktop's next screen drawn over it
// in one part, and what the page must then show: exactly the next screen.
TEST(PageScreen, APartDecodedGivesExactlyItsPixels) {
  using Paint = std::function<void(std::int32_t x, std::int32_t y, std::uint8_t* bgrx)>;
  auto colour = [](std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return [=](std::int32_t, std::int32_t, std::uint8_t* p) { p[0] = b, p[1] = g, p[2] = r; };
  };
  auto noise = [](std::int32_t x, std::int32_t y, std::uint8_t* p) {
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u + 17);
    p[0] = static_cast<std::uint8_t>(h), p[1] = static_cast<std::uint8_t>(h >> 8), p[2] = static_cast<std::uint8_t>(x + y);
  };
  struct Case {
    const char* what;
    std::int32_t cx, cy;
    FrameRect part;
    Paint paint;
    std::size_t stretches;  // how many the message codes, 0: not checked
  };
  const Case cases[] = {
      {"flat", 64, 64, {0, 0, 32, 16}, colour(1, 2, 3), 1},
      {"noisy, no runs", 64, 64, {16, 16, 32, 32}, noise, 1},
      {"one pixel", 64, 64, {17, 3, 1, 1}, colour(9, 9, 9), 1},
      // Each row's last eight pixels and the next row's first eight are one
      // colour: the runs go on across the rows' ends.
      {"a run across a row's end", 64, 64, {0, 0, 16, 16},
       [](std::int32_t x, std::int32_t y, std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(((x + 8) / 16 + y) % 2 ? 200 : 40), p[1] = 0, p[2] = 0; },
       17},
      {"at the screen's edge", 70, 45, {60, 30, 10, 15}, noise, 0},
      {"the whole of a screen not in whole tiles", 70, 45, {0, 0, 70, 45},
       [](std::int32_t x, std::int32_t y, std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(x / 10), p[1] = static_cast<std::uint8_t>(y / 7), p[2] = 5; },
       0},
      // Runs of one to six pixels: the short ones go into the literals.
      {"runs short and long", 64, 64, {0, 16, 64, 16},
       [](std::int32_t x, std::int32_t y, std::uint8_t* p) {
         std::int32_t i = y * 64 + x, k = 0;
         while (i >= (k % 6) + 1) i -= (k % 6) + 1, ++k;
         p[0] = static_cast<std::uint8_t>(k), p[1] = static_cast<std::uint8_t>(k * 7), p[2] = 1;
       },
       0},
      // A window's side: every row the same, in short stretches of colour.
      // The first row goes as a literal and the rest as rows like it.
      {"rows alike", 64, 64, {8, 0, 24, 32},
       [](std::int32_t x, std::int32_t, std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(x % 3 * 80), p[1] = 1, p[2] = 2; },
       2},
      {"text on a flat ground", 64, 64, {0, 0, 64, 32},
       [](std::int32_t x, std::int32_t y, std::uint8_t* p) {
         bool ink = y > 4 && y < 12 && x % 7 < 2;
         p[0] = ink ? 0 : 0xC0, p[1] = ink ? 0 : 0xC0, p[2] = ink ? 0 : 0xC0;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = plain(c.cx, c.cy, 0x10, 0x20, 0x30);
    MemoryFile first(before);
    PageScreen screen;
    Page page;
    auto m = screen.encode(update(false, c.cx, c.cy, {}, first, before.size()));
    ASSERT_TRUE(m);
    ASSERT_TRUE(page.draw(*m));

    auto after = before;
    for (std::int32_t y = c.part.y; y < c.part.y + c.part.cy; ++y)
      for (std::int32_t x = c.part.x; x < c.part.x + c.part.cx; ++x) c.paint(x, y, &after[(static_cast<std::size_t>(y) * c.cx + x) * 4]);
    auto pixels = cut(after, c.cx, c.part);
    MemoryFile second(pixels);
    m = screen.encode(update(true, c.cx, c.cy, {c.part}, second, pixels.size()));
    ASSERT_TRUE(m);
    auto frame = readFrame(*m);
    ASSERT_TRUE(frame);
    EXPECT_LE(m->size(), mostFor(frame->parts));
    ASSERT_TRUE(page.draw(*m));
    EXPECT_EQ(page.shown, asShown(after));
    if (c.stretches > 0) {
      std::size_t n = 0;
      for (std::size_t at = (kFrameHeaderWords + 4 * frame->parts.size()) * 4; at < m->size(); ++n) {
        std::uint32_t head = word(*m, at / 4);
        at += 4 + (head & kRunFlag ? 4 : head & kRowsFlag ? 0 : 4 * std::size_t{head});
      }
      EXPECT_EQ(n, c.stretches);
    }
  }
}

// Whatever the screen, the encoder's message is whole and exact: every
// stretch within its part and the message, nothing left over, and never
// more than a word a part beyond the raw pixels. The reader is as strict as
// the page, so it sees a message one word short or long.
TEST(PageScreen, OurMessagesAreAlwaysWholeAndExact) {
  std::mt19937 random(31);
  constexpr std::int32_t cx = 100, cy = 75;
  auto screen = plain(cx, cy, 0, 0, 0);
  MemoryFile first(screen);
  PageScreen encoder;
  Page page;
  auto m = encoder.encode(update(false, cx, cy, {}, first, screen.size()));
  ASSERT_TRUE(m && page.draw(*m));
  for (int round = 0; round < 300; ++round) {
    FrameRect r{static_cast<std::int32_t>(random() % cx), static_cast<std::int32_t>(random() % cy), 0, 0};
    r.cx = 1 + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(cx - r.x));
    r.cy = 1 + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(cy - r.y));
    // Runs of random length in a few colours, and now and then a noisy part.
    const std::uint32_t colours = round % 10 == 0 ? 256 : 3, longest = 1 + random() % 12;
    const bool rowsAlike = round % 3 == 1;  // each row as the one above, now and then
    for (std::int32_t y = r.y; y < r.y + r.cy; ++y) {
      if (rowsAlike && y > r.y && random() % 4 != 0) {
        std::copy_n(&screen[(static_cast<std::size_t>(y - 1) * cx + r.x) * 4], r.cx * 4, &screen[(static_cast<std::size_t>(y) * cx + r.x) * 4]);
        continue;
      }
      for (std::int32_t x = r.x; x < r.x + r.cx;) {
        std::uint8_t c = static_cast<std::uint8_t>(random() % colours);
        for (std::uint32_t n = 1 + random() % longest; n > 0 && x < r.x + r.cx; --n, ++x) {
          std::uint8_t* p = &screen[(static_cast<std::size_t>(y) * cx + x) * 4];
          p[0] = c, p[1] = static_cast<std::uint8_t>(c * 3), p[2] = static_cast<std::uint8_t>(c ^ 0x55);
        }
      }
    }
    auto pixels = cut(screen, cx, r);
    MemoryFile next(pixels);
    m = encoder.encode(update(true, cx, cy, {r}, next, pixels.size()));
    ASSERT_TRUE(m) << round;
    if (m->empty()) continue;  // nothing the page shows differs
    auto frame = readFrame(*m);
    ASSERT_TRUE(frame) << round;
    EXPECT_LE(m->size(), mostFor(frame->parts)) << round;
    ASSERT_TRUE(page.draw(*m)) << round;
    ASSERT_EQ(page.shown, asShown(screen)) << round;

    auto shorter = *m, longer = *m;
    shorter.resize(shorter.size() - 4);
    longer.insert(longer.end(), {0, 0, 0, 0});
    EXPECT_FALSE(readFrame(shorter)) << round;
    EXPECT_FALSE(readFrame(longer)) << round;
  }
}

TEST(PageScreen, OfTheNamedPartsOnlyTheTilesThatDifferGo) {
  constexpr std::int32_t t = PageScreen::kTile, cx = 4 * t, cy = 4 * t;
  const std::uint32_t ut = t;
  auto screen = plain(cx, cy, 0xA5, 0x6E, 0x3A);
  MemoryFile first(screen);
  PageScreen page;
  ASSERT_TRUE(page.encode(update(false, cx, cy, {}, first, screen.size())));

  // The desktop names the top row of tiles; only the second and third
  // tiles differ, one pixel each: one part of two tiles.
  auto part = plain(cx, t, 0xA5, 0x6E, 0x3A);
  for (std::int32_t x : {t + 8, 2 * t + 6}) part[(5 * cx + x) * 4] = 0;
  MemoryFile second(part);
  auto m = page.encode(update(true, cx, cy, {{0, 0, cx, t}}, second, part.size()));
  ASSERT_TRUE(m);
  EXPECT_EQ(partsOf(*m), (std::vector<std::uint32_t>{ut, 0, 2 * ut, ut}));
  auto frame = readFrame(*m);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->parts.size(), 1u);
  // The changed pixel at (t + 8, 5): red and green as before, blue 0.
  EXPECT_EQ(frame->parts[0].pixels[5 * 2 * t + 8], rgba(0, 0x6E, 0x3A));
  EXPECT_EQ(frame->parts[0].pixels[5 * 2 * t + 7], rgba(0xA5, 0x6E, 0x3A));

  // The same again: the page has it, nothing goes.
  MemoryFile again(part);
  auto none = page.encode(update(true, cx, cy, {{0, 0, cx, t}}, again, part.size()));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Tiles apart from each other are parts of their own.
  auto band = plain(cx, t, 0xA5, 0x6E, 0x3A);
  band[(3 * cx + cx - 1) * 4] = 3;  // at (cx - 1, 2t + 3)
  band[((t - 1) * cx + 0) * 4] = 2; // at (0, 3t - 1)
  MemoryFile third(band);
  auto two = page.encode(update(true, cx, cy, {{0, 2 * t, cx, t}}, third, band.size()));
  ASSERT_TRUE(two);
  EXPECT_EQ(partsOf(*two), (std::vector<std::uint32_t>{0, 2 * ut, ut, ut, 3 * ut, 2 * ut, ut, ut}));
}

// A window's side moved: the second column of tiles differs in every row
// of tiles, the third in two rows apart. The column is one tall part, its
// rows after the first coded as the row above; the third's tiles stay
// apart.
TEST(PageScreen, AColumnOfChangedTilesIsOneTallPart) {
  constexpr std::int32_t t = PageScreen::kTile, cx = 4 * t, cy = 4 * t;
  const std::uint32_t ut = t;
  auto screen = plain(cx, cy, 0xA5, 0x6E, 0x3A);
  MemoryFile first(screen);
  PageScreen page;
  ASSERT_TRUE(page.encode(update(false, cx, cy, {}, first, screen.size())));
  auto moved = screen;
  for (std::int32_t y = 0; y < cy; ++y) moved[(static_cast<std::size_t>(y) * cx + t + 8) * 4] = 9;
  moved[(static_cast<std::size_t>(1) * cx + 3 * t + 5) * 4] = 9;
  moved[(static_cast<std::size_t>(2 * t + 1) * cx + 3 * t + 5) * 4] = 9;
  MemoryFile second(moved);
  auto m = page.encode(update(true, cx, cy, {{0, 0, cx, cy}}, second, moved.size()));
  ASSERT_TRUE(m);
  EXPECT_EQ(partsOf(*m), (std::vector<std::uint32_t>{ut, 0, ut, 4 * ut, 3 * ut, 0, ut, ut, 3 * ut, 2 * ut, ut, ut}));
  // The column's first row: a run, the moved pixel, a run; then its rows.
  const std::size_t pixels = kFrameHeaderWords + 4 * 3;
  EXPECT_EQ(word(*m, pixels), kRunFlag | 8);
  EXPECT_EQ(word(*m, pixels + 2), 1u);
  EXPECT_EQ(word(*m, pixels + 4), kRunFlag | (ut - 9));
  EXPECT_EQ(word(*m, pixels + 6), kRowsFlag | (4 * ut - 1) * ut);
  Page shown;
  MemoryFile whole(screen);
  ASSERT_TRUE(shown.draw(*PageScreen().encode(update(false, cx, cy, {}, whole, screen.size()))));
  ASSERT_TRUE(shown.draw(*m));
  EXPECT_EQ(shown.shown, asShown(moved));
}

TEST(PageScreen, PartsThatDoNotFitTheirPixelsOrTheScreenAreRefused) {
  auto screen = plain(64, 64, 0, 0, 0);
  MemoryFile file(screen);
  PageScreen page;
  EXPECT_FALSE(page.encode(update(true, 64, 64, {{0, 0, 8, 8}}, file, screen.size()))) << "parts before any screen";
  ASSERT_TRUE(page.encode(update(false, 64, 64, {}, file, screen.size())));
  const FrameRect bad[] = {{0, 0, 65, 1}, {60, 0, 8, 1}, {-1, 0, 2, 2}, {0, 63, 1, 2}, {0, 0, -1, 4}};
  for (const FrameRect& r : bad)
    EXPECT_FALSE(page.encode(update(true, 64, 64, {r}, file, screen.size()))) << r.x << "," << r.y << " " << r.cx << "x" << r.cy;
  std::vector<std::uint8_t> small(16, 0);
  MemoryFile shortFile(small);
  EXPECT_FALSE(page.encode(update(true, 64, 64, {{0, 0, 64, 64}}, shortFile, small.size()))) << "a file shorter than its parts";
}

}  // namespace
}  // namespace velmar::webview
