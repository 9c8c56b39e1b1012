// The render thread composes from the picture handed to it while the
// server's thread goes on changing the desktop: a frame shows the desktop
// as it was when the picture was taken, whole, never half of a later change;
// a picture taken while locked holds nothing of the desktop.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestWindows.h"
#include "draw/Png.h"
#include "server/RenderThread.h"
#include "velmar/win.h"

using namespace velmar::server;
using namespace std::chrono_literals;
using DRect = velmar::draw::Rect;
using velmar::protocol::DrawBatch;
using velmar::protocol::DrawOp;

namespace {

constexpr std::uint32_t kStandard = rendertest::kStandardFrame;

// Stands in for the server's side: the test changes the desktop, paints and pointer here and hands
// pictures of them out. One taker serves the whole test, so a later picture can share with earlier
// ones whatever has not changed.
struct World {
  Desktop desktop{Screen{}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
  Paints paints;
  PointerImage pointer;
  SceneTaker taker;

  // Returns the frame's id, not the client's; the fill goes to the client, which paint() looks up.
  // The paints are brought up to date with the desktop last, once the new windows exist.
  std::uint32_t frame(DRect r, const char* title, std::uint32_t rgb) {
    std::uint32_t f = rendertest::createFrame(desktop, r, title, kStandard);
    paint(f, rgb);
    paints.update(desktop);
    return f;
  }
  // Needs a living frame with a client window. The batch is marked as a whole paint, so it takes
  // the place of the fill before it: after a second paint the SceneTaker test still finds one kept
  // op, not two.
  void paint(std::uint32_t f, std::uint32_t rgb) {
    const Window* c = static_cast<const Desktop&>(desktop).find(desktop.windowFromId(f, FID_CLIENT));
    DrawBatch b;
    b.hwnd = c->hwnd;
    b.paint = velmar::protocol::kBatchWholePaint;
    b.cx = c->rect.cx;
    b.cy = c->rect.cy;
    DrawOp op;
    op.kind = velmar::protocol::kDrawFill;
    op.cx = c->rect.cx;
    op.cy = c->rect.cy;
    op.color = rgb;
    op.clipX = op.clipY = 0;
    // 65536 each way is larger than any window made here, so the clip cuts nothing off the fill.
    op.clipCx = op.clipCy = 1 << 16;
    b.ops.push_back(op);
    paints.draw(b, {0, 0, c->rect.cx, c->rect.cy});
  }
  std::shared_ptr<const Scene> picture(const LockPrompt* locked = nullptr) {
    return taker.take(desktop, paints, {locked, &pointer});
  }
  // The whole screen composed at once from a picture of the desktop now.
  std::vector<std::uint32_t> whole() {
    // Composed on the caller's thread by a fresh Renderer, which gives pixels to hold the render
    // thread's answer against.
    velmar::draw::Canvas c(desktop.screen().cx, desktop.screen().cy);
    Renderer(*picture()).renderScreen(c, &pointer);
    return c.pixels();
  }
};

// Waits for the job under way; nothing after five seconds.
std::optional<std::vector<RenderThread::Answer>> finished(RenderThread& r) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits in slices of at most 50 ms and asks for the answer after each, whatever poll returned,
    // so the deadline is looked at again even if the descriptor never becomes readable.
    pollfd p{r.readyFd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    if (auto a = r.finished()) return a;
  }
  return std::nullopt;
}

// The serial 7 comes back in the answer's ask. The same client number in a later job means the
// same viewer, which is then owed only what changed since its last frame.
RenderThread::Job frameJob(std::shared_ptr<const Scene> scene, std::uint64_t client = 1) {
  RenderThread::Job job;
  job.scene = std::move(scene);
  job.frames.push_back({client, 7, true, true});
  return job;
}

// A whole frame's pixels, in the canvas's order.
std::vector<std::uint32_t> pixelsOf(const RenderThread::Answer& a) {
  const auto& rep = a.frame;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(rep.cx) * rep.cy);
  // A partial frame, a size other than cx * cy * 4 bytes or a missing descriptor gives an empty
  // vector, so callers must not take "no such pixel" from an empty result.
  if (rep.partial || rep.size != out.size() * 4 || !a.fd) return {};
  if (::pread(a.fd.get(), out.data(), rep.size, 0) != static_cast<long>(rep.size)) return {};
  return out;
}

// Holds the render thread at a known point in its job for as long as the file exists; a second
// file with ".held" added to the name tells that the thread has got there. Releasing twice does no
// harm, as removing a missing file is no error.
struct HoldFile {
  // The process id keeps test programs running side by side apart, the counter the holds within
  // one of them.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("velmar-hold-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
  HoldFile() { std::fclose(std::fopen(path.c_str(), "w")); }
  ~HoldFile() { release(); }
  void release() { std::filesystem::remove(path); }
  bool held() const { return std::filesystem::exists(path.string() + ".held"); }
  static inline int count = 0;
};

}  // namespace

TEST(RenderThread, AFrameShowsThePictureItWasGivenWhateverChangesMeanwhile) {
  World w;
  std::uint32_t a = w.frame({40, 40, 400, 300}, "A", 0xFF0000);
  std::uint32_t b = w.frame({200, 150, 400, 300}, "B", 0x00FF00);
  const std::vector<std::uint32_t> before = w.whole();
  HoldFile hold;
  RenderThread render(w.desktop.screen(), hold.path.string());
  render.start(frameJob(w.picture()));
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!hold.held() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Without this the changes below might come before the job is under way, or after it is done,
  // and the test would prove nothing.
  ASSERT_TRUE(hold.held());
  EXPECT_FALSE(render.finished());

  // Everything a frame reads changes under the render thread's feet.
  w.desktop.setWindowPos({b, 0, 300, 100, 0, 0, SWP_MOVE});
  w.desktop.setText(a, "A renamed");
  w.desktop.activate(a);
  w.paint(a, 0x0000FF);
  w.paint(b, 0xFFFF00);
  w.pointer.x = 100;
  // The held picture must still show B, though the desktop no longer has it.
  w.desktop.destroy(b);
  w.paints.update(w.desktop);
  w.frame({600, 400, 300, 200}, "C", 0xFF00FF);

  hold.release();
  auto answers = finished(render);
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_EQ((*answers)[0].what, RenderThread::Answer::What::Frame);
  // Compares every pixel: one late move, colour or title would differ from the screen composed
  // before the job began.
  EXPECT_EQ(pixelsOf((*answers)[0]), before);

  // The next picture brings all of it, and only the changed parts come.
  render.start(frameJob(w.picture()));
  answers = finished(render);
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_EQ((*answers)[0].frame.partial, 1u);
}

TEST(RenderThread, AViewerUpToDateWaitsAndOneWhoMustBeAnsweredGetsNoParts) {
  World w;
  w.frame({40, 40, 400, 300}, "A", 0xFF0000);
  RenderThread render(w.desktop.screen());
  render.start(frameJob(w.picture()));
  ASSERT_TRUE(finished(render));
  render.start(frameJob(w.picture()));
  auto answers = finished(render);
  ASSERT_TRUE(answers);
  EXPECT_EQ((*answers)[0].what, RenderThread::Answer::What::Unchanged);
  EXPECT_EQ((*answers)[0].ask.serial, 7u);

  RenderThread::Job now = frameJob(w.picture());
  // Same unchanged desktop, but now the viewer must have an answer: a partial frame with no
  // rectangles and no descriptor, where it was told Unchanged before.
  now.frames[0].mayWait = false;
  render.start(std::move(now));
  answers = finished(render);
  ASSERT_TRUE(answers);
  EXPECT_EQ((*answers)[0].what, RenderThread::Answer::What::Frame);
  EXPECT_EQ((*answers)[0].frame.partial, 1u);
  EXPECT_TRUE((*answers)[0].frame.rects.empty());
  EXPECT_FALSE((*answers)[0].fd);

  // A viewer that went and one that is new get the whole screen.
  RenderThread::Job again = frameJob(w.picture());
  // Viewer 1 goes and asks again in one job, so its going must count before its frame is made;
  // viewer 2 has never had a frame.
  again.goneViewers.push_back(1);
  again.frames.push_back({2, 8, true, true});
  render.start(std::move(again));
  answers = finished(render);
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->size(), 2u);
  for (const auto& a : *answers) EXPECT_EQ(a.frame.partial, 0u) << "viewer " << a.client;
}

TEST(RenderThread, WhileLockedThePictureHoldsNothingOfTheDesktopAndNoFrameShowsIt) {
  World w;
  constexpr std::uint32_t kSecret = 0x12AB34;
  w.frame({40, 40, 600, 500}, "Secret", kSecret);
  RenderThread render(w.desktop.screen());
  render.start(frameJob(w.picture()));
  auto answers = finished(render);
  ASSERT_TRUE(answers);
  auto shown = pixelsOf((*answers)[0]);
  // Shows that the colour does reach the pixels while unlocked; otherwise the counts of zero below
  // would mean nothing.
  ASSERT_GT(std::count(shown.begin(), shown.end(), kSecret), 1000);

  LockPrompt prompt{3, ""};
  // Taken by the same taker that has just pictured the open desktop, so windows left over from
  // that picture would show up here.
  auto locked = w.picture(&prompt);
  EXPECT_EQ(locked->windowCount(), 0u);
  EXPECT_TRUE(locked->topLevel().empty());
  RenderThread::Job job = frameJob(locked);
  job.frames[0].mayWait = false;
  job.shots.push_back({1, 9, 0, true, locked});
  render.start(std::move(job));
  answers = finished(render);
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->size(), 2u);
  // The frame is whole: the lock screen covers more than three quarters.
  EXPECT_EQ((*answers)[0].frame.partial, 0u);
  shown = pixelsOf((*answers)[0]);
  // An empty result holds no secret pixels either and would pass the next check unseen.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(std::count(shown.begin(), shown.end(), kSecret), 0);
  const auto& shot = (*answers)[1];
  ASSERT_EQ(shot.what, RenderThread::Answer::What::Shot);
  ASSERT_EQ(shot.shot.rc, 0u);
  std::vector<std::uint8_t> png(shot.shot.size);
  ASSERT_EQ(::pread(shot.fd.get(), png.data(), png.size(), 0), static_cast<long>(png.size()));
  // The colour can't be looked for in the compressed bytes, so the shot is decoded first.
  auto canvas = velmar::draw::decodePng(png);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(std::count(canvas->pixels().begin(), canvas->pixels().end(), kSecret), 0);
}

TEST(SceneTaker, CopiesOnlyTheWindowsTouchedSinceTheLastPictureAndSharesTheDrawings) {
  World w;
  std::uint32_t a = w.frame({40, 40, 400, 300}, "A", 0xFF0000);
  std::uint32_t b = w.frame({200, 150, 400, 300}, "B", 0x00FF00);
  auto first = w.picture();
  auto second = w.picture();
  // Compares addresses, not contents: equal pointers mean one shared copy. Both pictures are still
  // alive, so an address cannot have been used again.
  EXPECT_EQ(first->find(a), second->find(a));
  EXPECT_EQ(&first->kept(w.desktop.windowFromId(a, FID_CLIENT)), &second->kept(w.desktop.windowFromId(a, FID_CLIENT)));
  w.desktop.setWindowPos({b, 0, 300, 100, 0, 0, SWP_MOVE});
  w.paint(a, 0x0000FF);
  auto third = w.picture();
  // Painting A changed its drawing only, so its window is still shared, while B, which moved, gets
  // a new copy.
  EXPECT_EQ(third->find(a), second->find(a));
  EXPECT_NE(third->find(b), second->find(b));
  EXPECT_EQ(second->find(b)->rect.x, 200);
  EXPECT_EQ(third->find(b)->rect.x, 300);
  // The drawing that changed is a new one; the picture before keeps the old.
  std::uint32_t ca = w.desktop.windowFromId(a, FID_CLIENT);
  ASSERT_EQ(second->kept(ca).size(), 1u);
  ASSERT_EQ(third->kept(ca).size(), 1u);
  EXPECT_EQ(second->kept(ca)[0].op->color, 0xFF0000u);
  EXPECT_EQ(third->kept(ca)[0].op->color, 0x0000FFu);
}
