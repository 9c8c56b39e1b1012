// Installing the distribution set with INSTALL.EXE, from the options
// dialog's OK to message 4032 ("Installation completed successfully."),
// beside the bare decompressor on the same packed files in the same run:
// the zstd command started once per file, as the installer starts
// UNPACK.EXE once per file, writing into a folder of the same drive.
//
// This process is a program of the desktop: it presses OK and answers the
// installer's questions (the existing folder, diskette 2) by posting the
// buttons' commands, at once, and sees each message box come by asking the
// desktop for the window of the message's number, so that neither answering
// nor looking costs a process of its own. The diskette change, made while
// message 4031 is up, is left out of the installer's time; the time each
// question is on the screen, from shown until gone, is printed apart, and
// the installer's time aside from it is held to the goal. Installations
// and decompressor runs take turns; both sides print their medians. For
// where the installer's time goes, UNPACK.EXE alone is timed on the same
// files too, started as the installer starts it: one process per file,
// each of which opens the machine and starts its file's writeback before
// it gives it its name.
//
//   install_bench [ROUNDS]   (default 7)
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "DesktopFixture.h"
#include "velmar.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr ULONG kOptionsDialog = 3060;
constexpr ULONG kExistsMessage = 4025, kInsertMessage = 4031, kDoneMessage = 4032;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "install_bench: %s\n", what.c_str());
  std::exit(1);
}

// Between two looks at the desktop: short beside what is waited for, long
// enough that the looking does not crowd the installer's own requests.
void pause() { std::this_thread::sleep_for(std::chrono::microseconds(100)); }

// The top-level window with this id once it is shown; fails after 30 s.
// A box that comes takes the activation, and the active window is read
// from the desktop's shared picture without asking, so the desktop is
// asked for the window of the id only when the active window changed (and
// now and then besides): the looking leaves the desktop to the installer.
HWND waitForShown(ULONG id) {
  auto until = bench::Clock::now() + std::chrono::seconds(30);
  HWND active = 0;
  for (int turn = 0;; ++turn) {
    HWND now = WinQueryActiveWindow(HWND_DESKTOP);
    if (now != active || turn % 20 == 0) {
      active = now;
      HWND hwnd = WinWindowFromID(HWND_DESKTOP, id);
      if (hwnd && WinIsWindowVisible(hwnd)) return hwnd;
    }
    if (bench::Clock::now() > until) fail("window " + std::to_string(id) + " did not come");
    pause();
  }
}

// WinIsWindow reads the shared picture too.
void waitForGone(HWND hwnd) {
  auto until = bench::Clock::now() + std::chrono::seconds(30);
  while (WinIsWindow(0, hwnd)) {
    if (bench::Clock::now() > until) fail("a window did not go");
    pause();
  }
}

void press(HWND hwnd, USHORT id) {
  if (!WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE)))
    fail("could not press " + std::to_string(id));
}

void velmar(const scenario::Desktop& d, const std::vector<std::string>& args) {
  auto r = d.velmar(args);
  if (r.exitCode != 0) fail("velmar " + args[0] + ": " + r.err);
}

struct Installation {
  double whole = 0;    // OK to 4032 shown, the diskette change left out
  double prompts = 0;  // of that, while a question was on the screen
};

// A question shown, answered at once: how long it was on the screen, from
// shown until gone.
double answer(HWND box, USHORT button) {
  auto shown = bench::Clock::now();
  press(box, button);
  waitForGone(box);
  return bench::micros(bench::Clock::now() - shown);
}

// One installation from OK to 4032; the installer ends after.
Installation installOnce(const scenario::Desktop& d, const fs::path& disks) {
  d.velmar({"diskette", "eject"});
  velmar(d, {"diskette", "insert", (disks / "DISK1").string()});
  velmar(d, {"run", "--cwd", "A:\\", "A:\\INSTALL.EXE"});
  HWND options = waitForShown(kOptionsDialog);
  HWND frame = WinQueryWindow(options, QW_OWNER);

  Installation out;
  auto t0 = bench::Clock::now();
  press(options, DID_OK);
  out.prompts += answer(waitForShown(kExistsMessage), MBID_YES);
  HWND insert = waitForShown(kInsertMessage);
  auto paused = bench::Clock::now();
  velmar(d, {"diskette", "eject"});
  velmar(d, {"diskette", "insert", (disks / "DISK2").string()});
  auto resumed = bench::Clock::now();
  out.prompts += answer(insert, MBID_OK);
  HWND done = waitForShown(kDoneMessage);
  auto t1 = bench::Clock::now();
  out.whole = bench::micros((t1 - t0) - (resumed - paused));

  press(done, MBID_OK);
  waitForGone(done);
  if (frame) WinPostMsg(frame, WM_CLOSE, nullptr, nullptr);
  waitForGone(options);
  if (frame) waitForGone(frame);
  return out;
}

// The zstd command on every packed file of the set, one run per file.
double zstdOnce(const std::vector<fs::path>& packed, const fs::path& out) {
  auto t0 = bench::Clock::now();
  for (const fs::path& f : packed) {
    std::string in = f.string(), to = (out / f.filename()).string();
    const char* argv[] = {"zstd", "-d", "-q", "-f", in.c_str(), "-o", to.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "zstd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      fail("the zstd command is missing (Debian package zstd)");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("zstd -d " + in + " failed");
  }
  return bench::micros(bench::Clock::now() - t0);
}

// UNPACK.EXE alone on the same files, started as the installer starts it.
double unpackOnce(const std::vector<fs::path>& packed) {
  auto t0 = bench::Clock::now();
  for (const fs::path& f : packed) {
    CHAR args[CCHMAXPATH * 2];
    std::snprintf(args, sizeof args, "UNPACK.EXE%cC:\\PACKED\\%s C:\\ZSTD.OUT%c", 0, f.filename().c_str(), 0);
    RESULTCODES res{};
    if (DosExecPgm(nullptr, 0, EXEC_ASYNCRESULT, args, nullptr, &res, "UNPACK.EXE") != NO_ERROR) fail("no UNPACK.EXE");
    PID ended = 0;
    PID child = res.codeTerminate;
    if (DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, child) != NO_ERROR || res.codeResult != 0)
      fail("UNPACK.EXE " + f.filename().string() + " failed");
  }
  return bench::micros(bench::Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const fs::path disks = scenario::Desktop::binDir().parent_path() / "diskettes";
  std::vector<fs::path> packed;
  for (const char* disk : {"DISK1", "DISK2"})
    for (const auto& e : fs::directory_iterator(disks / disk))
      if (e.path().filename().string().back() == '_') packed.push_back(e.path());
  if (packed.empty()) fail("no packed files in " + disks.string() + "; build first");

  scenario::Desktop desktop;
  velmar(desktop, {"prf", "system", "GX_ControlPanel", "LogoDisplayTime", "--int", "0"});
  const fs::path out = desktop.prefix() / "drives" / "c" / "ZSTD.OUT";
  fs::create_directories(out);
  // Both decompressors read copies on drive C:, where UNPACK.EXE finds them
  // without a diskette.
  const fs::path copyDir = desktop.prefix() / "drives" / "c" / "PACKED";
  fs::create_directories(copyDir);
  std::vector<fs::path> copies;
  for (const fs::path& f : packed) {
    copies.push_back(copyDir / f.filename());
    fs::copy_file(f, copies.back(), fs::copy_options::overwrite_existing);
  }
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);

  std::vector<double> whole, asideFromPrompts, zstd, unpack;
  for (int r = 0; r < rounds; r++) {
    zstd.push_back(zstdOnce(copies, out));
    unpack.push_back(unpackOnce(copies));
    Installation i = installOnce(desktop, disks);
    whole.push_back(i.whole);
    asideFromPrompts.push_back(i.whole - i.prompts);
  }
  std::printf("%zu packed files, %d rounds\n", packed.size(), rounds);
  const std::string zstdOnce = "the zstd command once per file";
  bench::emit(bench::figureOf("UNPACK.EXE alone, one run per file", zstdOnce, unpack, zstd, 0));
  bench::emit(bench::figureOf("INSTALL.EXE, OK to 4032, the diskette change out", zstdOnce, whole, zstd, 0));
  bench::emit(bench::figureOf("INSTALL.EXE, the questions' time on the screen aside", zstdOnce, asideFromPrompts, zstd,
                              1.5));
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
