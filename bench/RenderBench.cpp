// Composing the screen: 50 framed windows on a 1920 x 1080 desktop, each
// with a kept drawing of a filled background, a picture and lines of text.
// Beside the full frame, in the same run: what an activation change (two
// title bars) costs the kept screen, what a window being dragged costs, the
// floor of a blank frame, and what the server's thread pays to hand a frame
// to the render thread. Google Benchmark's repetitions give medians.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "draw/Canvas.h"
#include "server/Paint.h"
#include "server/Render.h"
#include "velmar/win.h"
#include "server/Compositor.h"
#include "server/Scene.h"

using namespace velmar::server;
using velmar::protocol::DrawBatch;
using velmar::protocol::DrawOp;

namespace {

constexpr int kWindows = 50;
constexpr Screen kScreen{1920, 1080, 1};

struct World {
  Desktop desktop{kScreen, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
  Paints paints;
  std::vector<std::uint32_t> frames;

  World() {
    for (int i = 0; i < kWindows; ++i) {
      velmar::protocol::CreateWindow f;
      f.parent = HWND_DESKTOP;
      f.className = "#1";
      f.text = "Window " + std::to_string(i);
      f.style = WS_VISIBLE;
      f.x = 20 + 28 * (i % 25) + (i / 25) * 900;
      f.y = 60 + 16 * (i % 25);
      f.cx = 640;
      f.cy = 480;
      f.frameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_MENU;
      f.behind = HWND_TOP;
      std::uint32_t frame = desktop.create(f, 1, 1).hwnd;
      frames.push_back(frame);
      velmar::protocol::CreateWindow c = f;
      c.parent = frame;
      c.className = "Client";
      c.id = FID_CLIENT;
      c.frameFlags = 0;
      std::uint32_t client = desktop.create(c, 1, 1).hwnd;
      const Window* cw = desktop.find(client);
      DrawBatch b;
      b.hwnd = client;
      b.paint = 1;
      b.cx = cw->rect.cx;
      b.cy = cw->rect.cy;
      b.ops.push_back(op(velmar::protocol::kDrawFill, {0, 0, b.cx, b.cy}));
      DrawOp pic = op(velmar::protocol::kDrawBitmap, {10, 10, 200, 150});
      pic.image.cx = 163;
      pic.image.cy = 153;
      pic.image.bitCount = 4;
      pic.image.palette.assign(16, 0x808080);
      pic.image.palette[1] = 0xFF0000;
      pic.image.pixels.resize(163 * 153);
      for (std::size_t p = 0; p < pic.image.pixels.size(); ++p) pic.image.pixels[p] = static_cast<std::uint8_t>(p % 7);
      b.ops.push_back(pic);
      for (int line = 0; line < 8; ++line) {
        DrawOp t = op(velmar::protocol::kDrawText, {220, 20 + 18 * line, 240, 16});
        t.text = "Line " + std::to_string(line) + " of what the window shows";
        t.font = "10.Helv";
        b.ops.push_back(t);
      }
      paints.draw(b, {0, 0, b.cx, b.cy});
    }
    desktop.activate(frames.back());
    paints.update(desktop);
  }

  static DrawOp op(std::uint32_t kind, velmar::draw::Rect r) {
    DrawOp o;
    o.kind = kind;
    o.x = r.x;
    o.y = r.y;
    o.cx = r.cx;
    o.cy = r.cy;
    o.color = 0xFFFFFF;
    o.clipX = o.clipY = 0;
    o.clipCx = o.clipCy = 1 << 16;
    return o;
  }
};

void BM_FullFrameOf50Windows(benchmark::State& state) {
  World scene;
  velmar::draw::Canvas canvas(kScreen.cx, kScreen.cy);
  PointerImage pointer;
  auto picture = SceneTaker().take(scene.desktop, scene.paints, {nullptr, &pointer});
  Renderer renderer(*picture);
  for (auto _ : state) {
    renderer.renderScreen(canvas, &pointer);
    benchmark::DoNotOptimize(canvas.pixels().data());
  }
}
BENCHMARK(BM_FullFrameOf50Windows)->Unit(benchmark::kMillisecond);

void BM_BlankFrame(benchmark::State& state) {
  velmar::draw::Canvas canvas(kScreen.cx, kScreen.cy);
  for (auto _ : state) {
    canvas.clear(0x3A6EA5);
    benchmark::DoNotOptimize(canvas.pixels().data());
  }
}
BENCHMARK(BM_BlankFrame)->Unit(benchmark::kMillisecond);

// The top window and the one below it take turns at being active, without
// a change of the z-order: two title bars change on the screen.
void BM_ActivationChangeOnTheKeptScreen(benchmark::State& state) {
  World scene;
  Compositor compositor(kScreen);
  PointerImage pointer;
  SceneTaker taker;
  compositor.compose(*taker.take(scene.desktop, scene.paints, {nullptr, &pointer}));
  std::uint32_t top = scene.frames.back(), below = scene.frames[scene.frames.size() - 2];
  bool flip = false;
  for (auto _ : state) {
    scene.desktop.activate(flip ? top : below, false);
    flip = !flip;
    benchmark::DoNotOptimize(compositor.compose(*taker.take(scene.desktop, scene.paints, {nullptr, &pointer})).size());
  }
}
BENCHMARK(BM_ActivationChangeOnTheKeptScreen)->Unit(benchmark::kMillisecond);

// The top window moves by a few pixels each frame, as under a drag.
void BM_DragOnTheKeptScreen(benchmark::State& state) {
  World scene;
  Compositor compositor(kScreen);
  PointerImage pointer;
  SceneTaker taker;
  compositor.compose(*taker.take(scene.desktop, scene.paints, {nullptr, &pointer}));
  std::uint32_t top = scene.frames.back();
  int step = 0;
  for (auto _ : state) {
    const Window* w = scene.desktop.find(top);
    velmar::protocol::SetWindowPos move{top, 0, w->rect.x + (step++ % 2 ? 4 : -4), w->rect.y, 0, 0, SWP_MOVE};
    scene.desktop.setWindowPos(move);
    scene.paints.update(scene.desktop);
    benchmark::DoNotOptimize(compositor.compose(*taker.take(scene.desktop, scene.paints, {nullptr, &pointer})).size());
  }
}
BENCHMARK(BM_DragOnTheKeptScreen)->Unit(benchmark::kMillisecond);

// What the server's thread pays for a frame: the picture of the desktop it
// hands the render thread after a drag step (the moved window's record is
// copied, the others and every kept drawing are shared).
void BM_PictureHandedOverAfterADragStep(benchmark::State& state) {
  World scene;
  PointerImage pointer;
  SceneTaker taker;
  taker.take(scene.desktop, scene.paints, {nullptr, &pointer});
  std::uint32_t top = scene.frames.back();
  int step = 0;
  for (auto _ : state) {
    const Window* w = static_cast<const Desktop&>(scene.desktop).find(top);
    velmar::protocol::SetWindowPos move{top, 0, w->rect.x + (step++ % 2 ? 4 : -4), w->rect.y, 0, 0, SWP_MOVE};
    scene.desktop.setWindowPos(move);
    scene.paints.update(scene.desktop);
    benchmark::DoNotOptimize(taker.take(scene.desktop, scene.paints, {nullptr, &pointer}).get());
  }
}
BENCHMARK(BM_PictureHandedOverAfterADragStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithFigures(argc, argv, [](bench::FigureReporter& r) {
    const std::string full = "a full frame of 50 windows";
    r.add("an activation change on the kept screen", "BM_ActivationChangeOnTheKeptScreen", full,
          "BM_FullFrameOf50Windows", 1.0 / 50, "ms");
    r.add("a drag step on the kept screen", "BM_DragOnTheKeptScreen", full, "BM_FullFrameOf50Windows", 1.0 / 50, "ms");
    r.add("the picture handed over after a drag step", "BM_PictureHandedOverAfterADragStep", full,
          "BM_FullFrameOf50Windows", 0, "ms");
    r.add("a blank frame", "BM_BlankFrame", full, "BM_FullFrameOf50Windows", 0, "ms");
  });
}
