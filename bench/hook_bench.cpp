// HotKeyHook per call, on the paths that return without an action and on a
// bound key whose action finds nothing to do, beside an empty call of the
// same shape and the floor of the linear pass: a plain loop over 441 16-bit
// values. The two full-scan cases should stay within 1.5 times the floor,
// the early returns within a few nanoseconds of the empty call; the ratios
// are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "DesktopFixture.h"
#include "HOTSTORE.H"
#include "ZORVHOOK.H"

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

// Collects the times per call to print the ratios after the usual report:
// with repetitions, each benchmark's median (its aggregates come after its
// runs); with one run, that run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        ns_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double floor = ns_["BM_Floor441"], empty = ns_["BM_EmptyCall"];
    std::printf("\nfull scans against the floor of %.2f ns (target <= 1.5):\n", floor);
    for (const char* name : {"BM_UnboundAt440", "BM_NoEntry"}) {
      if (!ns_.count(name)) continue;  // not run (a filter)
      std::printf("  %-16s %.2f ns  ratio %.2f\n", name, ns_[name], ns_[name] / floor);
    }
    if (ns_.count("BM_BoundNoMain"))
      std::printf("  %-16s %.2f ns  ratio %.2f (a bound key, no action)\n", "BM_BoundNoMain", ns_["BM_BoundNoMain"],
                  ns_["BM_BoundNoMain"] / floor);
    std::printf("early returns against the empty call of %.2f ns (target: a few ns more):\n", empty);
    for (const char* name : {"BM_NotWmChar", "BM_KeyUp", "BM_LoneShift"}) {
      if (!ns_.count(name)) continue;
      std::printf("  %-16s %.2f ns  +%.2f ns\n", name, ns_[name], ns_[name] - empty);
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  // The store is the desktop's: a private desktop for this run.
  scenario::Desktop desktop;
  setenv("VELMAR_PREFIX", desktop.prefix().c_str(), 1);
  // The hook maps the store on its first call; keep that out of the timing.
  QMSG qmsgWarm = CharMsg(WM_CHAR, 0x1E, KC_ALT | KC_SHIFT, 0);
  HotKeyHook(0, &qmsgWarm, PM_REMOVE);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
