#include "prefix/ProgramSearch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "prefix/Prefix.h"

namespace fs = std::filesystem;

namespace velmar::prefix {
namespace {

void spit(const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n"; }

// A machine with one program name in several places of the search:
//   C:\WORK                 the current folder: TOOL.EXE, ESCAPE.EXE -> a host file
//   C:\VELMAR\APPS          on the search path: TOOL.EXE, ONPATH.EXE
//   the system's folder     TOOL.EXE, ONPATH.EXE, SYSTEM.EXE, ESCAPE.EXE
class ProgramSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/velmar-program-search-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    base_ = templ;
    auto p = Prefix::open(base_ / "machine");
    ASSERT_TRUE(p) << p.error().message;
    prefix_.emplace(std::move(*p));
    const fs::path c = base_ / "machine/drives/c";
    fs::create_directories(c / "WORK");
    fs::create_directories(c / "VELMAR/APPS");
    fs::create_directories(base_ / "system");
    spit(c / "WORK/TOOL.EXE");
    spit(c / "VELMAR/APPS/TOOL.EXE");
    spit(c / "VELMAR/APPS/ONPATH.EXE");
    spit(base_ / "host.exe");
    fs::create_symlink(base_ / "host.exe", c / "WORK/ESCAPE.EXE");
    fs::create_symlink(base_ / "host.exe", c / "WORK/ONLYLINK.EXE");
    for (const char* name : {"TOOL.EXE", "ONPATH.EXE", "SYSTEM.EXE", "ESCAPE.EXE"}) spit(base_ / "system" / name);
  }
  void TearDown() override { fs::remove_all(base_); }

  ProgramSearch find(std::string_view name, std::string_view current = "C:\\WORK") {
    return findProgram(name, current, prefix_->settings().searchPath, base_ / "system",
                       [&](std::string_view path) { return resolvePath(*prefix_, path, current, 'C'); });
  }

  fs::path base_;
  std::optional<Prefix> prefix_;
};

TEST_F(ProgramSearchTest, ABareNameIsLookedForInTheCurrentFolderThenAlongThePathThenAmongTheSystemsPrograms) {
  const struct {
    const char* name;
    const char* current;
    const char* velmar;  // where it is found
  } cases[] = {
      {"TOOL.EXE", "C:\\WORK", "C:\\WORK\\TOOL.EXE"},
      {"tool.exe", "C:\\WORK", "C:\\WORK\\TOOL.EXE"},
      {"TOOL", "C:\\WORK", "C:\\WORK\\TOOL.EXE"},  // ".EXE" is tried when the name has no extension
      {"TOOL.EXE", "C:\\", "C:\\VELMAR\\APPS\\TOOL.EXE"},
      {"ONPATH.EXE", "C:\\WORK", "C:\\VELMAR\\APPS\\ONPATH.EXE"},
      {"SYSTEM.EXE", "C:\\WORK", "SYSTEM.EXE"},
      {"system", "C:\\WORK", "SYSTEM.EXE"},
      // A link off the drive is not followed; the search goes on past it.
      {"ESCAPE.EXE", "C:\\WORK", "ESCAPE.EXE"},
      {"C:\\VELMAR\\APPS\\TOOL.EXE", "C:\\WORK", "C:\\VELMAR\\APPS\\TOOL.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.current);
    ProgramSearch s = find(c.name, c.current);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.program->velmar, c.velmar);
    EXPECT_TRUE(fs::is_regular_file(s.program->host));
  }
}

TEST_F(ProgramSearchTest, WhatIsNotFoundSaysWhy) {
  using Miss = ProgramSearch::Miss;
  const std::pair<const char*, Miss> cases[] = {
      {"NOWHERE.EXE", Miss::NotFound},
      {"", Miss::NotFound},
      {"C:\\NOFOLDER\\TOOL.EXE", Miss::FolderMissing},
      {"C:\\WORK", Miss::IsFolder},
      {"C:\\WORK\\ONLYLINK.EXE", Miss::Refused},
      {"ONLYLINK.EXE", Miss::Refused},  // found only through a link off the drive
  };
  for (const auto& [name, miss] : cases) {
    ProgramSearch s = find(name);
    EXPECT_FALSE(s) << name;
    EXPECT_EQ(s.miss, miss) << name;
  }
  EXPECT_EQ(find("ONLYLINK.EXE").fault, PathFault::LeavesDrive);
}

}  // namespace
}  // namespace velmar::prefix
