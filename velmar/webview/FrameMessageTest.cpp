// A frame as the page reads it: the header words, the parts, each pixel
// turned from the desktop's blue-green-red to the canvas's RGBA, and of
// the parts the desktop names only the tiles that differ from the page's.
#include "webview/FrameMessage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

TEST(PageScreen, TheFirstScreenGoesWholeAsRgba) {
  std::vector<std::uint8_t> bgrx = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  MemoryFile file(bgrx);
  PageScreen page;
  auto m = page.encode(update(false, 2, 2, {}, file, bgrx.size()));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 7 * 4 + 16u);
  EXPECT_EQ((std::vector<std::uint32_t>{word(*m, 0), word(*m, 1), word(*m, 2)}), (std::vector<std::uint32_t>{2, 2, 1}));
  EXPECT_EQ(partsOf(*m), (std::vector<std::uint32_t>{0, 0, 2, 2}));
  EXPECT_EQ(std::vector<std::uint8_t>(m->begin() + 28, m->end()),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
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
  ASSERT_EQ(m->size(), (3 + 4) * 4 + 2u * t * t * 4);
  // The changed pixel at (t + 8, 5): red and green as before, blue 0.
  const std::uint8_t* p = m->data() + 28 + (5 * 2 * t + 8) * 4;
  EXPECT_EQ((std::vector<std::uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<std::uint8_t>{0x3A, 0x6E, 0, 255}));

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
