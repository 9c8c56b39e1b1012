// The base services as programs meet them: files over the machine's drives
// (never outside them, links included), diskettes that come and go, the
// printer, and child programs with their ends and exit lists. DOSPROBE.EXE
// makes the calls in processes of its own; the test process, a program of
// the same desktop, makes some itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "DesktopFixture.h"
#include "velmar.h"

namespace fs = std::filesystem;
using scenario::Desktop;
using namespace std::chrono_literals;

namespace {

// A file that is missing or can't be opened gives an empty string, not an error. The polling tests
// rely on this: they call it on a child's output file before the child has made it, and simply
// find nothing yet.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the missing parent folders first, so a test can plant C:\VELMAR\NOTE.TXT or a whole
// diskette folder in one call. An existing file is emptied before the text goes in. The stream
// closes on return, so the bytes are in the file before another process is started to read it.
void spit(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The newline at the end of the last line adds no empty entry, but trailing spaces stay. That is
// why a failed read is expected as "read 5 " with its blank: the probe writes the blank before a
// text that turned out empty.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Tests work on two views of the same files: the host path under the prefix (drives/c) for
// planting and checking, and the Velmar name (C:\...) for the calls under test. GoogleTest builds
// a new fixture object for each test, so the desktop and the run counter start afresh.
class DosTest : public ::testing::Test {
 protected:
  fs::path c() const { return desktop_.prefix() / "drives/c"; }
  fs::path a() const { return desktop_.prefix() / "drives/a"; }

  // exitCode is the probe's last return code as velmar run passes it on, lines holds the report
  // lines, and err is kept for failure messages when the program could not be started.
  struct Run {
    int exitCode;
    std::vector<std::string> lines;
    std::string err;
  };

  // Runs DOSPROBE.EXE to its end with the given operations; the lines it wrote.
  Run probe(const std::vector<std::string>& ops, const std::string& cwd = {}, const std::string& program = "DOSPROBE.EXE") {
    // The probe opens its output file for appending, so each run needs a name of its own; with a
    // shared one, the second run of a test would also return the lines of the first. The file lies
    // beside the drives, not on them, and so takes no space from drive C.
    const fs::path out = desktop_.prefix() / ("probe-" + std::to_string(++runs_) + ".out");
    std::vector<std::string> args{"run", "--exit-code"};
    // The folder option must stand before the program name, since what follows the name is handed
    // to the program as its own arguments.
    if (!cwd.empty()) args.insert(args.end(), {"--cwd", cwd});
    args.insert(args.end(), {program, "--out", out.string()});
    args.insert(args.end(), ops.begin(), ops.end());
    auto r = desktop_.velmar(args);
    // If the program never started there is no output file, so lines is empty and the comparison
    // in the test fails. Tests that index into lines therefore check its size first.
    return Run{r.exitCode, linesOf(slurp(out)), r.err};
  }

  // Replaces the first occurrence of an exact piece of settings.ini, spaces included. A piece that
  // isn't found is recorded as a failure, so a changed default file can't turn a test into one
  // that runs with the old setting. The assertion leaves this helper, not the calling test.
  void setSetting(const std::string& from, const std::string& to) {
    const fs::path settings = desktop_.prefix() / "settings.ini";
    std::string text = slurp(settings);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    spit(settings, text);
  }

  Desktop desktop_;
  int runs_ = 0;
};

// ---- files -------------------------------------------------------------------------------

TEST_F(DosTest, FilesAreMadeCopiedProtectedAndRemovedOnTheDrive) {
  // One probe process does the whole list in order, and the steps build on each other. B.TXT must
  // exist for the plain copy to be refused, and must be read-only for the write and delete to
  // fail. It must be made writable again before it can go, and C.TXT has to be deleted before the
  // folder can be.
  Run r = probe({"write", "C:\\DATA\\A.TXT", "early",          // no folder yet
                 "mkdir", "C:\\DATA",        "mkdir", "c:\\data",  // the second one exists
                 "write", "C:\\DATA\\A.TXT", "hello",  "read", "c:\\data\\a.txt",
                 "copy", "C:\\DATA\\A.TXT", "C:\\DATA\\B.TXT",  "copy", "C:\\DATA\\A.TXT", "C:\\DATA\\B.TXT",
                 "copyover", "C:\\DATA\\A.TXT", "C:\\DATA\\B.TXT", "info", "C:\\DATA\\B.TXT",
                 "readonly", "C:\\DATA\\B.TXT", "1",  "info", "C:\\DATA\\B.TXT",
                 "write", "C:\\DATA\\B.TXT", "over", "delete", "C:\\DATA\\B.TXT",
                 "readonly", "C:\\DATA\\B.TXT", "0",  "delete", "C:\\DATA\\B.TXT", "delete", "C:\\DATA\\B.TXT",
                 "move", "C:\\DATA\\A.TXT", "C:\\DATA\\C.TXT", "read", "C:\\DATA\\A.TXT",
                 "rmdir", "C:\\DATA", "delete", "C:\\DATA\\C.TXT", "rmdir", "C:\\DATA"});
  // One entry per operation. The codes are 3 path not found, 5 access denied, 2 file not found and
  // 110 open failed, the last because the probe's read asks to fail rather than create. "info 0 5
  // 0" is the five bytes of "hello" with no attribute; after readonly the attribute is 1.
  const std::vector<std::string> expected{
      "write 3",    "mkdir 0",     "mkdir 5",      "write 0",      "read 0 hello", "copy 0",   "copy 5",
      "copyover 0", "info 0 5 0",  "readonly 0",   "info 0 5 1",   "write 5",      "delete 5", "readonly 0",
      "delete 0",   "delete 2",    "move 0",       "read 110 ",    "rmdir 5",      "delete 0", "rmdir 0"};
  EXPECT_EQ(r.lines, expected);
  EXPECT_FALSE(fs::exists(c() / "DATA"));
}

TEST_F(DosTest, CurrentDriveAndFolderTakeRelativeNamesAndPassToChildren) {
  spit(c() / "VELMAR/NOTE.TXT", "note");
  // The failed cd and disk are there to show that a refused change leaves the current place alone:
  // the child started after them still reads NOTE.TXT by its bare name. The child's arguments are
  // one string because the probe's exec takes exactly a name and one argument text.
  Run r = probe({"where", "cd", "velmar", "where", "read", "note.txt", "cd", "\\NOWHERE", "disk", "27",
                 "exec", "DOSPROBE.EXE", "--out " + (desktop_.prefix() / "child.out").string() + " where read NOTE.TXT"});
  // The folder is reported without a leading backslash, so the root is empty after "where 0 3 ",
  // and it has the drive's spelling: "velmar" was asked for, VELMAR comes back. Code 15 is an
  // invalid drive. The last line is the child's normal end with result 0.
  const std::vector<std::string> expected{"where 0 3 ", "cd 0", "where 0 3 VELMAR", "read 0 note", "cd 3", "disk 15",
                                          "exec 0 0 0"};
  EXPECT_EQ(r.lines, expected);
  EXPECT_EQ(linesOf(slurp(desktop_.prefix() / "child.out")),
            (std::vector<std::string>{"where 0 3 VELMAR", "read 0 note"}));
}

TEST_F(DosTest, TheMachineIsDescribedAsProgramsAskForIt) {
  ULONG disk = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
  EXPECT_EQ(disk, 3u);
  // Bit 0 stands for A: and bit 2 for C:, which makes 1 + 4 = 5. A: is counted although no
  // diskette has been inserted.
  EXPECT_EQ(map, 0b101u);  // A: and C:
  ULONG boot = 0;
  // First and last index are the same, so exactly one ULONG is filled. Drives are numbered from A
  // = 1, so 3 is C:.
  ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot), NO_ERROR);
  EXPECT_EQ(boot, 3u);

  // The full name is in the drive's own spelling, whatever the caller's.
  char full[CCHMAXPATH] = {};
  ASSERT_EQ(DosQueryPathInfo("c:\\velmar\\apps\\dll\\new.dll", FIL_QUERYFULLNAME, full, sizeof full), NO_ERROR);
  EXPECT_STREQ(full, "C:\\VELMAR\\APPS\\DLL\\new.dll");
  // The name has 9 characters and needs 10 bytes with its zero, so a buffer of 5 is refused
  // instead of being filled with a shortened name.
  EXPECT_EQ(DosQueryPathInfo("C:\\VELMAR", FIL_QUERYFULLNAME, full, 5), ERROR_BUFFER_OVERFLOW);

  // This moves the test process itself into the folder. The short-buffer query, the "." query and
  // the refused DosDeleteDir further down all depend on it.
  ASSERT_EQ(DosSetCurrentDir("\\velmar\\help"), NO_ERROR);
  BYTE folder[4] = {};
  ULONG cb = sizeof folder;
  EXPECT_EQ(DosQueryCurrentDir(0, folder, &cb), ERROR_BUFFER_OVERFLOW);
  // The length is in and out: it went in as the 4 bytes of the buffer and comes back as the size
  // that would have been enough.
  EXPECT_EQ(cb, 12u);  // "VELMAR\HELP" and its zero
  FILESTATUS3 st{};
  ASSERT_EQ(DosQueryPathInfo(".", FIL_STANDARD, &st, sizeof st), NO_ERROR);
  EXPECT_EQ(st.attrFile & FILE_DIRECTORY, static_cast<ULONG>(FILE_DIRECTORY));
  EXPECT_EQ(DosDeleteDir("C:\\VELMAR\\HELP"), ERROR_CURRENT_DIRECTORY);

  PVOID mem = nullptr;
  ASSERT_EQ(DosAllocMem(&mem, 65536, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  // Writing the whole block, and reading its last byte back, proves that all 65536 bytes are
  // committed and writable and not just the first page; a gap would end the test process with a
  // memory fault.
  std::memset(mem, 0x5A, 65536);
  EXPECT_EQ(static_cast<unsigned char*>(mem)[65535], 0x5A);
  EXPECT_EQ(DosFreeMem(mem), NO_ERROR);
  // The pointer still holds the old address. Freeing it a second time has to come back as an error
  // code, not as a crash or a success.
  EXPECT_EQ(DosFreeMem(mem), ERROR_INVALID_PARAMETER);
  // Committing without an access flag is refused: some kind of access has to be asked for along
  // with PAG_COMMIT.
  EXPECT_EQ(DosAllocMem(&mem, 4096, PAG_COMMIT), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosError(FERR_DISABLEHARDERR), NO_ERROR);
  EXPECT_EQ(DosError(FERR_ENABLEHARDERR), NO_ERROR);
}

// How the installer makes its target folder: drive, root, then one folder
// at a time, made where it is missing, relative to the current folder.
APIRET makePath(char drive, const std::vector<std::string>& folders) {
  // Needs a capital letter: 'C' - 'A' + 1 = 3. The drive has to be set before the root, because
  // "\\" and the folder names that follow carry no drive and apply to the current one.
  if (APIRET rc = DosSetDefaultDisk(static_cast<ULONG>(drive - 'A' + 1))) return rc;
  if (APIRET rc = DosSetCurrentDir("\\")) return rc;
  for (const std::string& folder : folders) {
    // Entering the folder is also the test for whether it exists. The reason for a failure here is
    // dropped, and DosCreateDir then gives the code the caller sees. After a success the process
    // stays in the new folder, which is what makes the next name relative to it.
    if (DosSetCurrentDir(folder.c_str()) == NO_ERROR) continue;
    if (APIRET rc = DosCreateDir(folder.c_str(), nullptr)) return rc;
    if (APIRET rc = DosSetCurrentDir(folder.c_str())) return rc;
  }
  return NO_ERROR;
}

TEST_F(DosTest, TheDateAndTimeAreTheMachinesLocalClock) {
  // Read between two looks at the host's clock, so that the second it gives
  // is one of theirs (or the one before: the clock read is the last tick's),
  // whichever side of a second boundary it falls on.
  std::time_t before = std::time(nullptr);
  DATETIME dt{};
  ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
  std::time_t after = std::time(nullptr);
  bool seen = false;
  for (std::time_t t = before - 1; t <= after; t++) {
    // Each candidate second is converted in full, so a minute, day or clock change that falls
    // between the two looks is handled without special cases. One candidate must match in every
    // field at once.
    std::tm local{};
    localtime_r(&t, &local);
    // The structure counts the time zone in minutes west of UTC, while tm_gmtoff is in seconds
    // east, hence the sign and the division: one hour east is 3600, which becomes -60. Both sides
    // count weekdays from Sunday = 0.
    seen = seen || (dt.year == local.tm_year + 1900 && dt.month == local.tm_mon + 1 && dt.day == local.tm_mday &&
                    dt.hours == local.tm_hour && dt.minutes == local.tm_min && dt.seconds == local.tm_sec &&
                    dt.weekday == local.tm_wday && dt.timezone == -local.tm_gmtoff / 60);
  }
  // The unary plus turns the byte-sized fields into ints; without it the stream would print them
  // as characters.
  EXPECT_TRUE(seen) << dt.year << "-" << +dt.month << "-" << +dt.day << " " << +dt.hours << ":" << +dt.minutes << ":"
                    << +dt.seconds;
  EXPECT_LT(dt.hundredths, 100);
  EXPECT_EQ(DosGetDateTime(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(DosTest, ATargetFolderIsMadeOneFolderAtATimeFromTheCurrentOne) {
  // VELMAR is there already and is found under the lower-case name; the two folders below it are
  // made and keep the spelling given here.
  ASSERT_EQ(makePath('C', {"velmar", "ZORVANK", "Docs"}), NO_ERROR);
  EXPECT_TRUE(fs::is_directory(c() / "VELMAR/ZORVANK/Docs"));
  BYTE folder[CCHMAXPATH] = {};
  ULONG cb = sizeof folder;
  ASSERT_EQ(DosQueryCurrentDir(0, folder, &cb), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char*>(folder), "VELMAR\\ZORVANK\\Docs");
  // A second time everything is there already.
  EXPECT_EQ(makePath('C', {"VELMAR", "zorvank", "DOCS"}), NO_ERROR);
  // Exactly one entry shows that "DOCS" was matched to the existing "Docs". On a host file system
  // that tells case apart, a second folder beside it would otherwise go unnoticed.
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "VELMAR/ZORVANK"), fs::directory_iterator()), 1);
  // No diskette: the drive is not ready. A file in the way: the path is not there.
  EXPECT_EQ(makePath('A', {"X"}), ERROR_NOT_READY);
  spit(c() / "FILE", "x");
  // FILE can't be entered, so makePath tries to create it, and the name is taken by a file. The
  // code is that of DosCreateDir; SUB is not reached.
  EXPECT_EQ(makePath('C', {"FILE", "SUB"}), ERROR_ACCESS_DENIED);
}

TEST_F(DosTest, AFileOpenedDenyingOthersIsRefusedToThemUntilClosed) {
  spit(c() / "SHARED.TXT", "shared");
  HFILE hf = 0;
  ULONG action = 0;
  // The handle belongs to the test process while the refused calls come from the probe, so this
  // checks sharing between processes and not just within one.
  ASSERT_EQ(DosOpen("C:\\SHARED.TXT", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr),
            NO_ERROR);
  // Reading beside a deny-write reader is fine; writing, replacing or deleting is not.
  Run r = probe({"read", "C:\\SHARED.TXT", "write", "C:\\SHARED.TXT", "x", "delete", "C:\\SHARED.TXT", "hold",
                 "C:\\SHARED.TXT"});
  // Code 32 is a sharing violation. "hold" is refused because it asks for write access and wants
  // to deny reading as well, both of which clash with the open handle.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"read 0 shared", "write 32", "delete 32", "hold 32"}));
  ASSERT_EQ(DosClose(hf), NO_ERROR);
  r = probe({"write", "C:\\SHARED.TXT", "x", "read", "C:\\SHARED.TXT"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"write 0", "read 0 x"}));
}

TEST_F(DosTest, FreeSpaceIsTheDriveSizeFromTheSettingsLessWhatItHolds) {
  // A small drive makes the total a known number, 1048576, that the pattern below can demand
  // literally. The setting is changed before the first probe so that both measurements use the
  // same size.
  setSetting("size = 2G", "size = 1M");
  Run before = probe({"free", "3"});
  spit(c() / "BIG.DAT", std::string(100000, 'x'));  // 25 units of 4 KiB
  Run after = probe({"free", "3", "free", "0", "free", "9"});
  ASSERT_EQ(before.lines.size(), 1u);
  ASSERT_EQ(after.lines.size(), 3u);
  std::smatch m;
  const std::regex line("free 0 ([0-9]+) 1048576");
  ASSERT_TRUE(std::regex_match(before.lines[0], m, line)) << before.lines[0];
  const long freeBefore = std::stol(m[1]);
  EXPECT_LE(freeBefore, 1048576);
  // Space is counted in whole units: 100000 bytes take 25 units, so the free space falls by 102400
  // and not by 100000.
  EXPECT_EQ(after.lines[0], "free 0 " + std::to_string(freeBefore - 25 * 4096) + " 1048576");
  EXPECT_EQ(after.lines[1], after.lines[0]);  // drive 0 is the current one
  // There is no drive 9, and the sizes are 0 because the probe clears its structure before the
  // call and the failed call leaves nothing in it.
  EXPECT_EQ(after.lines[2], "free 15 0 0");
}

TEST_F(DosTest, AFullDriveRefusesTheWriteOrCopyWholeAndLeavesNoShortFile) {
  setSetting("size = 2G", "size = 64K");
  const std::string big(40000, 'b');
  spit(desktop_.prefix() / "big.txt", big);
  // The first file takes 40000 of 65536 bytes, so a second of that size can't fit. Rewriting
  // ONE.TXT with five bytes gives the space back, and the same copy then works, which shows that
  // the failed one left neither a file in the way nor space in use. Code 112 is a full disk.
  Run r = probe({"write", "C:\\ONE.TXT", big, "copy", "C:\\ONE.TXT", "C:\\TWO.TXT", "write", "C:\\ONE.TXT", "small",
                 "copy", "C:\\ONE.TXT", "C:\\TWO.TXT"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"write 0", "copy 112", "write 0", "copy 0"}));
  EXPECT_EQ(slurp(c() / "TWO.TXT"), "small");
  // What a failed copy began is gone: the drive holds the two files only.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(c())) names.push_back(e.path().filename().string());
  // The order in which a directory is listed is not defined, so the names are sorted before they
  // are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ONE.TXT", "TWO.TXT", "VELMAR"}));
}

// ---- no path leaves its drive -------------------------------------------------------------

// Each operation through a planted link to a host folder, a link to that
// link, and a link that stays inside the drive (which keeps working). The
// host folder must come out of every refused operation untouched.
TEST_F(DosTest, LinksOutOfTheDriveAreRefusedForEveryOperationAndLinksInsideWork) {
  // The folder lies inside the prefix but outside drives/c, so being under the prefix is not
  // enough for a path to be accepted: the drive's own folder is the limit.
  const fs::path host = desktop_.prefix() / "host";
  spit(host / "SECRET.TXT", "secret");
  fs::copy_file(Desktop::binDir() / "DOSPROBE.EXE", host / "PROG.EXE");
  fs::create_directories(c() / "INSIDE");
  // The inside folder holds the same names as the host folder. The same operation can then run
  // through each link, and the place the link leads to is the one difference.
  spit(c() / "INSIDE/SECRET.TXT", "secret");
  fs::copy_file(Desktop::binDir() / "DOSPROBE.EXE", c() / "INSIDE/PROG.EXE");
  fs::create_symlink(host, c() / "OUT");
  fs::create_symlink("OUT", c() / "OUT2");
  fs::create_symlink("INSIDE", c() / "IN");
  const std::string childOut = (desktop_.prefix() / "child.out").string();

  spit(c() / "SOURCE.TXT", "source");
  struct Op {
    std::vector<std::string> args;  // "{L}" stands for the link's name
    std::string refused;            // the line through a link out of the drive
    std::string inside;             // the line through the link inside
  };
  // The order matters, since through the inside link these really happen: NEW.TXT is written
  // before it is moved, SOURCE.TXT is copied before it is moved away, and SECRET.TXT is read and
  // copied before it is deleted. The delete is tried once while the file is read-only and once
  // after that is cleared. Code 5 is access denied, and "exec 0 0 4" is a normal end with result
  // 4.
  const std::vector<Op> ops{
      {{"read", "C:\\{L}\\SECRET.TXT"}, "read 5 ", "read 0 secret"},
      {{"info", "C:\\{L}\\SECRET.TXT"}, "info 5 0 0", "info 0 6 0"},
      {{"write", "C:\\{L}\\NEW.TXT", "planted"}, "write 5", "write 0"},
      {{"copy", "C:\\{L}\\SECRET.TXT", "C:\\COPY-{L}.TXT"}, "copy 5", "copy 0"},
      {{"copy", "C:\\SOURCE.TXT", "C:\\{L}\\COPIED.TXT"}, "copy 5", "copy 0"},
      {{"move", "C:\\{L}\\NEW.TXT", "C:\\MOVED-{L}.TXT"}, "move 5", "move 0"},
      {{"move", "C:\\SOURCE.TXT", "C:\\{L}\\SOURCE.TXT"}, "move 5", "move 0"},
      {{"mkdir", "C:\\{L}\\DIR"}, "mkdir 5", "mkdir 0"},
      {{"readonly", "C:\\{L}\\SECRET.TXT", "1"}, "readonly 5", "readonly 0"},
      {{"delete", "C:\\{L}\\SECRET.TXT"}, "delete 5", "delete 5"},  // inside: it is read-only now
      {{"readonly", "C:\\{L}\\SECRET.TXT", "0"}, "readonly 5", "readonly 0"},
      {{"delete", "C:\\{L}\\SECRET.TXT"}, "delete 5", "delete 0"},
      {{"exec", "C:\\{L}\\PROG.EXE", "--out " + childOut + " exit 4"}, "exec 5 0 0", "exec 0 0 4"},
      {{"cd", "C:\\{L}"}, "cd 5", "cd 0"},
  };
  // IN has to come last. It moves SOURCE.TXT off the root and deletes INSIDE/SECRET.TXT, while the
  // two refused rounds leave everything in place for the next one.
  for (const std::string link : {"OUT", "OUT2", "IN"}) {
    SCOPED_TRACE(link);
    std::vector<std::string> args;
    std::vector<std::string> expected;
    for (const Op& op : ops) {
      // The argument is taken by value so that filling in the link's name leaves the table
      // unchanged for the next link.
      for (std::string a : op.args) {
        for (std::size_t at; (at = a.find("{L}")) != std::string::npos;) a.replace(at, 3, link);
        args.push_back(a);
      }
      // One expected line per operation, whatever its number of arguments, because the probe
      // writes one line for each.
      expected.push_back(link == "IN" ? op.inside : op.refused);
    }
    Run r = probe(args);
    EXPECT_EQ(r.lines, expected);
    // The host folder is as it was: nothing read out of it, written, made, moved or removed there.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PROG.EXE", "SECRET.TXT"}));
    EXPECT_EQ(slurp(host / "SECRET.TXT"), "secret");
    struct stat st {};
    // The name and the content would not show a changed permission, so the owner's write bit is
    // looked at as well: that is what the read-only operation would touch.
    ASSERT_EQ(::stat((host / "SECRET.TXT").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    // Copying a host file onto the drive is a way out too, even though the host folder stays
    // unchanged, so no copy may exist for the two outside links.
    EXPECT_FALSE(fs::exists(c() / ("COPY-" + link + ".TXT")) && link != "IN");
  }
  EXPECT_EQ(slurp(c() / "COPY-IN.TXT"), "secret");
  EXPECT_EQ(slurp(c() / "MOVED-IN.TXT"), "planted");
  EXPECT_EQ(slurp(c() / "INSIDE/SOURCE.TXT"), "source");
  EXPECT_EQ(slurp(c() / "INSIDE/COPIED.TXT"), "source");
  EXPECT_TRUE(fs::is_directory(c() / "INSIDE/DIR"));
  EXPECT_FALSE(fs::exists(c() / "INSIDE/SECRET.TXT"));

  // The command line is held to the same rule.
  auto run = desktop_.velmar({"run", "--wait", "C:\\OUT\\PROG.EXE", "--out", childOut, "exit", "0"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("outside drive C:"), std::string::npos) << run.err;
  run = desktop_.velmar({"run", "--cwd", "C:\\OUT2", "DOSPROBE.EXE", "--out", childOut, "exit", "0"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("outside drive C:"), std::string::npos) << run.err;
  run = desktop_.velmar({"run", "--exit-code", "C:\\IN\\PROG.EXE", "--out", childOut, "exit", "6"});
  EXPECT_EQ(run.exitCode, 6) << run.err;
  EXPECT_NE(desktop_.velmar({"prf", "C:\\OUT\\X.INI", "App", "Key", "--set", "v"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(host / "X.INI"));
}

TEST_F(DosTest, NamesThatCouldReachTheHostAreTakenOnTheDriveOrRefused) {
  // The drive gets a file at the same path as a well-known host file but with its own text, so the
  // result shows which of the two was opened.
  spit(c() / "etc/passwd", "drive's own");
  const std::string longName(300, 'n');
  Run r = probe({"read", "C:\\..\\..\\..\\etc\\passwd", "read", "/etc/passwd", "read", "C:\\LPT1\\X",
                 "write", "C:\\DIR\\nul.txt", "x", "read", "C:\\" + longName, "read", "C:\\A*.TXT", "read", "Q:\\X"});
  // Going up from the root stays at the root, and forward slashes separate folders too, so both
  // first names reach the drive's file. A device name is refused as a folder and also with an
  // extension; that write gives 5 and not the 3 of a missing folder. The 300-character name gives
  // 206, the wildcard 123, the unknown drive 15.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"read 0 drive's own", "read 0 drive's own", "read 5 ", "write 5",
                                               "read 206 ", "read 123 ", "read 15 "}));
  EXPECT_FALSE(fs::exists(c() / "DIR"));
}

// ---- diskettes ----------------------------------------------------------------------------

TEST_F(DosTest, DriveAHoldsOneDisketteAtATimeAndIsNotReadyWithoutOne) {
  Run r = probe({"read", "A:\\INSTALL.INI", "free", "1", "disk", "1", "where"});
  // Code 21 is not ready. The empty drive can still be made current and reports its root; what
  // fails is reaching for files or free space.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"read 21 ", "free 21 0 0", "disk 0", "where 0 1 "}));

  const fs::path disk1 = desktop_.prefix() / "disk1";
  spit(disk1 / "INSTALL.INI", "[script]");
  auto status = desktop_.velmar({"diskette", "status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_FALSE(status.json()["inserted"].get<bool>());
  auto in = desktop_.velmar({"diskette", "insert", disk1.string(), "--label", "zorvank 1"});
  ASSERT_EQ(in.exitCode, 0) << in.err;
  EXPECT_EQ(in.json()["label"], "ZORVANK 1");
  EXPECT_EQ(in.json()["capacity"], 1474560);
  EXPECT_EQ(desktop_.velmar({"diskette", "insert", disk1.string()}).exitCode, 1);  // one at a time

  r = probe({"read", "a:\\install.ini", "write", "A:\\WRITTEN.TXT", "kept", "free", "1"});
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], "read 0 [script]");
  EXPECT_EQ(r.lines[1], "write 0");
  // A diskette counts in units of 512 bytes. INSTALL.INI with 8 bytes and WRITTEN.TXT with 4 take
  // one unit each, so 1024 bytes are gone.
  EXPECT_EQ(r.lines[2], "free 0 " + std::to_string(1474560 - 2 * 512) + " 1474560");
  // What was written to the diskette stays on it when it is taken out.
  ASSERT_EQ(desktop_.velmar({"diskette", "eject"}).exitCode, 0);
  // The inserted folder is the diskette itself and not a copy of it, so the file written as
  // A:\WRITTEN.TXT is found in the host folder after the eject.
  EXPECT_EQ(slurp(disk1 / "WRITTEN.TXT"), "kept");
  EXPECT_EQ(probe({"read", "A:\\INSTALL.INI"}).lines, (std::vector<std::string>{"read 21 "}));

  const fs::path tooBig = desktop_.prefix() / "big";
  spit(tooBig / "HUGE.DAT", std::string(5000, 'h'));
  // The drive is empty again at this point, so the refusal is about size: 5000 bytes don't fit in
  // 4K, and the message has to name the 4096.
  auto refused = desktop_.velmar({"diskette", "insert", tooBig.string(), "--capacity", "4K"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("4096"), std::string::npos) << refused.err;
  EXPECT_EQ(desktop_.velmar({"diskette", "insert", (desktop_.prefix() / "none").string()}).exitCode, 1);
}

// A diskette image is a tar file of its files: unpacked into the prefix and
// read from there; a file that is no image is refused and leaves nothing in.
TEST_F(DosTest, ADisketteImageIsUnpackedAndReadAndAFileThatIsNoImageIsRefused) {
  const fs::path files = desktop_.prefix() / "imagefiles";
  spit(files / "INSTALL.INI", "[from the image]");
  const fs::path image = desktop_.prefix() / "disk1.tar";
  // The -C option stores the file under its bare name. With the host folders in front of it, it
  // would not appear at the root of A:.
  ASSERT_EQ(std::system(("tar -cf '" + image.string() + "' -C '" + files.string() + "' INSTALL.INI").c_str()), 0);
  auto in = desktop_.velmar({"diskette", "insert", image.string(), "--label", "image 1"});
  ASSERT_EQ(in.exitCode, 0) << in.err;
  EXPECT_EQ(in.json()["label"], "IMAGE 1");
  EXPECT_EQ(probe({"read", "A:\\INSTALL.INI"}).lines, (std::vector<std::string>{"read 0 [from the image]"}));
  ASSERT_EQ(desktop_.velmar({"diskette", "eject"}).exitCode, 0);

  const fs::path notImage = desktop_.prefix() / "notes.txt";
  spit(notImage, "just some text");
  auto refused = desktop_.velmar({"diskette", "insert", notImage.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("no diskette image"), std::string::npos) << refused.err;
  EXPECT_FALSE(desktop_.velmar({"diskette", "status"}).json()["inserted"].get<bool>());
}

// An image's copy lasts as long as the diskette is in: inserted and ejected
// again and again, or refused, it leaves nothing in the prefix. Only files
// and folders of a plain tar file are taken, and no more than fit.
TEST_F(DosTest, ADisketteImageLeavesNoCopyAndHoldsOnlyFilesAndFoldersThatFit) {
  const fs::path files = desktop_.prefix() / "imagefiles";
  const fs::path images = desktop_.prefix() / "diskettes" / "images";
  // Returns the path of the new image. The exit status is checked with EXPECT because an ASSERT
  // can't be used in a function that returns a value.
  auto tar = [&](const std::string& name, const std::string& options, const std::string& members) {
    const fs::path image = desktop_.prefix() / name;
    const std::string command = "tar " + options + " -cf '" + image.string() + "' -C '" + files.string() + "' " + members;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return image.string();
  };
  // With the error code passed in, a folder that doesn't exist yet gives an empty range and so a
  // count of 0, where the plain constructor would throw.
  auto copies = [&] {
    std::error_code ec;
    return std::distance(fs::directory_iterator(images, ec), fs::directory_iterator());
  };
  spit(files / "INSTALL.INI", "[from the image]");
  // The size serves two cases: 600000 bytes fit on a standard diskette of 1474560 bytes but not on
  // the one of 300K used further down.
  spit(files / "HELP" / "BIG.HL_", std::string(600000, 'h'));
  const std::string good = tar("good.tar", "", "INSTALL.INI HELP");
  // The count is checked while the diskette is in, so a copy left behind by one round would show
  // up as 2 in the next.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(desktop_.velmar({"diskette", "insert", good}).exitCode, 0);
    EXPECT_EQ(copies(), 1);
    ASSERT_EQ(desktop_.velmar({"diskette", "eject"}).exitCode, 0);
  }
  EXPECT_EQ(copies(), 0);
  // Refused while a diskette is in: nothing is unpacked.
  ASSERT_EQ(desktop_.velmar({"diskette", "insert", good}).exitCode, 0);
  EXPECT_EQ(desktop_.velmar({"diskette", "insert", good}).exitCode, 1);
  EXPECT_EQ(copies(), 1);
  ASSERT_EQ(desktop_.velmar({"diskette", "eject"}).exitCode, 0);

  ASSERT_EQ(::mkfifo((files / "PIPE").c_str(), 0600), 0);
  fs::create_symlink("/etc/passwd", files / "LINK");
  // The FIFO and link images hold the harmless INSTALL.INI before the member that is refused, so
  // the count of 0 below also covers files that may have been unpacked by then. The zstd image has
  // the same members as the good one and differs in its compression alone. 300K is 300 * 1024 =
  // 307200 bytes.
  const struct {
    const char* what;
    std::string image;
    std::vector<std::string> options;
    const char* says;
  } cases[] = {
      {"a FIFO", tar("fifo.tar", "", "INSTALL.INI PIPE"), {}, "PIPE is a FIFO"},
      {"a link", tar("link.tar", "", "INSTALL.INI LINK"), {}, "LINK is a symbolic link"},
      {"zstd", tar("zstd.tar", "--zstd", "INSTALL.INI HELP"), {}, "not a plain tar file"},
      {"too much", good, {"--capacity", "300K"}, "more than the diskette's 307200 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"diskette", "insert", c.image};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto r = desktop_.velmar(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(desktop_.velmar({"diskette", "status"}).json()["inserted"].get<bool>());
    EXPECT_EQ(copies(), 0);
  }
}

TEST_F(DosTest, ADisketteTakenOutUnderAnOpenFileFailsItsNextReadAndWrite) {
  const fs::path disk = desktop_.prefix() / "disk";
  spit(disk / "DATA.TXT", "0123456789");
  ASSERT_EQ(desktop_.velmar({"diskette", "insert", disk.string()}).exitCode, 0);
  HFILE hf = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen("A:\\DATA.TXT", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
            NO_ERROR);
  char buf[4] = {};
  ULONG got = 0;
  ASSERT_EQ(DosRead(hf, buf, 4, &got), NO_ERROR);
  EXPECT_EQ(std::string(buf, got), "0123");

  ASSERT_EQ(desktop_.velmar({"diskette", "eject"}).exitCode, 0);
  EXPECT_EQ(DosRead(hf, buf, 4, &got), ERROR_NOT_READY);
  // The count still held 4 from the read that worked; a failed read must reset it, or a caller
  // that looks at the count would take the old buffer for new data.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(DosWrite(hf, "xx", 2, &got), ERROR_NOT_READY);
  // The same folder inserted again is another diskette to the handle.
  ASSERT_EQ(desktop_.velmar({"diskette", "insert", disk.string()}).exitCode, 0);
  EXPECT_EQ(DosRead(hf, buf, 4, &got), ERROR_WRONG_DISK);
  EXPECT_EQ(DosClose(hf), NO_ERROR);
  // The content is unchanged, so the refused write was not kept back and carried out later, at the
  // new insertion or at the close.
  EXPECT_EQ(slurp(disk / "DATA.TXT"), "0123456789");

  FSINFO info{};
  ASSERT_EQ(DosQueryFSInfo(1, FSIL_VOLSER, &info, sizeof info), NO_ERROR);
  // The diskette was put in without --label, so the volume label has length 0.
  EXPECT_EQ(info.vol.cch, 0);
}

// ---- the printer --------------------------------------------------------------------------

TEST_F(DosTest, PrintingGoesToTheSpoolAndFailsWhileThePrinterIsOffline) {
  // Each print opens and closes LPT1 itself, so one process makes two jobs here; the job ends with
  // the close, not with the program.
  Run r = probe({"print", "alt-f4                Minimize All", "print", "second job"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"print 0 0 0", "print 0 0 0"}));
  auto spool = desktop_.velmar({"spool", "--clear"});
  ASSERT_EQ(spool.exitCode, 0) << spool.err;
  EXPECT_EQ(spool.json()["text"], "alt-f4                Minimize All\r\nsecond job\r\n");
  // Each job with its size and the time it ended, so that a new job can be
  // told from an old one.
  const auto jobs = spool.json()["jobs"];
  ASSERT_EQ(jobs.size(), 2u) << spool.out;
  // The line has 34 characters and CR LF adds 2, which makes 36; the second job is 10 + 2 = 12 and
  // starts at offset 36, right after the first.
  EXPECT_EQ(jobs[0]["bytes"], 36);
  EXPECT_EQ(jobs[1]["bytes"], 12);
  EXPECT_EQ(jobs[1]["offset"], 36);
  // Not strictly less, because two short jobs can end within the same moment.
  EXPECT_LE(jobs[0]["ended"].get<std::string>(), jobs[1]["ended"].get<std::string>());
  EXPECT_EQ(spool.json()["last"]["bytes"], 12);
  EXPECT_EQ(spool.json()["last"]["ended"], jobs[1]["ended"]);
  EXPECT_EQ(desktop_.velmar({"spool"}).json()["bytes"], 0);
  EXPECT_TRUE(desktop_.velmar({"spool"}).json()["jobs"].empty()) << "--clear empties the jobs too";

  ASSERT_EQ(desktop_.velmar({"printer", "offline"}).exitCode, 0);
  r = probe({"print", "lost"});
  // The open fails with 21, so neither the write nor the close is tried and both stay 0. The probe
  // ends with the first failing code, which is the exit code checked next.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"print 21 0 0"}));
  EXPECT_EQ(r.exitCode, 21);
  EXPECT_EQ(desktop_.velmar({"spool"}).json()["bytes"], 0);
  ASSERT_EQ(desktop_.velmar({"printer", "online"}).exitCode, 0);
  EXPECT_EQ(probe({"print", "back"}).lines, (std::vector<std::string>{"print 0 0 0"}));
  EXPECT_EQ(desktop_.velmar({"spool"}).json()["text"], "back\r\n");

  // Taken off line in the middle of a job: the next write fails, and says so.
  HFILE hf = 0;
  ULONG action = 0, done = 0;
  // The device is also reached in lower case and with the colon, the other usual way to write its
  // name.
  ASSERT_EQ(DosOpen("lpt1:", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr),
            NO_ERROR);
  EXPECT_EQ(DosWrite(hf, "half", 4, &done), NO_ERROR);
  ASSERT_EQ(desktop_.velmar({"printer", "offline"}).exitCode, 0);
  EXPECT_EQ(DosWrite(hf, "rest", 4, &done), ERROR_NOT_READY);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(DosRead(hf, nullptr, 0, &done), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(hf), NO_ERROR);
  // The close before it gave the handle back although the last write had failed, so a second close
  // finds nothing under that number.
  EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);
}

TEST_F(DosTest, APrintJobCanGoToAHostCommandWhoseFailureIsReported) {
  const fs::path paper = desktop_.prefix() / "paper.txt";
  // The text replaced includes the comment sign, which is what switches the command on. The quotes
  // keep the path one word for the shell that runs the line.
  setSetting("# command = lpr", "command = cat >> '" + paper.string() + "'");
  EXPECT_EQ(probe({"print", "to the printer"}).lines, (std::vector<std::string>{"print 0 0 0"}));
  EXPECT_EQ(slurp(paper), "to the printer\r\n");
  setSetting("command = cat >> '" + paper.string() + "'", "command = cat > /dev/null; exit 3");
  // Open and write succeed and the close returns 29, a write fault: the command's exit status is
  // known only once it has had the whole job. The cat in front reads the job to its end, so the
  // failure is the exit 3 and not a broken pipe.
  EXPECT_EQ(probe({"print", "jammed"}).lines, (std::vector<std::string>{"print 0 0 29"}));
}

// ---- child programs -------------------------------------------------------------------------

struct Child {
  PID pid = 0;
  fs::path out;
};

class ChildTest : public DosTest {
 protected:
  // Starts DOSPROBE.EXE by its bare name (or another program) from the test process.
  Child start(const std::string& ops, const std::string& program = "DOSPROBE.EXE") {
    Child child;
    child.out = desktop_.prefix() / ("child-" + std::to_string(++children_) + ".out");
    // The argument block is the program name, a zero, the arguments as one string, and two zeros.
    // The zeros are added as characters because a string literal would be cut off at the first
    // one.
    const std::string block = program + '\0' + "--out " + child.out.string() + " " + ops + '\0' + '\0';
    RESULTCODES res{};
    char failed[CCHMAXPATH] = {};
    EXPECT_EQ(DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, block.data(), nullptr, &res, program.c_str()),
              NO_ERROR)
        << failed;
    // For an asynchronous start this field carries the new process ID; the termination code
    // appears there only in the result of a later DosWaitChild.
    child.pid = res.codeTerminate;
    return child;
  }
  // Call it once per child: the wait uses up the child's result, and a second one would be
  // answered with ERROR_WAIT_NO_CHILDREN.
  RESULTCODES wait(const Child& child) {
    RESULTCODES res{};
    PID ended = 0;
    EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, child.pid), NO_ERROR);
    EXPECT_EQ(ended, child.pid);
    return res;
  }
  int children_ = 0;
};

// A running program's file is in use: it cannot be deleted, written or
// copied over until the program ends.
TEST_F(ChildTest, ARunningProgramsFileIsInUseUntilItEnds) {
  fs::create_directories(c() / "RUN");
  fs::copy_file(Desktop::binDir() / "DOSPROBE.EXE", c() / "RUN" / "PROBE.EXE");
  spit(c() / "OTHER.EXE", "another program");
  Child running = start("block", "C:\\RUN\\PROBE.EXE");
  // The probe writes this line just before it goes to sleep, so from here on the program is
  // certainly running and stays so until it is killed.
  ASSERT_TRUE(desktop_.waitUntil([&] { return slurp(running.out).find("block 0") != std::string::npos; }));
  EXPECT_EQ(DosDelete("C:\\RUN\\PROBE.EXE"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(DosCopy("C:\\OTHER.EXE", "C:\\RUN\\PROBE.EXE", DCPY_EXISTING), ERROR_SHARING_VIOLATION);
  HFILE hf = 0;
  ULONG action = 0;
  // The open denies nothing to others, so the running program is the one possible cause of the
  // violation.
  EXPECT_EQ(DosOpen("C:\\RUN\\PROBE.EXE", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
            ERROR_SHARING_VIOLATION);
  ASSERT_EQ(DosKillProcess(DKP_PROCESS, running.pid), NO_ERROR);
  // The kill may return before the process is gone. Waiting for its end first is what makes the
  // delete after it dependable.
  wait(running);
  EXPECT_EQ(DosDelete("C:\\RUN\\PROBE.EXE"), NO_ERROR);
}

TEST_F(ChildTest, TerminationCodesTellAnExitFromATrapAndAKill) {
  const fs::path exits = desktop_.prefix() / "exits.txt";
  Child normal = start("exitlist " + exits.string() + " exit 7");
  RESULTCODES res = wait(normal);
  EXPECT_EQ(res.codeTerminate, static_cast<ULONG>(TC_EXIT));
  EXPECT_EQ(res.codeResult, 7u);
  EXPECT_EQ(slurp(exits), "exit 0\n");  // the exit list ran with TC_EXIT

  Child trapped = start("trap");
  EXPECT_EQ(wait(trapped).codeTerminate, static_cast<ULONG>(TC_TRAP));

  // The exit routine appends, so the line from the first child has to go before the second one
  // writes, or the comparison below would see both.
  fs::remove(exits);
  Child blocked = start("exitlist " + exits.string() + " block");
  ASSERT_TRUE(desktop_.waitUntil([&] { return slurp(blocked.out).find("block 0") != std::string::npos; }));
  RESULTCODES early{};
  PID ended = 0;
  // Asking without waiting must not use up the child: it can still be killed and waited for
  // afterwards.
  EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &early, &ended, blocked.pid), ERROR_CHILD_NOT_COMPLETE);
  ASSERT_EQ(DosKillProcess(DKP_PROCESS, blocked.pid), NO_ERROR);
  EXPECT_EQ(wait(blocked).codeTerminate, static_cast<ULONG>(TC_KILLPROCESS));
  EXPECT_EQ(slurp(exits), "exit 3\n");  // the exit list ran, told it was killed

  // Once waited for, a child is no longer there to wait for or to kill.
  EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &early, &ended, blocked.pid), ERROR_WAIT_NO_CHILDREN);
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, blocked.pid), ERROR_INVALID_PROCID);
  // The parent of the test process is a real, running process, but not a child of the caller, and
  // so it is refused like an unknown number.
  EXPECT_EQ(DosKillProcess(DKP_PROCESS, static_cast<PID>(::getppid())), ERROR_INVALID_PROCID);
}

TEST_F(ChildTest, KillingATreeEndsWhatTheChildStartedToo) {
  const fs::path grandOut = desktop_.prefix() / "grandchild.out";
  const fs::path exits = desktop_.prefix() / "grandchild-exits.txt";
  // The inner quotes make the grandchild's whole command line one argument, as the probe's exec
  // expects. The child then sits waiting for the grandchild, so two processes are alive when the
  // tree is killed.
  Child child = start("exec DOSPROBE.EXE \"--out " + grandOut.string() + " exitlist " + exits.string() + " block\"");
  ASSERT_TRUE(desktop_.waitUntil([&] { return slurp(grandOut).find("block 0") != std::string::npos; }));
  ASSERT_EQ(DosKillProcess(DKP_PROCESSTREE, child.pid), NO_ERROR);
  EXPECT_EQ(wait(child).codeTerminate, static_cast<ULONG>(TC_KILLPROCESS));
  // The wait above covers the direct child only. The grandchild runs its exit list in its own
  // time, so its file is polled for instead of being read once.
  ASSERT_TRUE(desktop_.waitUntil([&] { return slurp(exits) == "exit 3\n"; })) << slurp(exits);
}

TEST_F(ChildTest, TheEnvironmentBlockAddsToTheProgramsButNotToTheMachinesVariables) {
  const std::string prefix = desktop_.prefix().string();
  const fs::path out = desktop_.prefix() / "env.out";
  const std::string block = std::string("DOSPROBE.EXE") + '\0' + "--out " + out.string() +
                            " env ZV_COLOUR env VELMAR_PREFIX" + '\0' + '\0';
  // The first variable is new to the child and must arrive. The second tries to replace one that
  // belongs to the machine, and the child must still see the real prefix.
  const std::string env = std::string("ZV_COLOUR=blue") + '\0' + "VELMAR_PREFIX=/elsewhere" + '\0' + '\0';
  RESULTCODES res{};
  // A synchronous start returns after the child has ended, so its output can be read at once and
  // codeTerminate is already the termination code, not a process ID. A null buffer of size 0 for
  // the failing name is accepted.
  ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, block.data(), env.data(), &res, "DOSPROBE.EXE"), NO_ERROR);
  EXPECT_EQ(res.codeTerminate, static_cast<ULONG>(TC_EXIT));
  EXPECT_EQ(linesOf(slurp(out)), (std::vector<std::string>{"env 0 blue", "env 0 " + prefix}));
}

TEST_F(ChildTest, ABareNameIsFoundAlongTheSearchPathAndTheChildKnowsItsVelmarName) {
  fs::copy_file(Desktop::binDir() / "DOSPROBE.EXE", c() / "VELMAR/APPS/OTHER.EXE");
  Run r = probe({"exec", "other.exe", "--out " + (desktop_.prefix() / "other.out").string() + " name",
                 "exec", "MISSING.EXE", ""});
  // The second start fails with 2, file not found. The probe then skips the wait, so the cleared
  // result codes are printed as 0 0.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"exec 0 0 0", "exec 2 0 0"}));
  const auto lines = linesOf(slurp(desktop_.prefix() / "other.out"));
  ASSERT_EQ(lines.size(), 1u);
  // The program was asked for as "other.exe", but the child gets the full name in the drive's
  // spelling, the same in its command line as in its module name, with the arguments as one
  // unsplit string.
  EXPECT_EQ(lines[0], "name 0 C:\\VELMAR\\APPS\\OTHER.EXE [--out " + (desktop_.prefix() / "other.out").string() +
                          " name] C:\\VELMAR\\APPS\\OTHER.EXE");

  char failed[CCHMAXPATH] = {};
  RESULTCODES res{};
  EXPECT_EQ(DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, "NOPE.EXE\0\0", nullptr, &res, "NOPE.EXE"),
            ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(failed, "NOPE.EXE");
}

// `velmar run` with a bare name once took the system's copy of a program
// before the one in the folder it starts in; a program's DosExecPgm looked
// there first. Every start now follows the one order.
TEST_F(DosTest, ABareNameIsFoundInTheStartFolderFirstByEveryStart) {
  // The same program now exists under one name in two places, so what it does can't tell them
  // apart; the tests below go by the module name it reports.
  fs::create_directories(c() / "WORK");
  fs::copy_file(Desktop::binDir() / "DOSPROBE.EXE", c() / "WORK/DOSPROBE.EXE");
  const fs::path childOut = desktop_.prefix() / "child.out";
  Run r = probe({"name", "exec", "DOSPROBE.EXE", "--out " + childOut.string() + " name"}, "C:\WORK");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 2u);
  // The bracket closes the argument text, so the match is made on the module name after it and not
  // on the program name in front.
  EXPECT_NE(r.lines[0].find("] C:\\WORK\\DOSPROBE.EXE"), std::string::npos) << "velmar run: " << r.lines[0];
  const auto child = linesOf(slurp(childOut));
  ASSERT_EQ(child.size(), 1u);
  EXPECT_NE(child[0].find("] C:\\WORK\\DOSPROBE.EXE"), std::string::npos) << "DosExecPgm: " << child[0];
  // Elsewhere the same name is the system's own program.
  Run elsewhere = probe({"name"}, "C:\\");
  ASSERT_EQ(elsewhere.lines.size(), 1u);
  EXPECT_EQ(elsewhere.lines[0].find("C:\\WORK"), std::string::npos) << elsewhere.lines[0];
}

TEST_F(DosTest, RunWithCwdStartsAProgramInAVelmarFolderUnderItsVelmarName) {
  const fs::path disk = desktop_.prefix() / "disk";
  fs::create_directories(disk);
  fs::copy_file(Desktop::binDir() / "DOSPROBE.EXE", disk / "SETUP.EXE");
  spit(disk / "README.ZRV", "read me");
  ASSERT_EQ(desktop_.velmar({"diskette", "insert", disk.string()}).exitCode, 0);
  Run r = probe({"where", "read", "README.ZRV", "name"}, "A:\\", "A:\\SETUP.EXE");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], "where 0 1 ");
  EXPECT_EQ(r.lines[1], "read 0 read me");
  // The 21 characters are "name 0 " with 7, the program's full name with 12 and " [" with 2. The
  // rest of the line holds a host path that differs from run to run.
  EXPECT_EQ(r.lines[2].substr(0, 21), "name 0 A:\\SETUP.EXE [");
  EXPECT_NE(r.lines[2].find("] A:\\SETUP.EXE"), std::string::npos) << r.lines[2];
  EXPECT_EQ(desktop_.velmar({"run", "--cwd", "A:\\NOFOLDER", "DOSPROBE.EXE"}).exitCode, 1);
}

}  // namespace
