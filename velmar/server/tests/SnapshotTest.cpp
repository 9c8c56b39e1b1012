// The desktop's shared picture in-process: what a program reads of a window
// through its slot, and that the memory of slots whose windows have gone is
// given back (handles are never given out twice, so it would otherwise grow
// with every window ever made).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "server/Desktop.h"
#include "server/Snapshot.h"
#include "velmar/win.h"

using namespace velmar::server;
namespace snap = velmar::protocol::snapshot;

namespace {

class SnapshotTest : public ::testing::Test {
 protected:
  Desktop desktop{Screen{1024, 768, 1}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
  SnapshotWriter writer;
  int fd = -1;
  const snap::Layout* map = nullptr;

  void SetUp() override {
    fd = writer.duplicate();
    ASSERT_GE(fd, 0);
    void* p = ::mmap(nullptr, snap::kSize, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    map = static_cast<const snap::Layout*>(p);
  }
  void TearDown() override {
    if (map) ::munmap(const_cast<snap::Layout*>(map), snap::kSize);
    if (fd >= 0) ::close(fd);
  }

  std::uint32_t make(std::uint32_t parent) {
    velmar::protocol::CreateWindow req;
    req.parent = parent;
    req.className = "#1";
    req.style = WS_VISIBLE;
    req.cx = 20;
    req.cy = 10;
    req.behind = HWND_TOP;
    return desktop.create(req, 1, 1).hwnd;
  }
  // Pages of the picture that hold memory, as every program sees them.
  std::size_t residentPages() const {
    std::vector<unsigned char> v((snap::kSize + 4095) / 4096);
    ::mincore(const_cast<snap::Layout*>(map), snap::kSize, v.data());
    std::size_t n = 0;
    for (unsigned char b : v) n += b & 1;
    return n;
  }
  std::uint32_t shown(std::uint32_t hwnd) const { return snap::slotOf(*map, hwnd)->hwnd.load(); }
  // A dialog of a frame and a hundred controls, shown and gone again.
  void openAndClose() {
    std::uint32_t frame = make(HWND_DESKTOP);
    for (int i = 0; i < 100; ++i) make(frame);
    writer.publish(desktop);
    desktop.destroy(frame);
    writer.publish(desktop);
  }
};

TEST_F(SnapshotTest, TheSlotsOfGoneWindowsGiveTheirMemoryBack) {
  std::uint32_t kept = make(HWND_DESKTOP);
  writer.publish(desktop);
  for (int i = 0; i < 5; ++i) openAndClose();
  const std::size_t settled = residentPages();
  for (int i = 0; i < 100; ++i) openAndClose();
  EXPECT_LE(residentPages(), settled) << "a hundred more dialogs keep nothing";
  EXPECT_EQ(shown(kept), kept) << "a window that stays is still shown";

  // A program that reads a gone window's slot brings its page back as
  // zeros; the next window to go takes it away again.
  std::uint32_t gone = make(HWND_DESKTOP);
  writer.publish(desktop);
  desktop.destroy(gone);
  writer.publish(desktop);
  EXPECT_EQ(shown(gone), 0u);
  openAndClose();
  EXPECT_LE(residentPages(), settled);
}

TEST_F(SnapshotTest, AWindowOnAPageWithGoneNeighboursKeepsItsSlot) {
  std::uint32_t frame = make(HWND_DESKTOP);
  std::vector<std::uint32_t> controls;
  for (int i = 0; i < 300; ++i) controls.push_back(make(frame));
  writer.publish(desktop);
  // All but one go, one by one, each in a picture of its own.
  const std::uint32_t stays = controls[150];
  for (std::uint32_t c : controls)
    if (c != stays) {
      desktop.destroy(c);
      writer.publish(desktop);
    }
  EXPECT_EQ(shown(stays), stays);
  const snap::WindowSlot* s = snap::slotOf(*map, stays);
  EXPECT_EQ(s->cx.load(), 20u);
  EXPECT_EQ(s->cy.load(), 10u);
  for (std::uint32_t c : controls) {
    if (c == stays) continue;
    EXPECT_EQ(shown(c), 0u) << c;
  }
  EXPECT_EQ(shown(frame), frame);
}

}  // namespace

// After each way a window changes its place among its siblings, every
// window's slot names the sibling the desktop has above it: the window that
// moved, the one that had it above and the one that has it now.
TEST_F(SnapshotTest, EverySlotNamesTheWindowAboveAfterAMove) {
  std::vector<std::uint32_t> tops;
  for (int i = 0; i < 5; ++i) tops.push_back(make(HWND_DESKTOP));
  std::vector<std::uint32_t> inside;
  for (int i = 0; i < 4; ++i) inside.push_back(make(tops[2]));
  writer.publish(desktop);
  auto zorder = [this](std::uint32_t hwnd, std::uint32_t behind) {
    velmar::protocol::SetWindowPos pos;
    pos.hwnd = hwnd;
    pos.behind = behind;
    pos.fl = SWP_ZORDER;
    desktop.setWindowPos(pos);
  };
  const std::vector<std::pair<const char*, std::function<void()>>> moves = {
      {"the bottom one raised", [&] { desktop.activate(tops[0]); }},
      {"the top one sent down", [&] { zorder(desktop.topLevel().front(), HWND_BOTTOM); }},
      {"one behind another", [&] { zorder(tops[1], tops[3]); }},
      {"a child raised among its siblings", [&] { zorder(inside[0], HWND_TOP); }},
      {"a child put away among the object windows", [&] { desktop.setParent(inside[2], HWND_OBJECT); }},
      {"a window put away among the object windows", [&] { desktop.setParent(tops[3], HWND_OBJECT); }},
      {"a window back on the desktop", [&] { desktop.setParent(tops[3], HWND_DESKTOP); }},
      {"a window gone", [&] { desktop.destroy(tops[4]); }},
      {"a new window at the bottom",
       [&] {
         velmar::protocol::CreateWindow req;
         req.parent = HWND_DESKTOP;
         req.className = "#1";
         req.behind = HWND_BOTTOM;
         tops.push_back(desktop.create(req, 1, 1).hwnd);
       }},
  };
  for (const auto& [what, move] : moves) {
    SCOPED_TRACE(what);
    move();
    writer.publish(desktop);
    for (const auto* windows : {&tops, &inside}) {
      for (std::uint32_t hwnd : *windows) {
        if (!desktop.find(hwnd)) continue;
        EXPECT_EQ(snap::slotOf(*map, hwnd)->behind.load(), desktop.queryWindowPos(hwnd).behind) << hwnd;
      }
    }
  }
}
