// The cost of composing one whole screen of 20 framed windows, each with a
// kept drawing of a filled background, a picture and lines of text, beside
// the floor under it: clearing a frame of the same size. The ratio of the
// two is what a live viewer pays per frame over a blank screen.
#include <benchmark/benchmark.h>

#include "draw/Canvas.h"
#include "server/Paint.h"
#include "server/Render.h"
#include "velmar/win.h"

using namespace velmar::server;
using velmar::protocol::DrawBatch;
using velmar::protocol::DrawOp;

namespace {

constexpr int kWindows = 20;

struct Scene {
  Desktop desktop{Screen{}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
  Paints paints;

  Scene() {
    for (int i = 0; i < kWindows; ++i) {
      velmar::protocol::CreateWindow f;
      f.parent = HWND_DESKTOP;
      f.className = "#1";
      f.text = "Window " + std::to_string(i);
      f.style = WS_VISIBLE;
      f.x = 20 + 30 * (i % 10);
      f.y = 40 + 20 * (i % 10) + (i / 10) * 60;
      f.cx = 480;
      f.cy = 360;
      f.frameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_MENU;
      f.behind = HWND_TOP;
      std::uint32_t frame = desktop.create(f, 1, 1).hwnd;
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

void BM_FullFrameOf20Windows(benchmark::State& state) {
  Scene scene;
  velmar::draw::Canvas canvas(1024, 768);
  PointerImage pointer;
  Renderer renderer(scene.desktop, scene.paints);
  for (auto _ : state) {
    renderer.renderScreen(canvas, &pointer);
    benchmark::DoNotOptimize(canvas.pixels().data());
  }
}
BENCHMARK(BM_FullFrameOf20Windows)->Unit(benchmark::kMillisecond);

void BM_BlankFrame(benchmark::State& state) {
  velmar::draw::Canvas canvas(1024, 768);
  for (auto _ : state) {
    canvas.clear(0x3A6EA5);
    benchmark::DoNotOptimize(canvas.pixels().data());
  }
}
BENCHMARK(BM_BlankFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
