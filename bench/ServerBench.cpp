// The desktop server's own work on the hot key's path, without sockets: a
// key that moves nothing, a switch to a window at the bottom of the z-order
// and back, and the same as the hook's requests do it, with the paint
// bookkeeping that follows each, at 2, 256 and 1,000 framed windows. The work should not grow with the windows.
// Google Benchmark's repetitions give medians.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <string>
#include <vector>

#include "server/Paint.h"
#include "velmar/win.h"
#if __has_include("server/Snapshot.h")
#include "server/Snapshot.h"
#define VELMAR_HAVE_SNAPSHOT 1
#endif

using namespace velmar::server;

namespace {

struct Scene {
  Desktop desktop{Screen{1920, 1080, 1}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
  Paints paints;
#ifdef VELMAR_HAVE_SNAPSHOT
  SnapshotWriter snapshot;
#endif
  std::vector<std::uint32_t> frames;
  std::vector<std::uint32_t> switches;  // each frame's switch entry

  explicit Scene(int cWindows) {
    for (int i = 0; i < cWindows; ++i) {
      velmar::protocol::CreateWindow f;
      f.parent = HWND_DESKTOP;
      f.className = "#1";
      f.text = "Window " + std::to_string(i);
      f.style = WS_VISIBLE;
      f.x = 20 + 7 * (i % 100);
      f.y = 40 + 5 * (i % 100);
      f.cx = 640;
      f.cy = 480;
      f.frameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
      f.behind = HWND_TOP;
      std::uint32_t frame = desktop.create(f, 1, 1).hwnd;
      frames.push_back(frame);
      velmar::protocol::CreateWindow c = f;
      c.parent = frame;
      c.className = "Client";
      c.id = FID_CLIENT;
      c.frameFlags = 0;
      desktop.create(c, 1, 1);
      velmar::protocol::SwitchData d;
      d.hwnd = frame;
      d.title = f.text;
      std::uint32_t hswitch = 0;
      desktop.addSwitchEntry(d, hswitch);
      switches.push_back(hswitch);
    }
    desktop.activate(frames.back());
    settle();
  }
  // What the server does after each request.
  void settle() {
    auto toPaint = paints.update(desktop);
    benchmark::DoNotOptimize(toPaint.data());
#ifdef VELMAR_HAVE_SNAPSHOT
    snapshot.publish(desktop);
#endif
  }
};

// A key that changes nothing on the screen: the bookkeeping after it.
void BM_KeyThatMovesNothing(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) scene.settle();
}
BENCHMARK(BM_KeyThatMovesNothing)->Arg(2)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The hot key's switch: the bottom window raised and made active, then the
// one that was on top again, each with the bookkeeping after it.
void BM_SwitchToTheBottomWindowAndBack(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  std::uint32_t top = scene.frames.back();
  for (auto _ : state) {
    std::uint32_t bottom = scene.desktop.topLevel().back();
    if (const Window* w = scene.desktop.find(bottom); w && w->isDesktopWindow)
      bottom = scene.desktop.topLevel().above(bottom);
    scene.desktop.activate(bottom);
    scene.settle();
    scene.desktop.activate(top);
    scene.settle();
  }
}
BENCHMARK(BM_SwitchToTheBottomWindowAndBack)->Arg(2)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);

// What the server does for a hot key's switch as the hook asks for it: the
// window raised and shown, then its program switched to, each request with
// the bookkeeping after it - to the window at the bottom of the z-order
// (found first in the switch list: the first frame made), and back to the
// one on top (the last entry).
void BM_HotKeySwitchToTheBottomAndBack(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  auto hotKey = [&](std::size_t i) {
    velmar::protocol::SetWindowPos raise;
    raise.hwnd = scene.frames[i];
    raise.behind = HWND_TOP;
    raise.fl = SWP_SHOW;
    scene.desktop.setWindowPos(raise);
    scene.settle();
    scene.desktop.switchTo(scene.switches[i]);
    scene.settle();
  };
  for (auto _ : state) {
    hotKey(0);
    hotKey(scene.frames.size() - 1);
  }
}
BENCHMARK(BM_HotKeySwitchToTheBottomAndBack)->Arg(2)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithFigures(argc, argv, [](bench::FigureReporter& r) {
    const std::pair<const char*, const char*> work[] = {
        {"BM_KeyThatMovesNothing", "the bookkeeping after a key that moves nothing"},
        {"BM_SwitchToTheBottomWindowAndBack", "the bottom window raised and back"},
        {"BM_HotKeySwitchToTheBottomAndBack", "the hot key's requests to the bottom and back"}};
    for (auto [name, what] : work)
      for (const char* n : {"256", "1000"})
        r.add(std::string(what) + ", " + n + " windows", std::string(name) + "/" + n, "the same at 2 windows",
              std::string(name) + "/2", 1.25);
  });
}
