// Starting a program object's program: found as the target finds it, its
// parameters as arguments, in its start-up folder, which it learns as its
// current Velmar folder.
#include "shell/StartProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace velmar::shell {
namespace {

namespace fs = std::filesystem;

TEST(SplitParameters, BlanksSeparateAndQuotesGroup) {
  struct Case {
    const char* in;
    std::vector<std::string> out;
  } cases[] = {
      {"", {}},
      {"README.ZRV", {"README.ZRV"}},
      {"ZORVANK OVERVIEW", {"ZORVANK", "OVERVIEW"}},
      {"  a   b  ", {"a", "b"}},
      {"--title \"Read me\" x", {"--title", "Read me", "x"}},
      {"\"\"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitParameters(c.in), c.out) << c.in;
}

class StartProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/start-program-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    ::setenv("VELMAR_PREFIX", root_.c_str(), 1);
    fs::create_directories(root_ / "drives" / "c" / "TOOLS");
    fs::create_directories(root_ / "drives" / "c" / "WORK" / "HERE");
    // A program that tells where it ran, how it was called and what its
    // current Velmar folder is.
    fs::path tool = root_ / "drives" / "c" / "TOOLS" / "TELL.EXE";
    std::ofstream(tool) << "#!/bin/sh\n{ pwd; echo \"$VELMAR_CURDIRS\"; echo \"$#:$1:$2\"; echo \"$VELMAR_PROGRAM|$VELMAR_CMDLINE\"; } > \"" << (root_ / "told").string()
                        << ".new\"\nmv \"" << (root_ / "told").string() << ".new\" \"" << (root_ / "told").string() << "\"\n";
    fs::permissions(tool, fs::perms::owner_all);
  }
  void TearDown() override {
    ::unsetenv("VELMAR_PREFIX");
    fs::remove_all(root_);
  }
  std::string told() {
    for (int i = 0; i < 500 && !fs::exists(root_ / "told"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(root_ / "told");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_;
};

TEST_F(StartProgramTest, RunsInTheStartupFolderWithItsParameters) {
  std::string error;
  int pid = startProgram("c:\\tools\\tell.exe", "README.ZRV \"two words\"", "c:\\work\\here\\.", error);
  ASSERT_GT(pid, 0) << error;
  std::string host = fs::canonical(root_ / "drives" / "c" / "WORK" / "HERE").string();
  EXPECT_EQ(told(), host + "\nC:\\WORK\\HERE\n2:README.ZRV:two words\nC:\\TOOLS\\TELL.EXE|README.ZRV \"two words\"\n");
  ::waitpid(pid, nullptr, 0);
}

TEST_F(StartProgramTest, WhatCannotStartSaysWhy) {
  std::string error;
  EXPECT_EQ(startProgram("C:\\TOOLS\\NONE.EXE", "", "C:\\", error), 0);
  EXPECT_EQ(error, "The program C:\\TOOLS\\NONE.EXE cannot be found.");
  EXPECT_EQ(startProgram("NONE.EXE", "", "", error), 0);
  EXPECT_EQ(startProgram("", "", "", error), 0);
  EXPECT_EQ(startProgram("C:\\TOOLS\\TELL.EXE", "", "C:\\NOWHERE", error), 0);
  EXPECT_EQ(error, "The start-up folder C:\\NOWHERE does not exist.");
  // A folder is not a program.
  EXPECT_EQ(startProgram("C:\\TOOLS", "", "", error), 0);
  EXPECT_FALSE(fs::exists(root_ / "told"));
}

// A program file on the search path that is a link off the drive is not
// started; one that stays on the drive is.
TEST_F(StartProgramTest, ALinkOffTheDriveOnTheSearchPathIsNotStarted) {
  fs::path apps = root_ / "drives" / "c" / "VELMAR" / "APPS";
  fs::create_directories(apps);
  fs::path outside = root_ / "OUTSIDE.EXE";
  fs::copy_file(root_ / "drives" / "c" / "TOOLS" / "TELL.EXE", outside);
  fs::create_symlink(outside, apps / "HOST.EXE");
  fs::create_symlink("../../TOOLS/TELL.EXE", apps / "INSIDE.EXE");
  std::string error;
  EXPECT_EQ(startProgram("HOST.EXE", "", "C:\\", error), 0);
  EXPECT_EQ(error, "The program HOST.EXE cannot be found.");
  EXPECT_FALSE(fs::exists(root_ / "told"));
  int pid = startProgram("INSIDE.EXE", "x", "C:\\", error);
  ASSERT_GT(pid, 0) << error;
  EXPECT_NE(told().find("1:x:\nC:\\TOOLS\\TELL.EXE|x\n"), std::string::npos) << told();
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace velmar::shell
