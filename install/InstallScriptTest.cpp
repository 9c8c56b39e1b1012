// ReadInstallScript over a real profile file in a fresh machine prefix.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "INSTALL.H"

namespace {

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

// A small good script: two diskettes, three files in application "FILELIST".
Entries goodScript() {
  // Every entry here is acceptable, including the odd ones: an empty TRG1, "12ab", "010" and "
  // 77". Tests copy this map and change what they need, so a new entry must stay valid. Keys count
  // from 1 while the arrays read from them count from 0, so SRC1 ends up in files[0].
  return {
      {{"PRODUCT", "DISK"}, "2"},          {{"PRODUCT", "LABEL1"}, "ZORV.1"},
      {{"PRODUCT", "LABEL2"}, "ZORV.2"},   {{"PRODUCT", "NAME"}, "FILELIST"},
      {{"FILELIST", "FILES"}, "3"},        {{"FILELIST", "SRC1"}, "ZORVANK.EX_"},
      {{"FILELIST", "TRG1"}, ""},          {{"FILELIST", "DSK1"}, "1"},
      {{"FILELIST", "SZE1"}, "120000"},    {{"FILELIST", "MAP1"}, "0x84"},
      {{"FILELIST", "SRC2"}, "ZORVHOOK.DL_"}, {{"FILELIST", "TRG2"}, "\\"},
      {{"FILELIST", "DSK2"}, "2"},         {{"FILELIST", "SZE2"}, "12ab"},
      {{"FILELIST", "MAP2"}, "010"},       {{"FILELIST", "SRC3"}, "HELP\\ZORVANK.HL_"},
      {{"FILELIST", "TRG3"}, "\\HELP"},    {{"FILELIST", "DSK3"}, "2"},
      {{"FILELIST", "SZE3"}, " 77"},       {{"FILELIST", "MAP3"}, "0"},
  };
}

// Gives each test its own temporary machine prefix and one script_, which is freed at the end even
// if the script was refused.
class InstallScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/install-script-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    ::setenv("VELMAR_PREFIX", root_.c_str(), 1);
    std::filesystem::create_directories(root_ / "drives" / "c");
    // The global state is cleared first and maxPath set afterwards, since the reset would
    // overwrite it.
    gInstall = InstallState{};
    gInstall.maxPath = CCHMAXPATH;
  }
  void TearDown() override {
    FreeInstallScript(&script_);
    ::unsetenv("VELMAR_PREFIX");
    std::filesystem::remove_all(root_);
  }

  // Writes the entries (an empty TRG stays an empty string) and reads them.
  ULONG read(const Entries& entries) {
    // A test may read several scripts. A new file name each time (INSTALL1.INI, INSTALL2.INI)
    // keeps entries of an earlier script from filling a gap in the next one.
    std::string name = "C:\\INSTALL" + std::to_string(++count_) + ".INI";
    HINI hini = PrfOpenProfile(0, name.c_str());
    EXPECT_NE(hini, NULLHANDLE);
    for (const auto& [key, value] : entries)
      EXPECT_TRUE(PrfWriteProfileString(hini, key.first.c_str(), key.second.c_str(), value.c_str()));
    // Freeing comes before the reset, because assigning an empty struct would lose the pointers to
    // the earlier script's memory.
    FreeInstallScript(&script_);
    script_ = InstallScript{};
    ULONG rc = ReadInstallScript(hini, &script_);
    // The tests look at script_ after this close, so its strings must not depend on the open
    // profile.
    PrfCloseProfile(hini);
    return rc;
  }

  std::filesystem::path root_;
  // Starts out zeroed because read and TearDown may free it before any script has been read.
  InstallScript script_{};
  int count_ = 0;
};

TEST_F(InstallScriptTest, AGoodScriptIsReadWhole) {
  ASSERT_EQ(read(goodScript()), 0u);
  // The counts are asserted, not just expected, because the lines after them index the arrays.
  ASSERT_EQ(script_.diskCount, 2);
  EXPECT_STREQ(script_.diskettes[0].label, "ZORV.1");
  EXPECT_STREQ(script_.diskettes[1].label, "ZORV.2");
  EXPECT_STREQ(script_.fileListName, "FILELIST");
  ASSERT_EQ(script_.fileCount, 3);
  EXPECT_STREQ(script_.files[0].source, "ZORVANK.EX_");
  EXPECT_STREQ(script_.files[0].target, "");
  EXPECT_EQ(script_.files[0].disk, 1);
  EXPECT_EQ(script_.files[0].size, 120000);
  EXPECT_STREQ(script_.files[2].source, "HELP\\ZORVANK.HL_");
  EXPECT_STREQ(script_.files[2].target, "\\HELP");
  // No entry of the script supplies these two, yet the reader must leave them non-null.
  ASSERT_NE(script_.targetDir, nullptr);
  ASSERT_NE(script_.entryText, nullptr);
  EXPECT_STREQ(script_.targetDir, "");
}

TEST_F(InstallScriptTest, NumbersAreReadAsTheConversionsOfC) {
  ASSERT_EQ(read(goodScript()), 0u);
  EXPECT_EQ(script_.files[0].map, 0x84u);  // "0x84"
  EXPECT_EQ(script_.files[1].map, 8u);     // "010" is octal
  EXPECT_EQ(script_.files[1].size, 12);    // "12ab" stops at the first letter
  EXPECT_EQ(script_.files[2].size, 77);    // leading blanks are allowed
  EXPECT_EQ(script_.files[2].map, 0u);
  Entries e = goodScript();
  // The highest of 32 bits: 2147483648, one more than a signed 32-bit number can hold. The value
  // must therefore be read as unsigned.
  e[{"FILELIST", "MAP3"}] = "0x80000000";
  ASSERT_EQ(read(e), 0u);
  EXPECT_EQ(script_.files[2].map, 0x80000000u);
}

TEST_F(InstallScriptTest, ALongLabelIsCutToTwelveCharacters) {
  Entries e = goodScript();
  e[{"PRODUCT", "LABEL2"}] = "ZORVANK-DISK-TWO";
  ASSERT_EQ(read(e), 0u);
  // The label given has 16 characters. The first twelve are kept and the script is accepted, not
  // refused.
  EXPECT_STREQ(script_.diskettes[1].label, "ZORVANK-DISK");
}

TEST_F(InstallScriptTest, TheFileListIsReadFromTheApplicationNamedByName) {
  Entries e = goodScript();
  // The same keys in PRODUCT must not be taken for the file list.
  e[{"PRODUCT", "FILES"}] = "1";
  e[{"PRODUCT", "SRC1"}] = "WRONG.EX_";
  ASSERT_EQ(read(e), 0u);
  EXPECT_EQ(script_.fileCount, 3);
  EXPECT_STREQ(script_.files[0].source, "ZORVANK.EX_");
  Entries moved = goodScript();
  // Moves the whole file list to another application name. Moved entries are inserted under
  // "OTHER", which sorts after "FILELIST", so the loop meets them again but passes over them.
  for (auto it = moved.begin(); it != moved.end();) {
    if (it->first.first != "FILELIST") {
      ++it;
      continue;
    }
    // The iterator steps on before its element is taken out, as extract invalidates iterators to
    // that element only. A key in a map is constant, and the extracted node is what allows it to
    // be changed.
    auto node = moved.extract(it++);
    node.key().first = "OTHER";
    moved.insert(std::move(node));
  }
  moved[{"PRODUCT", "NAME"}] = "OTHER";
  ASSERT_EQ(read(moved), 0u);
  EXPECT_EQ(script_.fileCount, 3);
}

// One change to the good script. The field what serves both as the failure text and as the source
// of the test's name.
struct BadCase {
  const char* what;
  const char* app;
  const char* key;
  const char* value;  // nullptr: the entry is missing
};

// Takes only the parameter interface, since InstallScriptTest already brings in the Test base
// class and TestWithParam would add a second one.
class BadScript : public InstallScriptTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadScript, IsRefusedWith4033) {
  const BadCase& c = GetParam();
  Entries e = goodScript();
  // A value replaces the entry, or adds it if the key is new; a null removes it. An empty string
  // is thus a different case from a missing entry.
  if (c.value) e[{c.app, c.key}] = c.value;
  else e.erase({c.app, c.key});
  EXPECT_EQ(read(e), static_cast<ULONG>(MSG_BADSCRIPT)) << c.what;
}

// Several rows sit just past a limit of the good script: diskette 3 of 2, file 4 of 3. Both
// 4294967296 and 0x100000000 are 2 to the 32nd power, the first value that no longer fits. "large"
// is refused where "12ab" is accepted, because it has no digit to start with.
INSTANTIATE_TEST_SUITE_P(
    MissingOrInvalid, BadScript,
    ::testing::Values(
        BadCase{"no DISK", "PRODUCT", "DISK", nullptr}, BadCase{"DISK 0", "PRODUCT", "DISK", "0"},
        BadCase{"DISK negative", "PRODUCT", "DISK", "-2"}, BadCase{"DISK huge", "PRODUCT", "DISK", "1000000"},
        BadCase{"a label missing", "PRODUCT", "LABEL2", nullptr}, BadCase{"an empty label", "PRODUCT", "LABEL1", ""},
        BadCase{"a label naming a path", "PRODUCT", "LABEL1", "..\\X"},
        BadCase{"a label that is a device", "PRODUCT", "LABEL1", "CON"},
        BadCase{"a label that is a device in lower case", "PRODUCT", "LABEL2", "nul"},
        BadCase{"a label that is a device with an extension", "PRODUCT", "LABEL1", "Com1.TXT"},
        BadCase{"a label that is the printer", "PRODUCT", "LABEL2", "LPT1"},
        BadCase{"no NAME", "PRODUCT", "NAME", nullptr}, BadCase{"no FILES", "FILELIST", "FILES", nullptr},
        BadCase{"FILES 0", "FILELIST", "FILES", "0"}, BadCase{"FILES huge", "FILELIST", "FILES", "99999999"},
        BadCase{"FILES more than there are", "FILELIST", "FILES", "4"},
        BadCase{"a source missing", "FILELIST", "SRC2", nullptr},
        BadCase{"a target missing", "FILELIST", "TRG3", nullptr},
        BadCase{"a source on another drive", "FILELIST", "SRC1", "C:\\CONFIG.SYS"},
        BadCase{"a source climbing out", "FILELIST", "SRC1", "..\\..\\X"},
        BadCase{"a target climbing out", "FILELIST", "TRG2", "\\HELP\\..\\..\\VELMAR"},
        BadCase{"a target with a drive", "FILELIST", "TRG2", "D:\\"},
        BadCase{"a source longer than a path", "FILELIST", "SRC1", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        BadCase{"a diskette number 0", "FILELIST", "DSK1", "0"},
        BadCase{"a diskette number past DISK", "FILELIST", "DSK2", "3"},
        BadCase{"a size missing", "FILELIST", "SZE1", nullptr},
        BadCase{"a negative size", "FILELIST", "SZE1", "-1"},
        BadCase{"a size past 32 bits", "FILELIST", "SZE1", "4294967296"},
        BadCase{"a size with no digit", "FILELIST", "SZE1", "large"},
        BadCase{"a map missing", "FILELIST", "MAP3", nullptr},
        BadCase{"a map with no digit", "FILELIST", "MAP3", "all"},
        BadCase{"a map past 32 bits", "FILELIST", "MAP3", "0x100000000"}),
    [](const ::testing::TestParamInfo<BadCase>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "DISK 0" becomes "DISK_0".
      // Two descriptions that differ only in other characters would collide. The cast keeps a
      // negative char out of isalnum.
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(InstallScriptTest, APartlyReadScriptIsFreedWhole) {
  Entries e = goodScript();
  // MAP3 belongs to the last file, so the failure comes when earlier files have already been
  // stored.
  e.erase({"FILELIST", "MAP3"});
  ASSERT_EQ(read(e), static_cast<ULONG>(MSG_BADSCRIPT));
  // The first two entries were read and stay until the script is freed.
  EXPECT_STREQ(script_.files[1].source, "ZORVHOOK.DL_");
  FreeInstallScript(&script_);
  // Clearing the pointers is what makes the second call below, and the one in TearDown, harmless.
  EXPECT_EQ(script_.files, nullptr);
  EXPECT_EQ(script_.diskettes, nullptr);
  FreeInstallScript(&script_);  // twice is harmless
}

}  // namespace
