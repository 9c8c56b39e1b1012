// HotKeyHook per call, on the paths that return without an action and on a
// bound key whose action finds nothing to do, beside an empty call of the
// same shape and the floor of the linear pass: a plain loop over 441 16-bit
// values. The two full-scan cases should stay within 1.5 times the floor,
// the early returns within a few nanoseconds of the empty call; the figures
// are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "DesktopFixture.h"
#include "HOTSTORE.H"
#include "ZORVHOOK.H"
#include "BenchSupport.h"

namespace {

__attribute__((noinline)) BOOL EXPENTRY EmptyHook(HAB, PQMSG pqmsg, ULONG) {
  benchmark::DoNotOptimize(pqmsg);
  return FALSE;
}

QMSG CharMsg(ULONG msg, UCHAR uchScan, USHORT fs, USHORT usVk) {
  QMSG qmsg{};
  qmsg.msg = msg;
  qmsg.mp1 = MPFROMLONG((ULONG)(fs | KC_SCANCODE) | (1UL << 16) | ((ULONG)uchScan << 24));
  qmsg.mp2 = MPFROM2SHORT(0, usVk);
  return qmsg;
}

void RunHook(benchmark::State& state, PFNINPUTHOOK pfn, QMSG qmsg) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(qmsg);
    BOOL f = pfn(0, &qmsg, PM_REMOVE);
    benchmark::DoNotOptimize(f);
  }
}

void BM_EmptyCall(benchmark::State& s) { RunHook(s, EmptyHook, CharMsg(WM_CHAR, 0x3F, KC_CTRL, VK_F5)); }
void BM_NotWmChar(benchmark::State& s) { RunHook(s, HotKeyHook, CharMsg(WM_MOUSEMOVE, 0, 0, 0)); }
void BM_KeyUp(benchmark::State& s) { RunHook(s, HotKeyHook, CharMsg(WM_CHAR, 0x3F, KC_CTRL | KC_KEYUP, VK_F5)); }
void BM_LoneShift(benchmark::State& s) { RunHook(s, HotKeyHook, CharMsg(WM_CHAR, 0x2A, KC_SHIFT, VK_SHIFT)); }
// "shift-ctrl-pause", the last entry, bound to nothing.
void BM_UnboundAt440(benchmark::State& s) { RunHook(s, HotKeyHook, CharMsg(WM_CHAR, 0x5F, KC_SHIFT | KC_CTRL, VK_PAUSE)); }
// Alt+Shift+A: no entry has its code.
void BM_NoEntry(benchmark::State& s) { RunHook(s, HotKeyHook, CharMsg(WM_CHAR, 0x1E, KC_ALT | KC_SHIFT, 0)); }
// "shift-ctrl-0", bound to the show request from the start; no main window
// is published here, so the hook posts nothing and swallows the key: the
// cost of a bound key's decision without the cost of its action.
void BM_BoundNoMain(benchmark::State& s) { RunHook(s, HotKeyHook, CharMsg(WM_CHAR, 0x0B, KC_SHIFT | KC_CTRL, 0)); }

// The floor: one pass over 441 16-bit values that finds nothing.
void BM_Floor441(benchmark::State& state) {
  USHORT ausCodes[HK_KEYCOUNT];
  for (int i = 0; i < HK_KEYCOUNT; i++) ausCodes[i] = hksInitial.keycodes[i];
  USHORT usWanted = 0x1E05;
  for (auto _ : state) {
    benchmark::DoNotOptimize(usWanted);
    benchmark::DoNotOptimize(ausCodes);
    LONG iFound = -1;
    for (LONG i = 0; i < HK_KEYCOUNT; i++) {
      if (ausCodes[i] == usWanted) {
        iFound = i;
        break;
      }
    }
    benchmark::DoNotOptimize(iFound);
  }
}

BENCHMARK(BM_EmptyCall);
BENCHMARK(BM_NotWmChar);
BENCHMARK(BM_KeyUp);
BENCHMARK(BM_LoneShift);
BENCHMARK(BM_UnboundAt440);
BENCHMARK(BM_NoEntry);
BENCHMARK(BM_BoundNoMain);
BENCHMARK(BM_Floor441);

}  // namespace

int main(int argc, char** argv) {
  // The store is the desktop's: a private desktop for this run.
  scenario::Desktop desktop;
  setenv("VELMAR_PREFIX", desktop.prefix().c_str(), 1);
  // The hook maps the store on its first call; keep that out of the timing.
  QMSG qmsgWarm = CharMsg(WM_CHAR, 0x1E, KC_ALT | KC_SHIFT, 0);
  HotKeyHook(0, &qmsgWarm, PM_REMOVE);
  return bench::runWithFigures(argc, argv, [](bench::FigureReporter& r) {
    const std::string floor = "a plain loop over the 441 codes";
    r.add("HotKeyHook, a full scan, the last entry unbound", "BM_UnboundAt440", floor, "BM_Floor441", 1.5, "ns");
    r.add("HotKeyHook, a full scan, no entry has the code", "BM_NoEntry", floor, "BM_Floor441", 1.5, "ns");
    r.add("HotKeyHook, a bound key whose action finds nothing to do", "BM_BoundNoMain", floor, "BM_Floor441", 0, "ns");
    const std::string empty = "an empty call of the same shape";
    r.add("HotKeyHook, a message that is no WM_CHAR", "BM_NotWmChar", empty, "BM_EmptyCall", 0, "ns");
    r.add("HotKeyHook, a key let go", "BM_KeyUp", empty, "BM_EmptyCall", 0, "ns");
    r.add("HotKeyHook, Shift alone", "BM_LoneShift", empty, "BM_EmptyCall", 0, "ns");
  });
}
