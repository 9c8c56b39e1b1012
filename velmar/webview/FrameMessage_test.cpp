// A frame as the page reads it: the header words, the parts, and each
// pixel turned from the desktop's blue-green-red to the canvas's RGBA.
#include "webview/FrameMessage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmar::webview {
namespace {

// A memory file holding `bytes`, as the desktop hands frames over.
struct MemoryFile {
  explicit MemoryFile(const std::vector<std::uint8_t>& bytes) : fd(::memfd_create("frame", MFD_CLOEXEC)) {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { ::close(fd); }
  int fd;
};

std::uint32_t word(const std::vector<std::uint8_t>& m, std::size_t i) {
  return m[i * 4] | (m[i * 4 + 1] << 8) | (m[i * 4 + 2] << 16) | (std::uint32_t{m[i * 4 + 3]} << 24);
}

TEST(FrameMessage, TheChangedPartsFollowTheirRectanglesAsRgba) {
  // Two parts: 2x1 at (3,4), then 1x2 at (0,0); pixels b g r x.
  std::vector<std::uint8_t> bgrx = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  MemoryFile file(bgrx);
  viewing::ScreenUpdate u{true, 640, 480, 7, {{3, 4, 2, 1}, {0, 0, 1, 2}}, viewing::MappedFrame(file.fd, bgrx.size())};
  auto m = encodeFrame(u);
  ASSERT_EQ(m.size(), (3 + 8) * 4 + 16u);
  EXPECT_EQ(word(m, 0), 640u);
  EXPECT_EQ(word(m, 1), 480u);
  EXPECT_EQ(word(m, 2), 2u);
  EXPECT_EQ((std::vector<std::uint32_t>{word(m, 3), word(m, 4), word(m, 5), word(m, 6)}),
            (std::vector<std::uint32_t>{3, 4, 2, 1}));
  EXPECT_EQ((std::vector<std::uint32_t>{word(m, 7), word(m, 8), word(m, 9), word(m, 10)}),
            (std::vector<std::uint32_t>{0, 0, 1, 2}));
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 44, m.end()),
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(FrameMessage, AWholeScreenIsOnePartTheSizeOfTheScreen) {
  std::vector<std::uint8_t> bgrx(2 * 2 * 4, 0x80);
  MemoryFile file(bgrx);
  viewing::ScreenUpdate u{false, 2, 2, 1, {}, viewing::MappedFrame(file.fd, bgrx.size())};
  auto m = encodeFrame(u);
  ASSERT_EQ(m.size(), 7 * 4 + 16u);
  EXPECT_EQ((std::vector<std::uint32_t>{word(m, 2), word(m, 3), word(m, 4), word(m, 5), word(m, 6)}),
            (std::vector<std::uint32_t>{1, 0, 0, 2, 2}));
}

TEST(FrameMessage, PartsLargerThanTheFileAreNotRead) {
  std::vector<std::uint8_t> bgrx(4 * 4, 0);
  MemoryFile file(bgrx);
  viewing::ScreenUpdate u{true, 640, 480, 1, {{0, 0, 100, 100}}, viewing::MappedFrame(file.fd, bgrx.size())};
  EXPECT_TRUE(encodeFrame(u).empty());
}

}  // namespace
}  // namespace velmar::webview
