// The installer's pieces that need no window: the progress bar's fill, the
// target directory of a file, UNPACK.EXE's argument block, MakePath and the
// free space of a drive, over a fresh machine prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "INSTALL.H"

namespace {

namespace fs = std::filesystem;

TEST(ProgressBar, FillIsWidthTimesDoneOverTotalNeverPastTheBar) {
  const struct {
    LONG cx;
    ULONGLONG done, total;
    LONG fill;
  } cases[] = {
      {200, 1, 3, 66},                 // 66.67 truncated
      {200, 2, 3, 133},
      {200, 0, 3, 0},
      {200, 3, 3, 200},                // the last file fills to the right edge
      {200, 5, 3, 200},                // sizes in the script too small: clamped
      {200, 1, 0, 0},                  // nothing to copy: empty
      {400, 3ULL << 30, 6ULL << 30, 200},  // counters past 4 GiB
      {0, 1, 2, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgressFillWidth(c.cx, c.done, c.total), c.fill) << c.cx << " " << c.done << "/" << c.total;
}

TEST(UnpackArguments, ProgramNulSourceBlankTargetNulNul) {
  CHAR block[128];
  ULONG cb = BuildUnpackArguments("A:\\ZORVANK.EX_", "C:\\ZORVANK", block, sizeof block);
  EXPECT_EQ(std::string(block, cb), std::string("UNPACK.EXE\0A:\\ZORVANK.EX_ C:\\ZORVANK\0\0", 38));

  // A blank in a path would split it: such a path goes in quotes.
  cb = BuildUnpackArguments("A:\\ZORVANK.EX_", "C:\\MY APPS\\ZORVANK", block, sizeof block);
  EXPECT_EQ(std::string(block, cb), std::string("UNPACK.EXE\0A:\\ZORVANK.EX_ \"C:\\MY APPS\\ZORVANK\"\0\0", 48));

  // What does not fit is not cut: no block at all.
  EXPECT_EQ(BuildUnpackArguments("A:\\ZORVANK.EX_", "C:\\ZORVANK", block, 30), 0u);
}

TEST(TargetDirectory, HelpAndLibrariesOfVelmarAppsGoWhereTheSystemLooks) {
  gInstall = InstallState{};
  std::snprintf(gInstall.szBootRoot, sizeof gInstall.szBootRoot, "C:\\");
  const struct {
    const char* base;
    const char* source;
    const char* target;
    const char* expected;
  } cases[] = {
      {"C:\\VELMAR\\APPS", "ZORVANK.HL_", "", "C:\\VELMAR\\HELP\\"},
      {"C:\\VELMAR\\APPS", "ZORVHOOK.DL_", "", "C:\\VELMAR\\APPS\\DLL\\"},
      {"C:\\VELMAR\\APPS", "ZORVANK.EX_", "", "C:\\VELMAR\\APPS\\"},
      {"C:\\VELMAR\\APPS", "ZORVANK.HL_", "\\BOOK", "C:\\VELMAR\\HELP\\BOOK"},  // one backslash between
      {"C:\\VELMAR\\APPS\\ZORVANK", "ZORVHOOK.DL_", "", "C:\\VELMAR\\APPS\\DLL\\"},
      {"D:\\VELMAR\\APPS", "ZORVANK.HL_", "", "D:\\VELMAR\\APPS"},   // not the boot drive
      {"C:\\APPS", "ZORVANK.HL_", "\\HELP", "C:\\APPS\\HELP"},
      {"C:\\velmar\\apps", "ZORVANK.HL_", "", "C:\\velmar\\apps"},  // the rule is case-sensitive
      {"D:", "ZORVANK.EX_", "\\SUB", "D:\\SUB"},                     // a root target
  };
  for (const auto& c : cases) {
    FileEntry entry{};
    entry.source = const_cast<PSZ>(c.source);
    entry.target = const_cast<PSZ>(c.target);
    CHAR out[CCHMAXPATH];
    TargetDirectoryOf(c.base, &entry, out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.base << " " << c.source << " " << c.target;
  }
}

// The machine prefix is taken once per process: CTest runs each of these
// tests in a process of its own.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/install-work-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    ::setenv("VELMAR_PREFIX", root_.c_str(), 1);
    fs::create_directories(root_ / "drives" / "c");
    fs::create_directories(root_ / "drives" / "d");
    // Drive D: is larger than 32 bits can count.
    std::ofstream(root_ / "settings.ini") << "[machine]\nboot_drive = C\n\n[drive C]\npath = drives/c\nsize = 2G\n\n"
                                             "[drive D]\npath = drives/d\nsize = 6G\n";
    gInstall = InstallState{};
    gInstall.maxPath = CCHMAXPATH;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(MachineTest, FreeSpaceAbove4GiBIsCountedWhole) {
  ULONGLONG cbFree = 0;
  ASSERT_EQ(QueryFreeSpace('D', &cbFree), NO_ERROR);
  EXPECT_GT(cbFree, 5ULL << 30);
  EXPECT_LE(cbFree, 6ULL << 30);
  EXPECT_NE(QueryFreeSpace('Q', &cbFree), NO_ERROR);  // no such drive
}

TEST_F(MachineTest, MakePathCreatesEveryMissingFolderAndStaysInTheDeepest) {
  CHAR work[CCHMAXPATH];
  fs::create_directories(root_ / "drives" / "c" / "APPS");
  ASSERT_EQ(MakePath("C:\\APPS\\MY TOOLS\\ZORVANK", work), 0u);
  EXPECT_TRUE(fs::is_directory(root_ / "drives" / "c" / "APPS" / "MY TOOLS" / "ZORVANK"));
  BYTE current[CCHMAXPATH];
  ULONG cb = sizeof current;
  ASSERT_EQ(DosQueryCurrentDir(0, current, &cb), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<const char*>(current), "APPS\\MY TOOLS\\ZORVANK");
  // Again: everything is there already.
  EXPECT_EQ(MakePath("C:\\APPS\\MY TOOLS\\ZORVANK", work), 0u);
  EXPECT_EQ(MakePath("", work), 0u);
}

TEST_F(MachineTest, MakePathReturnsTheFirstFailure) {
  CHAR work[CCHMAXPATH];
  EXPECT_NE(MakePath("Q:\\ZORVANK", work), 0u);  // no drive Q:
  EXPECT_NE(MakePath("C:\\LPT1\\ZORVANK", work), 0u);  // a device is no folder
  EXPECT_FALSE(fs::exists(root_ / "drives" / "c" / "LPT1"));
  std::ofstream(root_ / "drives" / "c" / "FILE.DAT") << "x";
  EXPECT_NE(MakePath("C:\\FILE.DAT\\ZORVANK", work), 0u);  // a file in the way
}

}  // namespace
