// The desktop's side of drawing, without sockets: which windows must paint
// after a change, how a new paint replaces the kept drawing, and what the
// composed screen shows of frames, menus, message boxes and clipping.
#include <algorithm>

#include <gtest/gtest.h>

#include "TestWindows.h"
#include "draw/Color.h"
#include "server/FrameGeometry.h"
#include "server/Paint.h"
#include "server/Render.h"
#include "server/Scene.h"
#include "velmar/win.h"

using namespace velmar::server;
using velmar::draw::Canvas;
using DRect = velmar::draw::Rect;
using velmar::protocol::DrawBatch;
using velmar::protocol::DrawOp;
namespace ui = velmar::draw::ui;

namespace {

constexpr std::uint32_t kStandard = rendertest::kStandardFrame;

struct World {
  Desktop desktop{Screen{}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
  Paints paints;

  std::uint32_t create(std::uint32_t parent, const char* cls, std::uint32_t id, std::uint32_t fcf, DRect r,
                       const char* text = "") {
    return rendertest::createWindow(desktop, parent, cls, id, fcf, r, text);
  }
  // A standard frame with a client; returns the frame.
  std::uint32_t frame(DRect r, const char* title, std::uint32_t fcf = kStandard) {
    return rendertest::createFrame(desktop, r, title, fcf);
  }
  std::uint32_t client(std::uint32_t frame) { return desktop.windowFromId(frame, FID_CLIENT); }
  Canvas screen() {
    Canvas c(desktop.screen().cx, desktop.screen().cy);
    auto scene = SceneTaker().take(desktop, paints, {});
    Renderer(*scene).renderScreen(c, nullptr);
    return c;
  }
  void validateAll() {
    paints.update(desktop);
    for (auto& w : desktop.list(HWND_DESKTOP)) {
      paints.begin(desktop, w.hwnd, true);
      for (auto& c : desktop.list(w.hwnd)) paints.begin(desktop, c.hwnd, true);
    }
  }
};

DrawOp fill(DRect r, std::uint32_t rgb) {
  DrawOp op;
  op.kind = velmar::protocol::kDrawFill;
  op.x = r.x;
  op.y = r.y;
  op.cx = r.cx;
  op.cy = r.cy;
  op.color = rgb;
  op.clipX = op.clipY = -(1 << 18);
  op.clipCx = op.clipCy = 1 << 19;
  return op;
}

DrawBatch batch(std::uint32_t hwnd, std::vector<DrawOp> ops, const DRect* paint = nullptr) {
  DrawBatch b;
  b.hwnd = hwnd;
  b.ops = std::move(ops);
  if (paint) {
    b.paint = velmar::protocol::kBatchWholePaint;
    b.x = paint->x;
    b.y = paint->y;
    b.cx = paint->cx;
    b.cy = paint->cy;
  }
  return b;
}

DRect onScreen(const Desktop& d, std::uint32_t hwnd) { return placementOf(d, *d.find(hwnd)).screen; }

}  // namespace

TEST(Invalidation, ShownWindowsPaintOnceUntilValidated) {
  World w;
  std::uint32_t f = w.frame({100, 100, 300, 200}, "A");
  auto first = w.paints.update(w.desktop);
  EXPECT_NE(std::find(first.begin(), first.end(), f), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), w.client(f)), first.end());
  auto reply = w.paints.begin(w.desktop, w.client(f), true);
  EXPECT_TRUE(reply.invalid);
  EXPECT_EQ(reply.cx, w.desktop.find(w.client(f))->rect.cx);
  EXPECT_FALSE(w.paints.begin(w.desktop, w.client(f), true).invalid);
  // Nothing changed: nobody paints.
  EXPECT_TRUE(w.paints.update(w.desktop).empty());
}

// A paint of an area the program chose (a window's first paint, of its size
// when made) makes only that area valid: a window that grew meanwhile is
// asked to paint the rest.
TEST(Invalidation, APaintOfAChosenAreaLeavesTheRestInvalidAndAsksAgain) {
  World w;
  std::uint32_t f = w.frame({100, 100, 300, 200}, "A");
  w.paints.update(w.desktop);
  std::uint32_t client = w.client(f);
  const DRect whole{0, 0, w.desktop.find(client)->rect.cx, w.desktop.find(client)->rect.cy};
  EXPECT_FALSE(w.paints.beginArea(w.desktop, client, whole));
  EXPECT_FALSE(w.paints.begin(w.desktop, client, false).invalid);

  w.paints.invalidate(w.desktop, client, whole);
  EXPECT_TRUE(w.paints.beginArea(w.desktop, client, {0, 0, whole.cx / 2, whole.cy}));
  auto rest = w.paints.begin(w.desktop, client, true);
  ASSERT_TRUE(rest.invalid);
  EXPECT_EQ(rest.x, whole.cx / 2);
  EXPECT_EQ(rest.x + rest.cx, whole.cx);
}

TEST(Invalidation, HidingAWindowUncoversOnlyTheOverlapBelow) {
  World w;
  std::uint32_t below = w.frame({100, 100, 300, 200}, "Below");
  std::uint32_t above = w.frame({250, 150, 300, 200}, "Above");
  w.validateAll();
  velmar::protocol::SetWindowPos hide{above, 0, 0, 0, 0, 0, SWP_HIDE};
  w.desktop.setWindowPos(hide);
  auto toPaint = w.paints.update(w.desktop);
  std::uint32_t client = w.client(below);
  EXPECT_NE(std::find(toPaint.begin(), toPaint.end(), client), toPaint.end());
  auto area = w.paints.begin(w.desktop, client, true);
  ASSERT_TRUE(area.invalid);
  // The client starts 4 pixels into its frame: the overlap begins 146 into it.
  DRect c = onScreen(w.desktop, client);
  EXPECT_EQ(area.x, 250 - c.x);
  EXPECT_EQ(area.x + area.cx, c.cx);
  EXPECT_LT(area.cx, c.cx);
}

// Raising the bottom window of a pile: it paints, the windows it now covers
// and a window lying apart from it (whose place in the order shifted too)
// do not. Sent back to the bottom, it uncovers the others where it lay.
TEST(Invalidation, RaisingAWindowPaintsOnlyWhereItLies) {
  World w;
  std::uint32_t bottom = w.frame({100, 100, 300, 200}, "Bottom");
  std::uint32_t middle = w.frame({150, 150, 300, 200}, "Middle");
  std::uint32_t apart = w.frame({700, 500, 200, 150}, "Apart");
  std::uint32_t top = w.frame({200, 200, 300, 200}, "Top");
  w.validateAll();
  ASSERT_EQ(w.desktop.activate(bottom), 0u);
  auto toPaint = w.paints.update(w.desktop);
  auto paints = [&](std::uint32_t h) { return std::find(toPaint.begin(), toPaint.end(), h) != toPaint.end(); };
  EXPECT_TRUE(paints(w.client(bottom)));
  EXPECT_FALSE(paints(apart));
  EXPECT_FALSE(paints(w.client(apart)));
  // The windows it now covers only show less: they do not paint.
  for (std::uint32_t h : {middle, top}) {
    EXPECT_FALSE(paints(h));
    EXPECT_FALSE(paints(w.client(h)));
  }
  // Raising the window already on top changes nothing.
  w.validateAll();
  ASSERT_EQ(w.desktop.activate(bottom), 0u);
  EXPECT_TRUE(w.paints.update(w.desktop).empty());
  // Sent to the bottom, it uncovers the others where it lay over them.
  w.validateAll();
  w.desktop.setWindowPos({bottom, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER});
  toPaint = w.paints.update(w.desktop);
  EXPECT_TRUE(paints(w.client(middle)));
  EXPECT_TRUE(paints(w.client(top)));
  EXPECT_FALSE(paints(w.client(apart)));
  auto area = w.paints.begin(w.desktop, w.client(top), true);
  ASSERT_TRUE(area.invalid);
  DRect c = onScreen(w.desktop, w.client(top));
  DRect hit{c.x + area.x, c.y + area.y, area.cx, area.cy};
  EXPECT_EQ(velmar::draw::intersect(hit, onScreen(w.desktop, bottom)).cx, hit.cx);
}

// A window that goes takes its children with it and uncovers what lay below;
// the same area asked again after painting is valid.
TEST(Invalidation, DestroyingAFrameUncoversWhatLayBelowIt) {
  World w;
  std::uint32_t below = w.frame({100, 100, 300, 200}, "Below");
  std::uint32_t above = w.frame({120, 120, 100, 100}, "Above");
  w.validateAll();
  auto gone = w.desktop.destroy(above);
  ASSERT_EQ(gone.size(), 2u);
  auto toPaint = w.paints.update(w.desktop);
  EXPECT_NE(std::find(toPaint.begin(), toPaint.end(), w.client(below)), toPaint.end());
  for (std::uint32_t h : gone) EXPECT_EQ(std::find(toPaint.begin(), toPaint.end(), h), toPaint.end());
  auto area = w.paints.begin(w.desktop, w.client(below), true);
  ASSERT_TRUE(area.invalid);
  EXPECT_EQ(area.cx, 100);
  EXPECT_TRUE(w.paints.update(w.desktop).empty());
}

TEST(Invalidation, ResizeRepaintsTheWholeWindowAndInvalidatingAddsUp) {
  World w;
  std::uint32_t f = w.frame({100, 100, 300, 200}, "A");
  w.validateAll();
  w.desktop.setWindowPos({f, 0, 0, 0, 400, 250, SWP_SIZE});
  w.paints.update(w.desktop);
  auto area = w.paints.begin(w.desktop, w.client(f), true);
  EXPECT_EQ(area.cx, w.desktop.find(w.client(f))->rect.cx);
  EXPECT_EQ(area.cy, w.desktop.find(w.client(f))->rect.cy);

  EXPECT_TRUE(w.paints.invalidate(w.desktop, w.client(f), {10, 10, 5, 5}));
  EXPECT_FALSE(w.paints.invalidate(w.desktop, w.client(f), {50, 20, 10, 10}));  // WM_PAINT is already on its way
  area = w.paints.begin(w.desktop, w.client(f), true);
  EXPECT_EQ((DRect{area.x, area.y, area.cx, area.cy}), (DRect{10, 10, 50, 20}));
  EXPECT_FALSE(w.paints.invalidate(w.desktop, w.client(f), {-50, -50, 10, 10}));  // outside the window
}

TEST(KeptDrawing, APaintReplacesWhatItsAreaHoldsAndOpaqueDrawingWhatItCovers) {
  World w;
  std::uint32_t f = w.frame({100, 100, 300, 200}, "A");
  std::uint32_t c = w.client(f);
  DRect whole{0, 0, 292, 168};
  w.paints.draw(batch(c, {fill({0, 0, 100, 100}, 1), fill({150, 100, 50, 50}, 2)}), whole);
  DRect part{0, 0, 120, 120};
  w.paints.draw(batch(c, {fill({10, 10, 20, 20}, 3)}, &part), whole);
  auto colours = [&] {
    std::vector<std::uint32_t> out;
    for (const auto& k : w.paints.kept(c)) out.push_back(k.op->color);
    return out;
  };
  EXPECT_EQ(colours(), (std::vector<std::uint32_t>{2, 3}));
  // A paint's drawing stays inside its area.
  EXPECT_EQ(w.paints.kept(c).back().clips, (std::vector<DRect>{{0, 0, 120, 120}}));

  // Outside a paint, an opaque fill hides what lies wholly under it; text does not.
  DrawOp text;
  text.kind = velmar::protocol::kDrawText;
  text.x = 140;
  text.y = 90;
  text.cx = 100;
  text.cy = 80;
  text.text = "over";
  text.clipX = text.clipY = -1000;
  text.clipCx = text.clipCy = 2000;
  w.paints.draw(batch(c, {text}), whole);
  EXPECT_EQ(colours().size(), 3u);
  w.paints.draw(batch(c, {fill({0, 0, 292, 168}, 4)}), whole);
  EXPECT_EQ(colours(), (std::vector<std::uint32_t>{4}));

  // A paint of the whole window leaves only itself.
  w.paints.draw(batch(c, {fill({0, 0, 300, 300}, 9)}), whole);
  w.paints.draw(batch(c, {fill({5, 5, 5, 5}, 5)}, &whole), whole);
  EXPECT_EQ(colours(), (std::vector<std::uint32_t>{5}));
}

TEST(KeptDrawing, RepaintsOfAnUncoveredCornerCutTheOlderDrawingInsteadOfPilingUp) {
  World w;
  std::uint32_t f = w.frame({100, 100, 300, 200}, "A");
  std::uint32_t c = w.client(f);
  DRect whole{0, 0, 292, 168};
  w.paints.draw(batch(c, {fill(whole, 0xFF0000)}, &whole), whole);
  // The corner a window on top uncovers, painted again and again with the whole picture.
  DRect corner{200, 100, 92, 68};
  for (int i = 0; i < 50; ++i) w.paints.draw(batch(c, {fill(whole, 0x00FF00)}, &corner), whole);
  const auto& kept = w.paints.kept(c);
  ASSERT_EQ(kept.size(), 2u);
  // The first paint still shows round the corner (an L of two pieces), the newest inside it.
  EXPECT_EQ(kept[0].clips.size(), 2u);
  EXPECT_EQ(kept[1].clips, (std::vector<DRect>{corner}));
  Canvas s = w.screen();
  DRect cs = onScreen(w.desktop, c);
  EXPECT_EQ(s.at(cs.x + 10, cs.y + 10), 0xFF0000u);
  EXPECT_EQ(s.at(cs.x + 250, cs.y + 150), 0x00FF00u);
  EXPECT_EQ(s.at(cs.x + 250, cs.y + 50), 0xFF0000u);
  // Listed, each operation's clip is the box round where it shows.
  auto listed = w.paints.listing(c);
  EXPECT_EQ(listed[0].clipCx, 292);
  EXPECT_EQ(listed[1].clipX, 200);
}

TEST(Screen, WindowsDrawInZOrderClippedToThemselves) {
  World w;
  std::uint32_t below = w.frame({100, 100, 300, 200}, "Below");
  std::uint32_t above = w.frame({250, 150, 300, 200}, "Above");
  DRect whole{0, 0, 1000, 1000};
  // The lower client fills far beyond itself: only its own area shows it.
  w.paints.draw(batch(w.client(below), {fill({-500, -500, 2000, 2000}, 0xFF0000)}), whole);
  w.paints.draw(batch(w.client(above), {fill({0, 0, 2000, 2000}, 0x00FF00)}), whole);
  Canvas s = w.screen();
  DRect cb = onScreen(w.desktop, w.client(below));
  DRect ca = onScreen(w.desktop, w.client(above));
  EXPECT_EQ(s.at(cb.x + 5, cb.y + 5), 0xFF0000u);
  EXPECT_EQ(s.at(ca.x + 5, ca.y + 5), 0x00FF00u);  // where they overlap, the upper one
  EXPECT_EQ(s.at(50, 50), ui::kDesktop);           // nothing spills onto the desktop
  EXPECT_EQ(s.at(cb.x - 1, cb.y + 5), ui::kBorder);  // nor onto the frame's border

  // Hidden, a window and what it drew are gone from the screen.
  w.desktop.setWindowPos({above, 0, 0, 0, 0, 0, SWP_HIDE});
  s = w.screen();
  EXPECT_EQ(s.at(ca.x + 5, ca.y + 5), 0xFF0000u);
  EXPECT_EQ(s.at(ca.right() - 5, ca.top() - 5), ui::kDesktop);
}

TEST(Screen, AnOpenMenuLiesAboveTheWindowsBelowItsBar) {
  World w;
  std::uint32_t f = w.frame({100, 300, 400, 300}, "Menus", kStandard | FCF_MENU);
  DRect fr = onScreen(w.desktop, f);
  // The menu code's window over the frame's menu bar.
  std::uint32_t bar = w.create(f, "#4", FID_MENU, 0, {4, 300 - 4 - 20 - 20, 392, 20});
  Window* menu = w.desktop.find(bar);
  menu->menu.items = {{10, 1, 0, 0, "~File"}, {11, 1, 0, 10, "~Open"}, {12, 4, 0, 10, ""},
                      {13, 1, 0x4000, 10, "E~xit\tF3"}, {20, 1, 0, 0, "~Help"}};
  menu->menu.openSubmenu = 10;
  menu->menu.selected = 11;
  // Another window lies under where the menu drops.
  std::uint32_t other = w.frame({100, 50, 400, 250}, "Other");
  w.desktop.activate(other);
  w.paints.draw(batch(w.client(other), {fill({0, 0, 400, 250}, 0x00FF00)}), {0, 0, 400, 250});
  Canvas s = w.screen();
  DRect mb = onScreen(w.desktop, bar);
  // The bar itself, and the drop-down below "File" with "Open" selected.
  EXPECT_EQ(s.at(mb.right() - 5, mb.y + 2), ui::kMenu);
  int selected = 0;
  for (int y = mb.y - 40; y < mb.y; ++y)
    for (int x = mb.x; x < mb.x + 60; ++x) selected += s.at(x, y) == ui::kMenuSelected;
  EXPECT_GT(selected, 100);
  (void)fr;
}
