// The kept screen against a screen composed whole: after every kind of
// change it must show the same pixels, having composed only near the change.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "TestWindows.h"
#include "server/Compositor.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

using namespace velmar::server;
using DRect = velmar::draw::Rect;
using velmar::protocol::DrawBatch;
using velmar::protocol::DrawOp;

namespace {

constexpr std::uint32_t kStandard = rendertest::kStandardFrame;

struct World {
  // The callback does nothing, so what the desktop reports through it is dropped: no program
  // answers here, and windows show only what paint() has drawn for them.
  Desktop desktop{Screen{}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
  Paints paints;
  PointerImage pointer;

  std::uint32_t frame(DRect r, const char* title) {
    std::uint32_t f = rendertest::createFrame(desktop, r, title, kStandard);
    paint(f, 0xE0E0E0);
    return f;
  }
  std::uint32_t client(std::uint32_t f) { return desktop.windowFromId(f, FID_CLIENT); }
  // Stands in for a program's paint: one batch whose area is the client's current size, with a
  // single fill of half its width by half its height. A later call therefore has to change pixels
  // the earlier one left.
  void paint(std::uint32_t f, std::uint32_t rgb) {
    const Window* c = desktop.find(client(f));
    DrawBatch b;
    b.hwnd = c->hwnd;
    b.paint = 1;
    b.cx = c->rect.cx;
    b.cy = c->rect.cy;
    DrawOp op;
    op.kind = velmar::protocol::kDrawFill;
    op.cx = c->rect.cx / 2;
    op.cy = c->rect.cy / 2;
    op.color = rgb;
    // The clip runs from -262144 to 262144 both ways (-(1 << 18) plus 1 << 19), far past the
    // client, so it never cuts the fill.
    op.clipX = op.clipY = -(1 << 18);
    op.clipCx = op.clipCy = 1 << 19;
    b.ops.push_back(op);
    paints.draw(b, {0, 0, c->rect.cx, c->rect.cy});
  }
  SceneTaker taker;
  std::shared_ptr<const Scene> picture() { return taker.take(desktop, paints, {nullptr, &pointer}); }
  // The reference image: a fresh canvas drawn from a newly taken picture, so nothing of the
  // Compositor's kept screen can enter it.
  velmar::draw::Canvas whole() {
    velmar::draw::Canvas c(desktop.screen().cx, desktop.screen().cy);
    Renderer(*picture()).renderScreen(c, &pointer);
    return c;
  }
};

// Widened to 64 bits before multiplying. Rectangles that overlap are counted twice, so the sum is
// never less than the area covered.
std::int64_t areaOf(const std::vector<DRect>& rects) {
  std::int64_t a = 0;
  for (const DRect& r : rects) a += static_cast<std::int64_t>(r.cx) * r.cy;
  return a;
}

}  // namespace

TEST(Compositor, KeptScreenMatchesAWholeScreenAfterEveryChange) {
  World w;
  std::uint32_t a = w.frame({40, 40, 400, 300}, "A");
  std::uint32_t b = w.frame({200, 150, 400, 300}, "B");
  std::uint32_t c = w.frame({600, 400, 300, 200}, "C");
  Compositor compositor(w.desktop.screen());
  // Fills the kept screen once; each later compose builds on it.
  compositor.compose(*w.picture());
  ASSERT_EQ(compositor.screen().pixels(), w.whole().pixels());

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The order matters, since each change starts from what the earlier ones left: restoring needs
  // the minimized A, showing needs the hidden B, and C is destroyed only after its resize and
  // renaming.
  const Change changes[] = {
      {"activation without raising", [&] { w.desktop.activate(a, false); }},
      {"raising the bottom window", [&] { w.desktop.activate(a); }},
      {"moving a window", [&] { w.desktop.setWindowPos({b, 0, 260, 120, 0, 0, SWP_MOVE}); }},
      {"resizing a window", [&] { w.desktop.setWindowPos({c, 0, 0, 0, 250, 260, SWP_SIZE}); }},
      {"a client drawing anew", [&] { w.paint(b, 0x2040C0); }},
      {"minimizing", [&] { w.desktop.setWindowPos({a, 0, 0, 0, 0, 0, SWP_MINIMIZE}); }},
      {"restoring", [&] { w.desktop.setWindowPos({a, 0, 0, 0, 0, 0, SWP_RESTORE}); }},
      {"changing a title", [&] { w.desktop.setText(c, "C renamed"); }},
      {"hiding", [&] { w.desktop.setWindowPos({b, 0, 0, 0, 0, 0, SWP_HIDE}); }},
      {"showing", [&] { w.desktop.setWindowPos({b, 0, 0, 0, 0, 0, SWP_SHOW}); }},
      {"the pointer moving", [&] { w.pointer.x = 300, w.pointer.y = 200; }},
      {"the pointer's shape", [&] { w.pointer.system = SPTR_WAIT; }},
      {"destroying a window", [&] { w.desktop.destroy(c); }},
      {"a new window", [&] { w.frame({500, 300, 200, 200}, "D"); }},
  };
  for (const Change& change : changes) {
    change.make();
    // Brings the paint records up to the changed desktop before a picture is taken. The windows it
    // names as needing paint are ignored, so both screens show the same kept drawing.
    w.paints.update(w.desktop);
    compositor.compose(*w.picture());
    // Stops at the first mismatch, because a wrong kept screen would carry over into the steps
    // after it.
    ASSERT_EQ(compositor.screen().pixels(), w.whole().pixels()) << "after " << change.what;
  }
  // Nothing changed: nothing is composed.
  EXPECT_TRUE(compositor.compose(*w.picture()).empty());
}

// An activation change composes the two title bars, not the windows.
TEST(Compositor, AnActivationChangeComposesOnlyTheTitleBars) {
  World w;
  std::uint32_t below = w.frame({40, 40, 400, 300}, "Below");
  std::uint32_t top = w.frame({200, 150, 400, 300}, "Top");
  w.desktop.activate(top);
  Compositor compositor(w.desktop.screen());
  compositor.compose(*w.picture());
  // With false the stacking stays as it was, so only the look of the two title bars differs.
  w.desktop.activate(below, false);
  auto damage = compositor.compose(*w.picture());
  EXPECT_EQ(damage.size(), 2u);
  // Two strips of 400 by 20 make 16000 pixels, against 120000 for one whole frame.
  EXPECT_LE(areaOf(damage), 2 * 400 * 20);
  // A small damage area could also mean a missed change; comparing the pixels rules that out.
  EXPECT_EQ(compositor.screen().pixels(), w.whole().pixels());
}
