// UNPACK.EXE as the installer runs it: a process of its own on a machine
// prefix, given the argument string, judged by its exit code and by what it
// leaves in the target folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "prefix/Fd.h"
#include "prefix/Prefix.h"
#include "prefix/Sharing.h"
#include "unpack/PackedFile.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace velmar::unpack {
namespace {

class UnpackProgram : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/unpack-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    prefix_ = templ;
    fs::create_directories(driveA());
    fs::create_directories(driveC() / "ZORVANK");
  }
  void TearDown() override { fs::remove_all(prefix_); }

  // Drive C: of the given size ("1M"), in the machine's settings.
  void sizeDriveC(const std::string& size) {
    ASSERT_TRUE(prefix::Prefix::open(prefix_).ok());
    std::string settings = readFile(prefix_ / "settings.ini");
    const std::string was = "[drive C]\npath = drives/c\nremovable = no\nsize = 2G\n";
    ASSERT_NE(settings.find(was), std::string::npos);
    settings.replace(settings.find(was), was.size(), "[drive C]\npath = drives/c\nremovable = no\nsize = " + size + "\n");
    std::ofstream(prefix_ / "settings.ini") << settings;
  }

  // UNPACK on a pipe as its source, given the header and part of the body,
  // so that it is certainly in the middle of the file once its temporary
  // file has content; the pipe's writing end is returned.
  int startMidFile(const std::string& packedAs, const std::string& target, pid_t* pid) {
    const std::string packedBytes = readFile(driveA() / packedAs);
    fs::remove(driveA() / packedAs);
    EXPECT_EQ(::mkfifo((driveA() / packedAs).c_str(), 0600), 0);
    *pid = start({"A:\\" + packedAs + " " + target});
    int fd = -1;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
      fd = ::open((driveA() / packedAs).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(fd, 0);
    ::fcntl(fd, F_SETFL, 0);
    EXPECT_EQ(::write(fd, packedBytes.data(), packedBytes.size() / 2), static_cast<ssize_t>(packedBytes.size() / 2));
    pending_ = packedBytes.substr(packedBytes.size() / 2);
    return fd;
  }
  // Waits (bounded) until a temporary file in the folder has content.
  static bool waitWriting(const fs::path& dir) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".UNPACK.", 0) == 0 && fs::file_size(e.path()) > 0) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  fs::path driveA() const { return prefix_ / "drives/a"; }
  fs::path driveC() const { return prefix_ / "drives/c"; }

  // Packs content as `name` into A:\<packedAs>.
  void packToA(const std::string& content, const std::string& name, const std::string& packedAs) {
    const fs::path plain = prefix_ / "plain";
    std::ofstream(plain, std::ios::binary) << content;
    std::FILE* in = std::fopen(plain.c_str(), "rb");
    std::FILE* out = std::fopen((driveA() / packedAs).c_str(), "wb");
    ASSERT_TRUE(pack(in, name, out).ok());
    std::fclose(in);
    std::fclose(out);
    fs::remove(plain);
  }

  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argvStore{"UNPACK.EXE"};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore{"VELMAR_PREFIX=" + prefix_.string()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("VELMAR_PREFIX=", 0) != 0 && std::string(*e).rfind("UNPACK_TEST_EXIT=", 0) != 0)
        envStore.push_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, UNPACK_EXE, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int exitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return exitCode(start(args, env));
  }

  // The names in a folder, temporary files included.
  static std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path prefix_;
  std::string pending_;  // what startMidFile has not written yet
};

std::string randomBytes(std::size_t n) {
  std::mt19937 gen(11);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST_F(UnpackProgram, UnpacksIntoTheTargetFolderByteForByte) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"EMPTY.DAT", ""},
      {"ONE.DAT", "z"},
      {"ZORVHOOK.DLL", randomBytes(1474560 + 1000)},  // more than a diskette holds
  };
  for (const auto& c : cases) {
    packToA(c.content, c.name, packedName(c.name));
    EXPECT_EQ(run({"A:\\" + packedName(c.name) + " C:\\ZORVANK"}), 0) << c.name;
    EXPECT_TRUE(readFile(driveC() / "ZORVANK" / c.name) == c.content) << c.name;
  }
  EXPECT_EQ(namesIn(driveC() / "ZORVANK"), (std::vector<std::string>{"EMPTY.DAT", "ONE.DAT", "ZORVHOOK.DLL"}));
}

// A program or library unpacked can be started; other files are plain data.
TEST_F(UnpackProgram, ProgramsAndLibrariesCanBeStarted) {
  const struct {
    const char* name;
    bool executable;
  } cases[] = {{"ZORVANK.EXE", true}, {"ZORVHOOK.DLL", true}, {"setup.exe", true}, {"README.ZRV", false},
               {"ZORVANK.HLP", false}};
  for (const auto& c : cases) {
    packToA("content", c.name, packedName(c.name));
    ASSERT_EQ(run({"A:\\" + packedName(c.name) + " C:\\ZORVANK"}), 0) << c.name;
    EXPECT_EQ(::access((driveC() / "ZORVANK" / c.name).c_str(), X_OK) == 0, c.executable) << c.name;
  }
}

TEST_F(UnpackProgram, PathsWithBlanksInQuotes) {
  fs::create_directories(driveA() / "MY FILES");
  fs::create_directories(driveC() / "PROGRAM FILES");
  packToA("readme", "READ ME.TXT", "MY FILES/READ ME.TX_");
  // As the installer's argument block gives it: one string.
  EXPECT_EQ(run({"\"A:\\MY FILES\\READ ME.TX_\" \"C:\\PROGRAM FILES\""}), 0);
  EXPECT_EQ(readFile(driveC() / "PROGRAM FILES/READ ME.TXT"), "readme");
  // The installer's own block has no quotes: the blank that separates is
  // the one with a packed file before it and a folder after it.
  fs::remove(driveC() / "PROGRAM FILES/READ ME.TXT");
  EXPECT_EQ(run({"A:\\MY FILES\\READ ME.TX_ C:\\PROGRAM FILES"}), 0);
  EXPECT_EQ(readFile(driveC() / "PROGRAM FILES/READ ME.TXT"), "readme");
  EXPECT_EQ(run({"A:\\MY FILES\\READ ME.TX_ C:\\ZORVANK"}), 0);
  EXPECT_EQ(readFile(driveC() / "ZORVANK/READ ME.TXT"), "readme");
  // No cut names a file and a folder: refused, nothing written.
  fs::remove(driveC() / "ZORVANK/READ ME.TXT");
  EXPECT_EQ(run({"A:\\MY FILES\\READ ME.TX_ C:\\NO SUCH"}), 4);
  EXPECT_TRUE(namesIn(driveC() / "ZORVANK").empty());
}

TEST_F(UnpackProgram, ReplacesAnEarlierCopyUnderItsOwnSpelling) {
  std::ofstream(driveC() / "ZORVANK/zorvank.exe") << "old version";
  packToA("new version", "ZORVANK.EXE", "ZORVANK.EX_");
  EXPECT_EQ(run({"a:\\zorvank.ex_ c:\\zorvank\\"}), 0);
  EXPECT_EQ(namesIn(driveC() / "ZORVANK"), std::vector<std::string>{"zorvank.exe"});
  EXPECT_EQ(readFile(driveC() / "ZORVANK/zorvank.exe"), "new version");
}

// Exit codes as the installer's messages read them, and never a file left
// behind that looks complete.
TEST_F(UnpackProgram, FailuresEndWithTheirCodeAndLeaveNoFile) {
  const std::string content = randomBytes(300000);
  packToA(content, "ZORVANK.EXE", "GOOD.EX_");
  const std::string good = readFile(driveA() / "GOOD.EX_");
  std::string damaged = good;
  damaged[good.size() / 2] ^= 0x10;
  std::ofstream(driveA() / "DAMAGED.EX_", std::ios::binary) << damaged;
  std::ofstream(driveA() / "CUT.EX_", std::ios::binary) << good.substr(0, good.size() - 100);
  std::ofstream(driveA() / "PLAIN.TXT") << "not packed";
  const struct {
    const char* what;
    std::string args;
    int code;
  } cases[] = {
      {"no such source", "A:\\GONE.EX_ C:\\ZORVANK", 1},
      {"damaged", "A:\\DAMAGED.EX_ C:\\ZORVANK", 1},
      {"cut short", "A:\\CUT.EX_ C:\\ZORVANK", 1},
      {"not packed", "A:\\PLAIN.TXT C:\\ZORVANK", 1},
      {"no such target folder", "A:\\GOOD.EX_ C:\\NOWHERE", 2},
      {"no drive", "A:\\GOOD.EX_ Q:\\ZORVANK", 2},
      {"no arguments", "", 4},
      {"one argument", "A:\\GOOD.EX_", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run({c.args}), c.code) << c.what;
    EXPECT_TRUE(namesIn(driveC() / "ZORVANK").empty()) << c.what;
  }
  // A folder where the file should go.
  fs::create_directories(driveC() / "ZORVANK/ZORVANK.EXE");
  EXPECT_EQ(run({"A:\\GOOD.EX_ C:\\ZORVANK"}), 2);
  EXPECT_EQ(namesIn(driveC() / "ZORVANK"), std::vector<std::string>{"ZORVANK.EXE"});
}

// Ctrl+Break while the file is being written: code 3, and the partial file
// is gone. The source is a pipe that gives the header and part of the body,
// so the program is certainly in the middle of the file.
TEST_F(UnpackProgram, StoppedByTheUserInTheMiddleOfAFile) {
  packToA(randomBytes(500000), "BIG.DAT", "BIG.DA_");
  const std::string packedBytes = readFile(driveA() / "BIG.DA_");
  fs::remove(driveA() / "BIG.DA_");
  ASSERT_EQ(::mkfifo((driveA() / "BIG.DA_").c_str(), 0600), 0);
  pid_t pid = start({"A:\\BIG.DA_ C:\\ZORVANK"});
  // Open the pipe once UNPACK has opened it for reading (bounded wait).
  int fd = -1;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
    fd = ::open((driveA() / "BIG.DA_").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(fd, 0);
  ::fcntl(fd, F_SETFL, 0);
  ASSERT_EQ(::write(fd, packedBytes.data(), 200000), 200000);
  // Wait (bounded) until the temporary file is there and has content.
  deadline = std::chrono::steady_clock::now() + 10s;
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : fs::directory_iterator(driveC() / "ZORVANK"))
      if (fs::file_size(e.path()) > 0) writing = true;
    if (!writing) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(writing);
  ::kill(pid, SIGINT);
  EXPECT_EQ(exitCode(pid), 3);
  ::close(fd);
  EXPECT_TRUE(namesIn(driveC() / "ZORVANK").empty());
}

// The drive's size counts as it does for the file calls: a file whose
// declared size does not fit in what the drive has left is not written,
// and no temporary file is left; one that fits is.
TEST_F(UnpackProgram, AFileThatDoesNotFitOnTheDriveIsNotWritten) {
  sizeDriveC("1M");
  std::ofstream(driveC() / "FILLER.DAT", std::ios::binary) << std::string(400000, 'f');
  const struct {
    const char* what;
    std::size_t size;
    int code;
  } cases[] = {
      {"twice the drive", 2 * 1048576, 2},
      {"more than is left", 700000, 2},
      {"what is left", 1048576 - 400 * 1024 - 4096, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(driveC() / "ZORVANK/BIG.DAT");
    packToA(std::string(c.size, 'z'), "BIG.DAT", "BIG.DA_");
    EXPECT_EQ(run({"A:\\BIG.DA_ C:\\ZORVANK"}), c.code);
    EXPECT_EQ(namesIn(driveC() / "ZORVANK"),
              c.code == 0 ? std::vector<std::string>{"BIG.DAT"} : std::vector<std::string>{});
  }
}

// A device name in a packed file would make a file no program can open or
// remove: refused as a file that cannot be unpacked, nothing written.
TEST_F(UnpackProgram, ANameThatIsADeviceIsRefused) {
  for (const char* name : {"CON", "nul", "Lpt1", "AUX.DAT", "COM1.TXT", "clock$"}) {
    SCOPED_TRACE(name);
    packToA("device", name, "DEVICE.DA_");
    EXPECT_EQ(run({"A:\\DEVICE.DA_ C:\\ZORVANK"}), 1);
    EXPECT_TRUE(namesIn(driveC() / "ZORVANK").empty());
  }
}

// A run killed in the middle of a file leaves its temporary file; the next
// run into that folder removes it, but never the one of a run still going.
TEST_F(UnpackProgram, ATemporaryFileOfAKilledRunIsRemovedByTheNext) {
  packToA(randomBytes(500000), "BIG.DAT", "BIG.DA_");
  packToA(randomBytes(500000), "OTHER.DAT", "OTHER.DA_");
  packToA("small", "SMALL.DAT", "SMALL.DA_");
  pid_t killed = -1;
  int pipe = startMidFile("BIG.DA_", "C:\\ZORVANK", &killed);
  ASSERT_TRUE(waitWriting(driveC() / "ZORVANK"));
  ::kill(killed, SIGKILL);
  EXPECT_EQ(exitCode(killed), 128 + SIGKILL);
  ::close(pipe);
  const std::string left = ".UNPACK." + std::to_string(killed) + ".TMP";
  ASSERT_EQ(namesIn(driveC() / "ZORVANK"), std::vector<std::string>{left});

  // One in the middle of its file while another run comes and goes.
  pid_t going = -1;
  pipe = startMidFile("OTHER.DA_", "C:\\ZORVANK", &going);
  ASSERT_TRUE(waitWriting(driveC() / "ZORVANK"));
  EXPECT_EQ(run({"A:\\SMALL.DA_ C:\\ZORVANK"}), 0);
  const std::string own = ".UNPACK." + std::to_string(going) + ".TMP";
  EXPECT_EQ(namesIn(driveC() / "ZORVANK"), (std::vector<std::string>{own, "SMALL.DAT"}));
  ASSERT_EQ(::write(pipe, pending_.data(), pending_.size()), static_cast<ssize_t>(pending_.size()));
  ::close(pipe);
  EXPECT_EQ(exitCode(going), 0);
  EXPECT_EQ(namesIn(driveC() / "ZORVANK"), (std::vector<std::string>{"OTHER.DAT", "SMALL.DAT"}));
}

// A file is replaced as DosCopy replaces one: not when it is read-only, nor
// while a program holds it open denying writes; one open without that is.
TEST_F(UnpackProgram, AFileInUseOrReadOnlyIsNotReplaced) {
  packToA("new version", "ZORVANK.EXE", "ZORVANK.EX_");
  const fs::path old = driveC() / "ZORVANK/ZORVANK.EXE";
  const struct {
    const char* what;
    bool readOnly;
    prefix::ShareRequest held;  // of another program's handle
    int code;
  } cases[] = {
      {"read-only", true, {}, 2},
      {"open denying writes", false, {.reads = true, .denyWrite = true}, 2},
      {"open denying all", false, {.reads = true, .denyRead = true, .denyWrite = true}, 2},
      {"open for reading", false, {.reads = true}, 0},
      {"not open", false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(old);
    std::ofstream(old) << "old version";
    if (c.readOnly) fs::permissions(old, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    prefix::Fd other(::open(old.c_str(), O_RDONLY | O_CLOEXEC));
    if (c.held.reads) ASSERT_TRUE(prefix::takeShare(other.get(), c.held));
    EXPECT_EQ(run({"A:\\ZORVANK.EX_ C:\\ZORVANK"}), c.code);
    EXPECT_EQ(readFile(old), c.code == 0 ? "new version" : "old version");
    EXPECT_EQ(namesIn(driveC() / "ZORVANK"), std::vector<std::string>{"ZORVANK.EXE"});
    if (c.readOnly) EXPECT_EQ(fs::status(old).permissions() & fs::perms::owner_write, fs::perms::none);
  }
}

TEST_F(UnpackProgram, TestSwitchesChooseTheExitCode) {
  packToA("x", "X.DAT", "X.DA_");
  for (int code : {1, 2, 3}) {
    EXPECT_EQ(run({"A:\\X.DA_ C:\\ZORVANK"}, {"UNPACK_TEST_EXIT=" + std::to_string(code)}), code);
    EXPECT_TRUE(namesIn(driveC() / "ZORVANK").empty());
  }
  // The prefix's switch file: the next two runs fail, the third works, as a
  // Retry after two failures would.
  fs::create_directories(prefix_ / "run");
  std::ofstream(prefix_ / "run/UNPACK.TST") << "2 2\n";
  EXPECT_EQ(run({"A:\\X.DA_ C:\\ZORVANK"}), 2);
  EXPECT_EQ(run({"A:\\X.DA_ C:\\ZORVANK"}), 2);
  EXPECT_FALSE(fs::exists(prefix_ / "run/UNPACK.TST"));
  EXPECT_EQ(run({"A:\\X.DA_ C:\\ZORVANK"}), 0);
  EXPECT_EQ(readFile(driveC() / "ZORVANK/X.DAT"), "x");
}

}  // namespace
}  // namespace velmar::unpack
