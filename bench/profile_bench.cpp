// A wpro followed by an rpro, beside writing the same 6.4 KB of bindings to
// a plain file with write, fsync and rename, in the same run and on the same
// drive, in the same round. The figure is the median of the rounds' ratios
// (goal: within 3 times).
//
//   profile_bench [ROUNDS]   (default 50)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "HOTSTORE.H"
#include "ZORVHOOK.H"
#include "BenchSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What an application without a profile service would do at least: the
// whole record set in one file, replaced atomically.
void WriteFsyncRename(const std::string& dir, const std::vector<char>& bytes) {
  std::string tmp = dir + "/bindings.tmp", final = dir + "/bindings.dat";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
    std::perror("baseline write");
    std::exit(1);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), final.c_str()) != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  scenario::Desktop desk;
  HotKeyStore* store = HotStore();
  StoreSetTitle(store->sessname[3], "MAIL");
  StoreSetUShort(&store->defs[145], ACT_SESSIONFIRST + 3);
  std::string drive = (desk.prefix() / "drives" / "c" / "VELMAR").string();
  // The seven records: 882 + 2688 + 66 + 66 + 2688 + 4 + 4 bytes.
  std::vector<char> bytes(882 + 2688 + 66 + 66 + 2688 + 4 + 4, 'x');

  wpro();  // the file exists from here on, as after a first configuration
  std::vector<double> profile, baseline;
  for (int i = 0; i < rounds; i++) {
    auto t0 = Clock::now();
    wpro();
    if (rpro() != 0) {
      std::fprintf(stderr, "rpro did not read back what wpro wrote\n");
      return 1;
    }
    auto t1 = Clock::now();
    WriteFsyncRename(drive, bytes);
    auto t2 = Clock::now();
    profile.push_back(Ms(t1 - t0));
    baseline.push_back(Ms(t2 - t1));
  }
  bench::Figure f = bench::figureOf("wpro + rpro", "a file written, synced and renamed", profile, baseline, 3);
  f.unit = "ms";
  bench::emit(f);
  return 0;
}
