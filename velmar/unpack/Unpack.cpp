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
// half-written file under the real name. A temporary file that a killed run
// left behind is removed by the next run into that folder.
//
// It counts against the target drive as the file calls do: a file that does
// not fit, by the size its header declares or by what it really
// decompresses to, is not written. A file it would replace that is
// read-only, or that another program holds open denying writes, stays as
// it is.
//
// Exit codes, as the installer reads them:
//   0  done
//   1  the source cannot be found or read, or cannot be decompressed
//      (damaged, cut short, or not a packed file of this version)
//   2  the file could not be written (no such folder, a full drive, a file
//      of that name in use, read-only or not replaceable)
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
#include <sys/file.h>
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

#include "prefix/Fd.h"
#include "prefix/Prefix.h"
#include "prefix/Resolver.h"
#include "prefix/Sharing.h"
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

// Whether a process is a run of this program; when that cannot be told, it
// is taken to be one.
bool isRunningUnpack(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name)) return true;
  return name == "UNPACK.EXE";
}

// Every run holds a lock on its temporary file from the moment it has made
// it; one that no run holds, and whose process is gone (or whose number now
// belongs to another program), was left by a run that was killed.
void removeLeftTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kStart = ".UNPACK.", kEnd = ".TMP";
    if (name.size() <= kStart.size() + kEnd.size() || name.rfind(kStart, 0) != 0 ||
        name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
      continue;
    const std::string number = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(number.c_str()));
    std::error_code e;
    if (pid == ::getpid() || entry.is_symlink(e) || !entry.is_regular_file(e)) continue;
    prefix::Fd fd(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (!isRunningUnpack(pid)) ::unlink(entry.path().c_str());
  }
}

// The bytes a drive has left, in its allocation units as the file calls
// count them; no limit for a drive without a size.
struct Room {
  std::uint64_t bytes = UINT64_MAX;
  std::uint64_t unit = 1;
};

Room roomOn(const prefix::Prefix& machine, char drive) {
  const std::uint64_t capacity = machine.driveCapacity(drive);
  auto root = machine.driveRoot(drive);
  if (capacity == 0 || !root) return {};
  const std::uint64_t unit = prefix::allocationUnit(machine.settings().drive(drive), capacity);
  const std::uint64_t used = prefix::bytesBelow(*root, unit);
  return {used < capacity ? capacity - used : 0, unit};
}

std::uint64_t roundUp(std::uint64_t bytes, std::uint64_t unit) {
  return bytes / unit * unit + (bytes % unit ? unit : 0);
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
  // A file named like a device could be neither opened nor removed.
  if (prefix::isDeviceName(header->name))
    return say(kBadSource, args->source + ": the packed file names a device (" + header->name + "), not a file");
  holdWhileAsked(machine ? &*machine : nullptr);

  auto folder = machine->hostPath(args->target);
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) return say(kNotWritten, args->target + ": no such folder");
  removeLeftTemporaries(*folder);
  const fs::path finalPath = targetFile(*folder, header->name);
  if (fs::is_directory(finalPath, ec)) return say(kNotWritten, finalPath.filename().string() + " is a folder");

  // The file to be replaced must be free for writing, as for DosCopy over
  // it: not read-only, and open in no program that denies writing. The
  // share taken here keeps such an opening out until it is replaced.
  prefix::Fd existing;
  struct stat st {};
  if (::lstat(finalPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if ((st.st_mode & S_IWUSR) == 0) return say(kNotWritten, finalPath.filename().string() + " is read-only");
    existing = prefix::Fd(::open(finalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (existing && !prefix::takeShare(existing.get(), {.writes = true}))
      return say(kNotWritten, finalPath.filename().string() + " is in use by another program");
  }

  // Room on the target drive, for the whole file: the one it replaces goes
  // only once this one is complete.
  const char drive = prefix::resolvePath(*machine, args->target, {}, machine->settings().bootDrive).path.drive;
  const Room room = roomOn(*machine, drive);
  if (roundUp(header->size, room.unit) > room.bytes)
    return say(kNotWritten, header->name + ": " + std::to_string(header->size) + " bytes do not fit on drive " +
                                std::string(1, drive) + ": (" + std::to_string(room.bytes) + " bytes free)");

  const fs::path tempPath = *folder / (".UNPACK." + std::to_string(::getpid()) + ".TMP");
  if (tempPath.string().size() >= sizeof gTempPath) return say(kNotWritten, "the target path is too long");
  std::strcpy(gTempPath, tempPath.c_str());
  catchStops();
  int fd = ::open(gTempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeFor(header->name));
  if (fd < 0) {
    gTempPath[0] = 0;
    return say(kNotWritten, args->target + ": " + std::strerror(errno));
  }
  // Held until the file has its name: a run that finds it sees it is not left over.
  ::flock(fd, LOCK_EX);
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

  UnpackError error = unpackBody(in, *header, out, room.bytes);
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
