// The server's thread changes the desktop as fast as it can - windows
// moved, raised, drawn, made and destroyed, the pointer moved - and hands
// pictures of it to the render thread whenever that is free, as the server
// does for a viewer and screenshots. Built with -DVELMAR_TSAN=ON,
// ThreadSanitizer checks that the two threads share nothing but the
// pictures' unchanging records; in any build the last frame must be the
// screen composed whole from the last picture.
#include <chrono>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestWindows.h"
#include "server/RenderThread.h"
#include "velmar/win.h"

using namespace velmar::server;
using namespace std::chrono_literals;
using velmar::protocol::DrawBatch;
using velmar::protocol::DrawOp;

namespace {

struct World {
  Desktop desktop{Screen{}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
  Paints paints;
  PointerImage pointer;
  std::vector<std::uint32_t> frames;

  void frame(int i) {
    std::uint32_t f = rendertest::createFrame(desktop, {30 * (i % 20), 20 * (i % 20), 300, 200},
                                              "Window " + std::to_string(i));
    frames.push_back(f);
    draw(f, static_cast<std::uint32_t>(0x101010 * (i % 15 + 1)));
  }
  void draw(std::uint32_t f, std::uint32_t rgb) {
    const Window* c = static_cast<const Desktop&>(desktop).find(desktop.windowFromId(f, FID_CLIENT));
    if (!c) return;
    DrawBatch b;
    b.hwnd = c->hwnd;
    DrawOp op;
    op.kind = velmar::protocol::kDrawFill;
    op.x = static_cast<std::int32_t>(rgb % 50);
    op.cx = c->rect.cx / 2;
    op.cy = c->rect.cy / 2;
    op.color = rgb;
    op.clipCx = op.clipCy = 1 << 16;
    b.ops.push_back(op);
    DrawOp text = op;
    text.kind = velmar::protocol::kDrawText;
    text.text = "drawn " + std::to_string(rgb);
    text.font = "10.Helv";
    b.ops.push_back(text);
    paints.draw(b, {0, 0, c->rect.cx, c->rect.cy});
  }
  // One change of the kind the step names.
  void change(int step) {
    std::uint32_t f = frames[static_cast<std::size_t>(step) % frames.size()];
    switch (step % 6) {
      case 0: {
        const Window* w = static_cast<const Desktop&>(desktop).find(f);
        desktop.setWindowPos({f, 0, w->rect.x + (step % 12 < 6 ? 3 : -3), w->rect.y, 0, 0, SWP_MOVE});
        break;
      }
      case 1: desktop.activate(f); break;
      case 2: draw(f, static_cast<std::uint32_t>(step) * 2654435761u & 0xFFFFFF); break;
      case 3: desktop.setText(f, "Renamed " + std::to_string(step)); break;
      case 4:
        desktop.destroy(f);
        frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(step) % frames.size()));
        frame(step);
        break;
      case 5: pointer.x = 100 + step % 500, pointer.y = 100 + step % 300; break;
    }
    paints.update(desktop);
  }
};

}  // namespace

TEST(RenderRaces, TheDesktopChangesWhileTheRenderThreadComposesItsPictures) {
  World w;
  for (int i = 0; i < 12; ++i) w.frame(i);
  SceneTaker taker;
  RenderThread render(w.desktop.screen());
  std::shared_ptr<const Scene> last;
  std::optional<std::vector<RenderThread::Answer>> answers;
  int jobs = 0, step = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (jobs < 120 && std::chrono::steady_clock::now() < deadline) {
    w.change(step++);
    if (render.busy()) {
      answers = render.finished();
      continue;
    }
    last = taker.take(w.desktop, w.paints, {nullptr, &w.pointer, static_cast<std::uint64_t>(step)});
    RenderThread::Job job;
    job.scene = last;
    job.frames.push_back({1, static_cast<std::uint32_t>(jobs), true, false});
    if (jobs % 10 == 0) job.shots.push_back({2, 0, 0, true, last});
    if (jobs % 10 == 5) job.shots.push_back({2, 0, w.frames.front(), false,
                                             taker.take(w.desktop, w.paints, {nullptr, nullptr, 0, false, w.frames.front()})});
    render.start(std::move(job));
    ++jobs;
  }
  // The last job, waited for: its frame is the last picture composed whole.
  while (render.busy() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{render.readyFd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    answers = render.finished();
  }
  ASSERT_FALSE(render.busy());
  EXPECT_EQ(jobs, 120);
  ASSERT_TRUE(answers && !answers->empty());
  // Asked for each time, the frames after the first came as changed parts;
  // one more, of the whole screen, for the new viewer 3.
  RenderThread::Job whole;
  whole.scene = last;
  whole.frames.push_back({3, 1, true, false});
  render.start(std::move(whole));
  while (render.busy() && std::chrono::steady_clock::now() < deadline + 10s) {
    pollfd p{render.readyFd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    answers = render.finished();
  }
  ASSERT_TRUE(answers && answers->size() == 1);
  const auto& rep = (*answers)[0].frame;
  ASSERT_EQ(rep.partial, 0u);
  std::vector<std::uint32_t> shown(static_cast<std::size_t>(rep.cx) * rep.cy);
  ASSERT_EQ(::pread((*answers)[0].fd.get(), shown.data(), rep.size, 0), static_cast<long>(rep.size));
  velmar::draw::Canvas expected(rep.cx, rep.cy);
  Renderer(*last).renderScreen(expected, &last->pointer());
  EXPECT_EQ(shown, expected.pixels());
}
