/*
 * Exercises ProfileFile through its public calls, on real files in the temporary folder that
 * TestMachine makes afresh for each test. Plain tests cover storage, order, removal and several
 * objects on one path, while the parameterised DamagedProfile suite runs one body over different
 * kinds of broken file. Most reads pass through value(), which flattens an error, a missing record
 * or the stored bytes into one string to compare. A second ProfileFile built on the same path
 * shows what reached the disk rather than what the first object may remember.
 */
#include "profile/ProfileFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "profile/TestMachine.h"

namespace fs = std::filesystem;

namespace velmar::profile {
namespace {

class ProfileFileTest : public testing::TestMachine {
 protected:
  fs::path file() const { return root_ / "TEST.INI"; }

  // A profile with enough records to span many database pages.
  void writeManyRecords(ProfileFile& p, int count) {
    // Name, key and content all follow from the index, so a test can recompute what record i must
    // hold: i = 30 gives App2, key30 and 300 times 'e' (30 % 26 = 4).
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(p.write("App" + std::to_string(i % 7), "key" + std::to_string(i), std::string(300, char('a' + i % 26))));
  }
};

std::string value(ProfileFile& p, std::string_view app, std::string_view key) {
  auto r = p.read(app, key);
  if (!r) return "<error: " + r.error().message + ">";
  if (!*r) return "<none>";
  return **r;
}

// Takes a temporary, so a test can read through a newly built object in one expression. Inside, p
// is an lvalue, so the call goes to the overload above and does not recurse.
std::string value(ProfileFile&& p, std::string_view app, std::string_view key) { return value(p, app, key); }

TEST_F(ProfileFileTest, NothingIsCreatedUntilTheFirstWrite) {
  ProfileFile p(file());
  EXPECT_EQ(value(p, "A", "k"), "<none>");
  ASSERT_TRUE(p.applications());
  EXPECT_TRUE(p.applications()->empty());
  EXPECT_TRUE(p.removeKey("A", "k"));
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(p.write("A", "k", "v"));
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(value(p, "A", "k"), "v");
}

TEST_F(ProfileFileTest, RecordsKeepTheirBytesAndTheOrderTheyWereFirstWritten) {
  ProfileFile p(file());
  // The explicit length of 7 keeps the NULs; built from the literal alone, the string would end at
  // its leading NUL and be empty.
  const std::string binary("\0\xff\x01\x80zz\0", 7);
  ASSERT_TRUE(p.write("Zeta", "b", binary));
  // An empty record still exists: it must read back as "" and not as a missing one.
  ASSERT_TRUE(p.write("Alpha", "x", ""));
  ASSERT_TRUE(p.write("Zeta", "a", "2"));
  ASSERT_TRUE(p.write("Zeta", "b", "over"));  // rewriting keeps the key's place
  ASSERT_TRUE(p.write("zeta", "b", "case matters"));
  EXPECT_EQ(*p.applications(), (std::vector<std::string>{"Zeta", "Alpha", "zeta"}));
  EXPECT_EQ(*p.keys("Zeta"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(value(p, "Zeta", "b"), "over");
  EXPECT_EQ(value(p, "zeta", "b"), "case matters");
  EXPECT_EQ(value(p, "Alpha", "x"), "");
  ASSERT_TRUE(p.write("Zeta", "b", binary));
  EXPECT_EQ(value(ProfileFile(file()), "Zeta", "b"), binary);
}

TEST_F(ProfileFileTest, RemovingKeysAndApplications) {
  ProfileFile p(file());
  ASSERT_TRUE(p.write("A", "1", "x"));
  ASSERT_TRUE(p.write("A", "2", "y"));
  ASSERT_TRUE(p.write("B", "1", "z"));
  ASSERT_TRUE(p.removeKey("A", "1"));
  EXPECT_EQ(value(p, "A", "1"), "<none>");
  EXPECT_EQ(value(p, "A", "2"), "y");
  ASSERT_TRUE(p.removeApplication("A"));
  EXPECT_EQ(*p.applications(), std::vector<std::string>{"B"});
  EXPECT_TRUE(p.keys("A")->empty());
}

TEST_F(ProfileFileTest, AnotherObjectOnTheSameFileSeesWritesAtOnce) {
  ProfileFile writer(file()), reader(file());
  // This read makes the reader meet a missing file first; it must then notice the file's creation
  // without being rebuilt.
  EXPECT_EQ(value(reader, "A", "k"), "<none>");
  ASSERT_TRUE(writer.write("A", "k", "1"));
  EXPECT_EQ(value(reader, "A", "k"), "1");
  ASSERT_TRUE(writer.write("A", "k", "2"));
  EXPECT_EQ(value(reader, "A", "k"), "2");
}

TEST_F(ProfileFileTest, AnEmptyFileIsAnEmptyProfile) {
  spit(file(), "");
  ProfileFile p(file());
  EXPECT_EQ(value(p, "A", "k"), "<none>");
  ASSERT_TRUE(p.write("A", "k", "v"));
  // A zero-length file counts as neither damaged nor foreign, so nothing is renamed.
  EXPECT_FALSE(p.setAsidePath());
  EXPECT_EQ(value(p, "A", "k"), "v");
}

std::string randomBytes(std::size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A valid database of some other program, not a profile.
void writeForeignDatabase(const fs::path& p) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE mail(id, body); INSERT INTO mail VALUES (1, 'hello');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

struct DamageCase {
  const char* name;
  void (*damage)(ProfileFileTest& t, const fs::path& p);
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedProfile : public ProfileFileTest, public ::testing::WithParamInterface<DamageCase> {
 public:
  // Public because the damage functions, which are not members, call it. The ProfileFile is
  // destroyed on return, before the caller starts to damage the file.
  void makeProfile(const fs::path& p) {
    ProfileFile f(p);
    writeManyRecords(f, 200);
  }
};

TEST_P(DamagedProfile, ReadsFailAndTheNextWriteKeepsTheDamagedFileAside) {
  GetParam().damage(*this, file());
  // Taken after the damage and before a ProfileFile opens the path; the file after reading and the
  // file set aside are both compared with it.
  const std::string evidence = slurp(file());

  ProfileFile p(file());
  // Every read either fails or returns a record that was really written;
  // none crashes or invents data.
  for (int i = 0; i < 200; ++i) {
    auto r = p.read("App" + std::to_string(i % 7), "key" + std::to_string(i));
    if (r && *r) {
      EXPECT_EQ(**r, std::string(300, char('a' + i % 26)));
    }
  }
  if (auto apps = p.applications()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const std::string& app : *apps) EXPECT_EQ(app.rfind("App", 0), 0u) << app;
  }
  EXPECT_EQ(slurp(file()), evidence) << "reading must not change the file";

  ASSERT_TRUE(p.write("New", "k", "fresh")) << "a write must not fail for ever on a damaged file";
  ASSERT_TRUE(p.setAsidePath());
  EXPECT_EQ(p.setAsidePath()->parent_path(), file().parent_path());
  EXPECT_EQ(p.setAsidePath()->filename(), "TEST.INI.damaged");
  EXPECT_EQ(slurp(*p.setAsidePath()), evidence);
  EXPECT_EQ(value(p, "New", "k"), "fresh");
  EXPECT_EQ(*p.applications(), std::vector<std::string>{"New"});
  EXPECT_EQ(value(ProfileFile(file()), "New", "k"), "fresh");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedProfile,
    ::testing::Values(
        DamageCase{"random_bytes", [](ProfileFileTest& t, const fs::path& p) { t.spit(p, randomBytes(5000)); }},
        DamageCase{"text_file", [](ProfileFileTest& t, const fs::path& p) { t.spit(p, "[HotKey]\ndefs=1\n"); }},
        DamageCase{"foreign_database", [](ProfileFileTest&, const fs::path& p) { writeForeignDatabase(p); }},
        DamageCase{"truncated",
                   [](ProfileFileTest& t, const fs::path& p) {
                     // The cast is valid because these cases are instantiated for DamagedProfile,
                     // so t is one.
                     static_cast<DamagedProfile&>(t).makeProfile(p);
                     fs::resize_file(p, fs::file_size(p) / 2);
                   }},
        DamageCase{"cut_to_header",
                   [](ProfileFileTest& t, const fs::path& p) {
                     static_cast<DamagedProfile&>(t).makeProfile(p);
                     fs::resize_file(p, 100);
                   }},
        DamageCase{"page_overwritten",
                   [](ProfileFileTest& t, const fs::path& p) {
                     static_cast<DamagedProfile&>(t).makeProfile(p);
                     std::string bytes = t.slurp(p);
                     // Overwrites 192 bytes, offsets 4104 to 4295. The SQLite header at the start
                     // of the file stays intact, so it does not give the damage away.
                     for (std::size_t i = 4096 + 8; i < 4096 + 200; ++i) bytes[i] = '\x5a';
                     t.spit(p, bytes);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileFileTest, EachDamagedFileIsKeptUnderItsOwnName) {
  for (int round = 1; round <= 3; ++round) {
    spit(file(), "garbage " + std::to_string(round));
    // A new object each round knows nothing of the earlier ones, so the free name has to come from
    // the files present: the first has no number, the second ends in .2.
    ProfileFile p(file());
    ASSERT_TRUE(p.write("A", "k", "v"));
    ASSERT_TRUE(p.setAsidePath());
    EXPECT_EQ(slurp(*p.setAsidePath()), "garbage " + std::to_string(round));
  }
  EXPECT_TRUE(fs::exists(root_ / "TEST.INI.damaged"));
  EXPECT_TRUE(fs::exists(root_ / "TEST.INI.damaged.2"));
  EXPECT_TRUE(fs::exists(root_ / "TEST.INI.damaged.3"));
}

TEST_F(ProfileFileTest, AFileReplacedByAnotherProgramIsFollowed) {
  ProfileFile p(file());
  ASSERT_TRUE(p.write("A", "k", "old"));
  const fs::path other = root_ / "OTHER.INI";
  {
    ProfileFile o(other);
    ASSERT_TRUE(o.write("A", "k", "swapped in"));
  }
  // p has already used the old file, so it must look at the path again rather than stay with the
  // file it opened.
  fs::rename(other, file());  // as when a diskette is changed
  EXPECT_EQ(value(p, "A", "k"), "swapped in");
}

TEST_F(ProfileFileTest, AProfileInAMissingFolderCannotBeWritten) {
  ProfileFile p(root_ / "no" / "such" / "X.INI");
  EXPECT_FALSE(p.write("A", "k", "v"));
  // To a reader, a missing folder is the same as a missing file: no record, and no error.
  EXPECT_EQ(value(p, "A", "k"), "<none>");
}

}  // namespace
}  // namespace velmar::profile
