#include "unpack/Arguments.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmar::unpack {
namespace {

TEST(UnpackArguments, ParsesSourceAndTarget) {
  const struct {
    const char* text;
    const char* source;
    const char* target;
  } cases[] = {
      {"A:\\ZORVANK.EX_ C:\\ZORVANK", "A:\\ZORVANK.EX_", "C:\\ZORVANK"},
      {"A:\\ZORVANK.EX_ C:\\VELMAR\\APPS\\", "A:\\ZORVANK.EX_", "C:\\VELMAR\\APPS\\"},
      {"  A:\\X.EX_   C:\\  ", "A:\\X.EX_", "C:\\"},
      {"\"A:\\MY FILES\\X.EX_\" \"C:\\PROGRAM FILES\\ZRV\"", "A:\\MY FILES\\X.EX_", "C:\\PROGRAM FILES\\ZRV"},
      {"A:\\X.EX_ \"C:\\TWO  BLANKS\"", "A:\\X.EX_", "C:\\TWO  BLANKS"},
      {"C:\\\"A B\"\\X.EX_ D:", "C:\\A B\\X.EX_", "D:"},  // a quote may start inside a word
      {"A:\\X.EX_\tC:\\T", "A:\\X.EX_", "C:\\T"},
  };
  for (const auto& c : cases) {
    auto args = parseUnpackArguments(c.text);
    ASSERT_TRUE(args.ok()) << c.text << ": " << args.error().message;
    EXPECT_EQ(args->source, c.source) << c.text;
    EXPECT_EQ(args->target, c.target) << c.text;
  }
}

TEST(UnpackArguments, RefusesWhatIsNotOneSourceAndOneTarget) {
  const char* cases[] = {
      "",
      "A:\\X.EX_",
      "A:\\MY FILES\\X.EX_ C:\\T",  // a blank in an unquoted path splits it
      "A:\\X.EX_ C:\\T EXTRA",
      "\"A:\\X.EX_ C:\\T",          // quote not closed
      "\"\" C:\\T",                 // empty source
  };
  for (const char* c : cases) EXPECT_FALSE(parseUnpackArguments(c).ok()) << c;
  EXPECT_FALSE(parseUnpackArguments(std::string_view("A:\\X\0Y C:\\T", 11)).ok());
}

// The installer puts one blank between the two paths and no quotes, so a
// blank in either path is told from the separator by what exists.
TEST(UnpackArguments, CutsUnquotedPathsWhereAFileAndAFolderAre) {
  const std::vector<std::string> files = {"A:\\ZORVANK.EX_", "A:\\MY FILES\\X.EX_"};
  const std::vector<std::string> folders = {"C:\\ZORVANK 2", "C:\\ZORVANK", "C:\\A  B\\APPS"};
  const auto fits = [&](const UnpackArguments& a) {
    return std::find(files.begin(), files.end(), a.source) != files.end() &&
           std::find(folders.begin(), folders.end(), a.target) != folders.end();
  };
  const struct {
    const char* text;
    const char* source;
    const char* target;
  } cases[] = {
      {"A:\\ZORVANK.EX_ C:\\ZORVANK 2", "A:\\ZORVANK.EX_", "C:\\ZORVANK 2"},
      {"A:\\MY FILES\\X.EX_ C:\\ZORVANK", "A:\\MY FILES\\X.EX_", "C:\\ZORVANK"},
      {"A:\\MY FILES\\X.EX_ C:\\A  B\\APPS", "A:\\MY FILES\\X.EX_", "C:\\A  B\\APPS"},
      {"A:\\ZORVANK.EX_ C:\\ZORVANK", "A:\\ZORVANK.EX_", "C:\\ZORVANK"},  // two words: no look needed
  };
  for (const auto& c : cases) {
    auto args = parseUnpackArguments(c.text, fits);
    ASSERT_TRUE(args.ok()) << c.text << ": " << args.error().message;
    EXPECT_EQ(args->source, c.source) << c.text;
    EXPECT_EQ(args->target, c.target) << c.text;
  }
  EXPECT_FALSE(parseUnpackArguments("A:\\ZORVANK.EX_ C:\\ZORVANK 3", fits).ok());
  EXPECT_FALSE(parseUnpackArguments("A:\\ZORVANK.EX_", fits).ok());
  EXPECT_FALSE(parseUnpackArguments("\"A:\\ZORVANK.EX_ C:\\ZORVANK 2", fits).ok());
}

// However the starter split the block into words, joining them gives back
// the two paths.
TEST(UnpackArguments, JoinsWhatTheProgramWasGiven) {
  const struct {
    std::vector<const char*> argv;
    const char* source;
    const char* target;
  } cases[] = {
      {{"UNPACK.EXE", "A:\\X.EX_ C:\\T"}, "A:\\X.EX_", "C:\\T"},                          // the block as one word
      {{"UNPACK.EXE", "A:\\X.EX_", "C:\\T"}, "A:\\X.EX_", "C:\\T"},                       // split at the blank
      {{"UNPACK.EXE", "A:\\MY FILES\\X.EX_", "C:\\T"}, "A:\\MY FILES\\X.EX_", "C:\\T"},   // quotes taken away
      {{"UNPACK.EXE", "\"A:\\MY", "FILES\\X.EX_\"", "C:\\T"}, "A:\\MY FILES\\X.EX_", "C:\\T"},  // split in the quote
  };
  for (const auto& c : cases) {
    auto args = parseUnpackArguments(joinArguments(static_cast<int>(c.argv.size()), c.argv.data()));
    ASSERT_TRUE(args.ok()) << c.argv[1];
    EXPECT_EQ(args->source, c.source);
    EXPECT_EQ(args->target, c.target);
  }
}

}  // namespace
}  // namespace velmar::unpack
