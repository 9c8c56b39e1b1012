/*
 * Runs the command as the command line would, on a test machine, and checks its exit status, its
 * JSON and its messages. Records written by one run are read back by later runs, and in one test
 * by the profile calls a program uses, so both ways in must agree on the stored bytes. Within a
 * test the order of runs matters, since each builds on what the earlier ones left in the profile.
 */
#include "profile/PrfCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "profile/TestMachine.h"
#include "velmar/prf.h"

namespace velmar::profile {
namespace {

namespace fs = std::filesystem;

class PrfCommandTest : public testing::TestMachine {
 protected:
  // Empties both streams first, so out_ and err_ hold the output of the latest run alone. Look at
  // them before running again.
  int run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return runPrfCommand(args, out_, err_);
  }
  std::ostringstream out_, err_;
};

TEST_F(PrfCommandTest, WritesAndShowsRecordsOfTheUserProfile) {
  ASSERT_EQ(run({"user", "ZORVANK", "DIR", "--set", "C:\\ZORVANK"}), 0) << err_.str();
  ASSERT_EQ(run({"user", "ZORVANK", "OPTIONS", "--hex", "01000080"}), 0) << err_.str();
  ASSERT_EQ(run({"user", "ZORVANK", "COUNT", "--int", "-42"}), 0) << err_.str();

  // What the program sees through the calls is what the command wrote.
  char buffer[32];
  // 11 is the 10 characters of C:\ZORVANK plus the closing NUL.
  EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", nullptr, buffer, sizeof buffer), 11u);
  EXPECT_STREQ(buffer, "C:\\ZORVANK");
  EXPECT_EQ(PrfQueryProfileInt(HINI_USERPROFILE, "ZORVANK", "COUNT", 0), -42);

  ASSERT_EQ(run({"user", "ZORVANK", "DIR"}), 0);
  const std::string host = (drive_ / "VELMAR" / "VELMAR.INI").string();
  EXPECT_EQ(out_.str(), "{\"profile\":\"" + host +
                            "\",\"application\":\"ZORVANK\",\"key\":\"DIR\",\"size\":11,"
                            "\"hex\":\"433a5c5a4f5256414e4b00\",\"text\":\"C:\\\\ZORVANK\"}\n");
  ASSERT_EQ(run({"user", "ZORVANK", "OPTIONS"}), 0);
  // The brace right after the hex shows that no text member follows: the last byte is 0x80, not a
  // NUL, so the record counts as binary.
  EXPECT_NE(out_.str().find("\"size\":4,\"hex\":\"01000080\"}"), std::string::npos) << out_.str();
  ASSERT_EQ(run({"user", "ZORVANK", "COUNT"}), 0);
  EXPECT_NE(out_.str().find("\"text\":\"-42\",\"int\":-42}"), std::string::npos) << out_.str();

  ASSERT_EQ(run({"user", "ZORVANK"}), 0);
  // The keys come back in the order they were written, not sorted.
  EXPECT_NE(out_.str().find("\"keys\":[\"DIR\",\"OPTIONS\",\"COUNT\"]"), std::string::npos) << out_.str();
  ASSERT_EQ(run({"user"}), 0);
  EXPECT_NE(out_.str().find("\"applications\":[\"ZORVANK\"]"), std::string::npos) << out_.str();
}

// A profile is one of the machine's: user, system or a Velmar path on one
// of its drives. Anything else (a host path, a name with no drive) is
// refused before anything is read or made.
TEST_F(PrfCommandTest, AProfileIsUserSystemOrAVelmarPathOnADrive) {
  ASSERT_EQ(run({"C:\\VELMAR\\ZORVANK.INI", "HotKey", "inilevel", "--int", "220"}), 0) << err_.str();
  // Other spellings of one file: forward slashes and lower case, no drive letter (the boot drive
  // is meant), and a step up and back down. Each must find the 220 stored under the first
  // spelling.
  for (const char* same : {"c:/velmar/zorvank.ini", "\\VELMAR\\ZORVANK.INI", "C:\\velmar\\..\\VELMAR\\ZORVANK.INI"}) {
    ASSERT_EQ(run({same, "HotKey", "inilevel"}), 0) << same << ": " << err_.str();
    EXPECT_NE(out_.str().find("\"int\":220"), std::string::npos) << same;
  }
  const std::string host = (drive_ / "VELMAR" / "ZORVANK.INI").string();
  const fs::path cwd = fs::current_path();
  // Relative names are resolved against this folder, so a name wrongly taken as a host path would
  // leave a file under root_, where the check after the loop looks for it.
  fs::current_path(root_);
  for (const std::string& bad : {host, std::string("1:\\x"), std::string("ZORVANK.INI"), std::string("./X.INI"),
                                 std::string("Q:\\X.INI")}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(run({bad, "App", "Key", "--set", "v"}), 0);
    EXPECT_NE(err_.str().find("velmar prf: "), std::string::npos);
    EXPECT_NE(run({bad, "App", "Key"}), 0);
  }
  for (const char* made : {"1:\\x", "ZORVANK.INI", "X.INI"}) EXPECT_FALSE(fs::exists(root_ / made)) << made;
  // The current folder belongs to the whole process, so later tests need it put back. The checks
  // since the change are EXPECTs, which do not leave the test early.
  fs::current_path(cwd);
}

TEST_F(PrfCommandTest, DeletingKeysAndApplications) {
  ASSERT_EQ(run({"system", "A", "k1", "--set", "x"}), 0);
  ASSERT_EQ(run({"system", "A", "k2", "--set", "y"}), 0);
  ASSERT_EQ(run({"system", "A", "k1", "--delete"}), 0);
  EXPECT_EQ(run({"system", "A", "k1"}), 1);
  EXPECT_EQ(run({"system", "A", "k2"}), 0);
  ASSERT_EQ(run({"system", "A", "--delete"}), 0);
  // With its last key gone the application is unknown, not empty, hence 1 and the message checked
  // next.
  EXPECT_EQ(run({"system", "A"}), 1);
  EXPECT_NE(err_.str().find("no application"), std::string::npos);
}

TEST_F(PrfCommandTest, MissingThingsExitWithOne) {
  ASSERT_EQ(run({"user", "A", "k", "--set", "x"}), 0);
  EXPECT_EQ(run({"user", "A", "nokey"}), 1);
  EXPECT_NE(err_.str().find("nokey"), std::string::npos);
  EXPECT_EQ(run({"user", "NoApp"}), 1);
  EXPECT_EQ(run({"Q:\\X.INI"}), 1);
  EXPECT_NE(err_.str().find("Q:"), std::string::npos);
}

// Reading a damaged profile only reports it. The first write moves it aside and starts a new one,
// and the copy must still hold the old bytes exactly.
TEST_F(PrfCommandTest, ADamagedProfileIsReportedAndSetAsideOnWrite) {
  ASSERT_EQ(run({"user"}), 0);  // the machine, with its drive C:
  spit(drive_ / "BROKEN.INI", std::string(2048, '\x7f'));
  EXPECT_EQ(run({"C:\\BROKEN.INI"}), 1);
  EXPECT_NE(err_.str().find("not a profile"), std::string::npos) << err_.str();
  ASSERT_EQ(run({"C:\\BROKEN.INI", "A", "k", "--set", "v"}), 0) << err_.str();
  EXPECT_NE(err_.str().find("BROKEN.INI.damaged"), std::string::npos) << err_.str();
  EXPECT_EQ(slurp(drive_ / "BROKEN.INI.damaged"), std::string(2048, '\x7f'));
}

TEST_F(PrfCommandTest, BadUsageExitsWithTwo) {
  // Each row breaks one rule of the usage: too few or too many words, a write without a key, a
  // delete without an application, a value of the wrong form or none at all, two actions at once,
  // an unknown option, or an empty name. "abc" fails for its odd digit, "zz" for not being
  // hexadecimal.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"user", "A", "k", "extra"},
      {"user", "A", "--set", "x"},
      {"user", "--delete"},
      {"user", "A", "k", "--int", "12x"},
      {"user", "A", "k", "--hex", "abc"},
      {"user", "A", "k", "--hex", "zz"},
      {"user", "A", "k", "--set"},
      {"user", "A", "k", "--set", "x", "--delete"},
      {"user", "A", "k", "--frob"},
      {"user", "", "k", "--set", "x"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(run(args), 2) << shown;
    EXPECT_FALSE(err_.str().empty()) << shown;
    // Scripts read out as JSON, so a refused command must leave it empty and explain itself on
    // err.
    EXPECT_TRUE(out_.str().empty()) << shown;
  }
}

}  // namespace
}  // namespace velmar::profile
