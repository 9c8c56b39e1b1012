// kill -9 during wpro: starts a writer that calls wpro in a loop, kills it at
// a random moment, and looks whether the seven records of the profile come
// from one generation. Prints how many of the profiles were mixed.
//
//   wpro_kill [KILLS]   (default 100; the goal is 0 mixed)
#include <cstdio>
#include <cstdlib>

#include "DesktopFixture.h"
#include "WproKills.h"
#include "BenchSupport.h"

int main(int argc, char** argv) {
  int kills = argc > 1 ? std::atoi(argv[1]) : 100;
  scenario::Desktop desk;
  auto out = wprokills::Run((scenario::Desktop::binDir() / "wpro_writer").string(), kills);
  std::printf("wpro killed %d times: %d profiles written, %d with records of two generations\n", out.kills,
              out.written, out.mixed);
  // A count, not a time: the share of the profiles that were mixed, against none.
  bench::Figure f;
  f.figure = "profiles of two generations after a kill during wpro";
  f.baseline = "the profiles written";
  f.unit = "profiles";
  f.work = out.mixed;
  f.base = out.written;
  f.ratio.median = f.ratio.low = f.ratio.high = out.written > 0 ? static_cast<double>(out.mixed) / out.written : 0;
  f.rounds = out.kills;
  f.hasGoal = true;
  bench::emit(f);
  return out.mixed == 0 ? 0 : 1;
}
