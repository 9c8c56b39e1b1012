// UNPACK.EXE: decompresses one packed file from a distribution diskette into
// a target folder.
//
//   UNPACK.EXE SOURCE TARGET-FOLDER
//
// Both are Velmar paths; a path with blanks is given in double quotes, or
// bare, as the installer gives it: then the first blank with a file before
// it and a folder after it separates the two. The file takes the name its
// packed form records. It is written under a
// temporary name in the target folder and renamed only once it is complete
// and its checksum is right, so an interrupted or failed run never leaves a
// half-written file under the real name.
//
// Exit codes, as the installer reads them:
//   0  done
//   1  the source cannot be found or read, or cannot be decompressed
//      (damaged, cut short, or not a packed file of this version)
//   2  the file could not be written (no such folder, a full drive, a file
//      of that name in use or not replaceable)
//   3  stopped by the user (Ctrl+Break)
//   4  wrong arguments
//
// For tests of the programs that call UNPACK, two switches make it end with
// a chosen code before it does anything:
//   UNPACK_TEST_EXIT=N in the environment: every run ends with N;
//   the file run/UNPACK.TST of the prefix holding "N [TIMES]": the next
//   TIMES runs (every run when TIMES is not given) end with N; the file is
//   removed when the count is used up.
// and, so that a test can act while a file is being copied: while the file
// run/UNPACK.HLD exists, a run waits before it writes, with its process id
// in run/UNPACK.RUN.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "prefix/Prefix.h"
#include "unpack/Arguments.h"
#include "unpack/PackedFile.h"

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::unpack;

namespace {

constexpr int kDone = 0;
constexpr int kBadSource = 1;
constexpr int kNotWritten = 2;
constexpr int kStopped = 3;
constexpr int kBadArguments = 4;

// A program or library is a host executable: it is written so that it can
// be started, as any file can on the target.
mode_t modeFor(const std::string& name) {
  auto endsWith = [&](const char* ext) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ext) == 0;
  };
  return endsWith(".EXE") || endsWith(".DLL") ? 0755 : 0644;
}

// The temporary file, for the signal handlers to remove.
char gTempPath[4096];

void removeTempAndStop(int sig) {
  if (gTempPath[0]) ::unlink(gTempPath);
  if (sig == SIGTERM) {
    // Killed, not stopped by the user: end as killed, so the caller sees it.
    ::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
  }
  ::_exit(kStopped);
}

void catchStops() {
  struct sigaction sa {};
  sa.sa_handler = removeTempAndStop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) ::sigaction(sig, &sa, nullptr);
}

// A copy outlives no installer: started by a program (DosExecPgm says so in
// VELMAR_PARENT), it is ended when that program ends, by kill -9 too, as a
// kill from outside ends it (a temporary file goes with it). A parent gone
// before this is seen at once. Started from a shell or `velmar run`, it runs
// to its end on its own.
void endWithTheCaller() {
  const char* parentText = std::getenv("VELMAR_PARENT");
  if (!parentText) return;
  pid_t parent = static_cast<pid_t>(std::atol(parentText));
  if (parent <= 1) return;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() == parent) return;
  // Handed on to init: the program went before the tie was made. Another
  // parent: the variable came down from a grandparent, and the tie is not ours.
  if (::getppid() == 1) ::raise(SIGTERM);
  ::prctl(PR_SET_PDEATHSIG, 0);
}

int say(int code, const std::string& message) {
  std::fprintf(stderr, "UNPACK: %s\n", message.c_str());
  return code;
}

// The test switches; 0 when neither is set.
int testExitCode(const prefix::Prefix* machine) {
  if (const char* env = std::getenv("UNPACK_TEST_EXIT"); env && *env) return std::atoi(env);
  if (!machine) return 0;
  const fs::path file = machine->runDir() / "UNPACK.TST";
  std::ifstream in(file);
  int code = 0;
  if (!(in >> code)) return 0;
  int times = -1;
  if (in >> times) {
    in.close();
    std::error_code ec;
    if (times <= 1) {
      fs::remove(file, ec);
    } else {
      std::ofstream(file) << code << " " << times - 1 << "\n";
    }
    if (times < 1) return 0;
  }
  return code;
}

void holdWhileAsked(const prefix::Prefix* machine) {
  if (!machine) return;
  const fs::path hold = machine->runDir() / "UNPACK.HLD";
  const fs::path running = machine->runDir() / "UNPACK.RUN";
  std::error_code ec;
  if (!fs::exists(hold, ec)) return;
  std::ofstream(running) << ::getpid() << "\n";
  while (fs::exists(hold, ec)) ::usleep(10000);
  fs::remove(running, ec);
}

// The file in `folder` whose name matches `name` without regard to case, as
// Velmar names do; or the name itself when there is none yet.
fs::path targetFile(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (upper(entry.path().filename().string()) == upper(name)) return entry.path();
  return folder / name;
}

int run(int argc, char** argv) {
  endWithTheCaller();
  auto machine = prefix::Prefix::open();
  if (int code = testExitCode(machine ? &*machine : nullptr)) return say(code, "test switch: exit code " + std::to_string(code));

  // Paths may hold blanks without quotes (the installer's block has none):
  // the file system tells which blank separates them.
  const auto fits = [&](const UnpackArguments& a) {
    if (!machine) return false;
    auto source = machine->hostPath(a.source);
    auto target = machine->hostPath(a.target);
    std::error_code ec;
    return source && target && fs::is_regular_file(*source, ec) && fs::is_directory(*target, ec);
  };
  auto args = parseUnpackArguments(joinArguments(argc, argv), fits);
  if (!args) return say(kBadArguments, args.error().message + "\nusage: UNPACK.EXE SOURCE TARGET-FOLDER");
  if (!machine) return say(kNotWritten, machine.error().message);

  auto sourcePath = machine->hostPath(args->source);
  if (!sourcePath) return say(kBadSource, args->source + ": " + sourcePath.error().message);
  std::FILE* in = std::fopen(sourcePath->c_str(), "rb");
  if (!in) return say(kBadSource, args->source + ": " + std::strerror(errno));
  struct CloseIn {
    std::FILE* f;
    ~CloseIn() { std::fclose(f); }
  } closeIn{in};
  auto header = readHeader(in);
  if (!header) return say(kBadSource, args->source + ": " + header.error().message);
  holdWhileAsked(machine ? &*machine : nullptr);

  auto folder = machine->hostPath(args->target);
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) return say(kNotWritten, args->target + ": no such folder");
  const fs::path finalPath = targetFile(*folder, header->name);
  if (fs::is_directory(finalPath, ec)) return say(kNotWritten, finalPath.filename().string() + " is a folder");

  const fs::path tempPath = *folder / (".UNPACK." + std::to_string(::getpid()) + ".TMP");
  if (tempPath.string().size() >= sizeof gTempPath) return say(kNotWritten, "the target path is too long");
  std::strcpy(gTempPath, tempPath.c_str());
  catchStops();
  int fd = ::open(gTempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeFor(header->name));
  if (fd < 0) {
    gTempPath[0] = 0;
    return say(kNotWritten, args->target + ": " + std::strerror(errno));
  }
  std::FILE* out = ::fdopen(fd, "wb");
  auto discard = [&](int code, const std::string& message) {
    if (out) std::fclose(out);
    ::unlink(gTempPath);
    gTempPath[0] = 0;
    return say(code, message);
  };
  if (!out) {
    ::close(fd);
    return discard(kNotWritten, "out of memory");
  }

  UnpackError error = unpackBody(in, *header, out);
  if (error.fault == UnpackFault::Input) return discard(kBadSource, args->source + ": " + error.message);
  if (error.fault == UnpackFault::Output) return discard(kNotWritten, header->name + ": " + error.message);
  // The content is on its way to the disk before the file gets its name:
  // writeback started here gives the file its blocks ahead of the rename,
  // and a journal that writes a file's data before the transaction naming
  // those blocks (ext4's default) then never shows the final name on an
  // empty file after a power cut; at worst the temporary file is left. A
  // sync here as well (about half a millisecond a file, the largest part of
  // this program's own work) would only bring forward by a few seconds what
  // the journal's next commit does.
  if (std::fflush(out) != 0) return discard(kNotWritten, header->name + ": " + std::strerror(errno));
  if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno == EIO)
    return discard(kNotWritten, header->name + ": " + std::strerror(errno));
  std::FILE* done = out;
  out = nullptr;
  if (std::fclose(done) != 0) return discard(kNotWritten, header->name + ": " + std::strerror(errno));
  if (::rename(gTempPath, finalPath.c_str()) != 0) return discard(kNotWritten, header->name + ": " + std::strerror(errno));
  gTempPath[0] = 0;
  return kDone;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
