// The diskette builder: files spread over diskettes under the capacity,
// INSTALL.INI read back as the installer reads it, every file recovered.
#include "unpack/DisketteSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "profile/ProfileFile.h"
#include "unpack/PackedFile.h"

namespace fs = std::filesystem;

namespace velmar::unpack {
namespace {

// INSTALL.INI as the installer reads it: strings end at their NUL, integers
// are decimal text, the file list lies in the application NAME names.
struct ScriptFile {
  std::string src, trg;
  // dsk counts from 1 and picks the folder DISK1, DISK2 and so on. sze is the size of the file
  // once unpacked, not the size it takes on the diskette.
  long dsk = 0, sze = 0;
  unsigned long map = 0;
};
struct Script {
  long disk = 0;
  std::vector<std::string> labels;
  std::string name;
  std::vector<ScriptFile> files;
};

std::optional<std::string> readString(profile::ProfileFile& ini, const std::string& app, const std::string& key) {
  auto r = ini.read(app, key);
  if (!r || !*r) return std::nullopt;
  std::string s = **r;
  // Without a NUL, find gives npos and substr keeps the whole string.
  return s.substr(0, s.find('\0'));
}

// The order of reads matters: DISK says how many labels to ask for, and NAME gives the application
// in which FILES and the numbered keys are then looked up. Missing strings become "?" or "", so a
// bad script shows up as a failed comparison in the test.
Script readScript(const fs::path& path) {
  profile::ProfileFile ini(path);
  Script s;
  // A missing number becomes 0, so without DISK or FILES the loops below do not run and the lists
  // stay empty.
  auto integer = [&](const std::string& app, const std::string& key) {
    auto v = readString(ini, app, key);
    return v ? std::strtol(v->c_str(), nullptr, 10) : 0L;
  };
  s.disk = integer("PRODUCT", "DISK");
  for (long i = 1; i <= s.disk; ++i) s.labels.push_back(readString(ini, "PRODUCT", "LABEL" + std::to_string(i)).value_or("?"));
  s.name = readString(ini, "PRODUCT", "NAME").value_or("");
  const long files = integer(s.name, "FILES");
  for (long i = 1; i <= files; ++i) {
    const std::string n = std::to_string(i);
    ScriptFile f;
    f.src = readString(ini, s.name, "SRC" + n).value_or("?");
    // "?" keeps a missing key apart from an empty one: files without a target folder are expected
    // to have TRG present and empty.
    f.trg = readString(ini, s.name, "TRG" + n).value_or("?");
    f.dsk = integer(s.name, "DSK" + n);
    f.sze = std::strtol(readString(ini, s.name, "SZE" + n).value_or("-1").c_str(), nullptr, 10);
    // Base 0 lets the prefix choose the base: 0x84 is read as hexadecimal, 010 as octal 8, 132 as
    // decimal. A missing key gives 0.
    f.map = std::strtoul(readString(ini, s.name, "MAP" + n).value_or("").c_str(), nullptr, 0);
    s.files.push_back(f);
  }
  return s;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// readHeader leaves the stream at the compressed frame, so unpackBody has to follow on the same
// stream. The recorded name goes back through `name`, the content as the result.
std::string unpackFile(const fs::path& p, std::string* name) {
  std::FILE* in = std::fopen(p.c_str(), "rb");
  auto header = readHeader(in);
  EXPECT_TRUE(header.ok()) << p;
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(unpackBody(in, *header, out).fault, UnpackFault::None) << p;
  *name = header->name;
  // Writing left the position at the end, where the reads below would find nothing.
  std::rewind(out);
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
  std::fclose(in);
  std::fclose(out);
  return s;
}

// Each test gets a new folder of its own: sources go into "in", and the tests build the set into
// "out" beside it.
class DisketteSetTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/zrvdisk-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    dir_ = templ;
    fs::create_directories(dir_ / "in");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file of incompressible bytes, so its packed size is close to its size.
  fs::path makeFile(const std::string& name, std::size_t size) {
    // The seed depends on the size and the length of the name alone, so each run packs the same
    // bytes and a failure can be repeated.
    std::mt19937 gen(static_cast<unsigned>(size + name.size()));
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the path is returned.
    std::ofstream(dir_ / "in" / name, std::ios::binary) << s;
    return dir_ / "in" / name;
  }

  fs::path dir_;
};

TEST_F(DisketteSetTest, SpreadsFilesUnderTheCapacityAndDescribesThemInTheScript) {
  // The columns after the name are target folder and map value. "-" leaves the folder empty while
  // still giving a map, quotes hold a name with a blank, and 010 is octal, hence the 8 expected
  // below.
  const std::string list =
      "# a test set\n"
      "setup INSTALL.EXE\n"
      "packed ZORVANK.EXE - 0x4\n"
      "packed ZORVHOOK.DLL - 0x84\n"
      "packed \"READ ME.TXT\" \\DOC 010\n"
      "packed EMPTY.DAT\n"
      "packed ONE.DAT - 0x80000000\n";
  makeFile("INSTALL.EXE", 3000);
  makeFile("ZORVANK.EXE", 20000);
  makeFile("ZORVHOOK.DLL", 30000);
  makeFile("READ ME.TXT", 9000);
  makeFile("EMPTY.DAT", 0);
  makeFile("ONE.DAT", 1);
  auto files = parseFileList(list, dir_ / "in");
  ASSERT_TRUE(files.ok()) << files.error().message;
  SetOptions options;
  // 40960 bytes against sources of 62001 incompressible bytes, so one diskette cannot hold them.
  options.capacity = 40 * 1024;
  auto report = buildDisketteSet(*files, dir_ / "out", options);
  ASSERT_TRUE(report.ok()) << report.error().message;

  ASSERT_GE(report->diskettes.size(), 2u);
  for (const auto& d : report->diskettes) {
    std::uint64_t used = 0;
    // Summed from the files really in the folder, so the reported use has to count the script and
    // the marker too, not just the packed files.
    for (const auto& e : fs::directory_iterator(dir_ / "out" / d.folder)) used += sectorBytes(fs::file_size(e));
    EXPECT_EQ(used, d.used) << d.folder;
    EXPECT_LE(used, options.capacity) << d.folder;
  }
  EXPECT_TRUE(fs::exists(dir_ / "out/DISK1/INSTALL.EXE"));
  EXPECT_EQ(readFile(dir_ / "out/DISK1/INSTALL.EXE"), readFile(dir_ / "in/INSTALL.EXE"));

  Script s = readScript(dir_ / "out/DISK1/INSTALL.INI");
  EXPECT_EQ(s.disk, static_cast<long>(report->diskettes.size()));
  EXPECT_EQ(s.name, "ZORVANK2");
  for (long d = 1; d <= s.disk; ++d) {
    const std::string& label = s.labels[d - 1];
    // Twelve characters are an 8.3 name: eight, the dot and three. The label is also the name of a
    // file on the diskette.
    EXPECT_LE(label.size(), 12u);
    EXPECT_TRUE(fs::exists(dir_ / "out" / ("DISK" + std::to_string(d)) / label)) << "marker of diskette " << d;
    // A label found on two diskettes could not tell which of them is in the drive.
    for (long other = 1; other <= s.disk; ++other) {
      if (other != d) {
        EXPECT_FALSE(fs::exists(dir_ / "out" / ("DISK" + std::to_string(other)) / label));
      }
    }
  }
  // In the order of the list, which the script has to keep. INSTALL.EXE is absent because a setup
  // file is copied as it is and gets no entry.
  const struct {
    const char* original;
    const char* src;
    const char* trg;
    unsigned long map;
  } want[] = {
      {"ZORVANK.EXE", "ZORVANK.EX_", "", 0x4},   {"ZORVHOOK.DLL", "ZORVHOOK.DL_", "", 0x84},
      {"READ ME.TXT", "READ ME.TX_", "\\DOC", 8}, {"EMPTY.DAT", "EMPTY.DA_", "", 0},
      {"ONE.DAT", "ONE.DA_", "", 0x80000000},
  };
  // An ASSERT, since the loop uses the same index for both lists.
  ASSERT_EQ(s.files.size(), std::size(want));
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    const ScriptFile& f = s.files[i];
    EXPECT_EQ(f.src, want[i].src);
    EXPECT_EQ(f.trg, want[i].trg);
    EXPECT_EQ(f.map, want[i].map) << f.src;
    ASSERT_GE(f.dsk, 1);
    ASSERT_LE(f.dsk, s.disk);
    const fs::path packed = dir_ / "out" / ("DISK" + std::to_string(f.dsk)) / f.src;
    ASSERT_TRUE(fs::exists(packed)) << f.src << " on diskette " << f.dsk;
    std::string name;
    const std::string content = unpackFile(packed, &name);
    EXPECT_EQ(name, want[i].original);
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(content == readFile(dir_ / "in" / want[i].original)) << f.src;
    EXPECT_EQ(f.sze, static_cast<long>(content.size())) << f.src;
  }
}

// Both kinds of line can be optional. The missing files are reported in list order, and the one
// that remains is numbered 1, with no gap for those left out.
TEST_F(DisketteSetTest, AnOptionalFileThatIsNotBuiltIsLeftOut) {
  makeFile("ZORVANK.EXE", 100);
  auto files = parseFileList("optional setup INSTALL.EXE\noptional packed INSTALLP.HLP\npacked ZORVANK.EXE\n", dir_ / "in");
  ASSERT_TRUE(files.ok());
  auto report = buildDisketteSet(*files, dir_ / "out", SetOptions{});
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->leftOut, (std::vector<std::string>{"INSTALL.EXE", "INSTALLP.HLP"}));
  ASSERT_EQ(report->diskettes.size(), 1u);
  Script s = readScript(dir_ / "out/DISK1/INSTALL.INI");
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0].src, "ZORVANK.EX_");
}

// The two files take 40000 of the 40960 bytes before frames, script and marker are added, so the
// first set needs DISK2. That is asserted first, or its absence after the second build would prove
// nothing.
TEST_F(DisketteSetTest, ANewSetReplacesTheOldOne) {
  makeFile("A.EXE", 10000);
  makeFile("B.EXE", 30000);
  SetOptions small;
  small.capacity = 40 * 1024;
  auto two = parseFileList("packed A.EXE\npacked B.EXE\n", dir_ / "in");
  ASSERT_TRUE(buildDisketteSet(*two, dir_ / "out", small).ok());
  ASSERT_TRUE(fs::exists(dir_ / "out/DISK2"));
  auto one = parseFileList("packed A.EXE\n", dir_ / "in");
  ASSERT_TRUE(buildDisketteSet(*one, dir_ / "out", small).ok());
  EXPECT_FALSE(fs::exists(dir_ / "out/DISK2"));
  EXPECT_EQ(readScript(dir_ / "out/DISK1/INSTALL.INI").disk, 1);
}

TEST_F(DisketteSetTest, RefusesWhatCannotMakeAGoodSet) {
  makeFile("BIG.EXE", 50000);
  // A.EXE and A.EXF both pack to A.EX_, so the second would overwrite the first on a diskette.
  makeFile("A.EXE", 10);
  makeFile("A.EXF", 10);
  // The file exists, so its refusal comes from the name and not from a missing source.
  makeFile("ZORVANK.DK1", 10);
  SetOptions small;
  small.capacity = 40 * 1024;
  const struct {
    const char* what;
    const char* list;
  } cases[] = {
      {"a file bigger than a diskette", "packed BIG.EXE\n"},
      {"a file that is not there", "packed GONE.EXE\n"},
      {"two files packed to one name", "packed A.EXE\npacked A.EXF\n"},
      {"a file named like a marker", "setup ZORVANK.DK1\npacked A.EXE\n"},
      {"nothing to install", "setup A.EXE\n"},
      {"the installer's files too big for diskette 1", "setup BIG.EXE\npacked A.EXE\n"},
  };
  for (const auto& c : cases) {
    auto files = parseFileList(c.list, dir_ / "in");
    // Parsing must succeed, even for the file that is not there: this shows that the builder is
    // what refuses the set.
    ASSERT_TRUE(files.ok()) << c.what;
    EXPECT_FALSE(buildDisketteSet(*files, dir_ / "out", small).ok()) << c.what;
  }
}

// Line numbers count comments and blank lines too: in the second case the bad line is the third.
TEST(FileList, BadLinesSayWhere) {
  const struct {
    const char* list;
    const char* line;
  } cases[] = {
      {"packed\n", "line 1"},
      {"# comment\n\nsetup A B\n", "line 3"},
      {"packed A.EXE - 0xZZ\n", "line 1"},
      {"copy A.EXE\n", "line 1"},
      {"packed \"A.EXE\n", "line 1"},
      {"optional\n", "line 1"},
      {"packed A.EXE - 4 5\n", "line 1"},
  };
  for (const auto& c : cases) {
    auto files = parseFileList(c.list, "/tmp");
    ASSERT_FALSE(files.ok()) << c.list;
    EXPECT_NE(files.error().message.find(c.line), std::string::npos) << files.error().message;
  }
}

}  // namespace
}  // namespace velmar::unpack
