/*
 * Runs the Prf calls against profile files on disk, from buffer lengths up to writers killed in
 * mid-write. The two parameterised suites store a few fixed records and then make one query per
 * table row, while the other tests mix writes, queries and direct looks at the host files. The
 * calls take drive-letter paths such as C:\VELMAR\X.INI, and the host side of the same files is
 * reached through drive_ and root_ of the fixture. The tests that fork open a profile in the
 * parent first, so that the children start from a machine that already exists, and compare what is
 * left on disk once the children are gone.
 */
#include "velmar/prf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "prefix/Prefix.h"
#include "profile/TestMachine.h"

namespace fs = std::filesystem;

namespace velmar::profile {
namespace {

using PrfTest = testing::TestMachine;

// Takes the length explicitly so that an expected buffer can hold NULs. Built from the bare
// pointer, "App\0App2" would end at the first NUL and come out as "App".
std::string bytes(const char* s, std::size_t n) { return std::string(s, n); }

// ---- Reading records into buffers ------------------------------------------

struct DataCase {
  const char* name;
  const char* app;
  const char* key;
  // Goes in through *pcb and may be less than the real 8 bytes, so that a write past the stated
  // length shows up in the buffer.
  ULONG bufferLength;
  bool ok;
  // When the query fails the length passed in must still be there, which is 8 in the failing rows.
  ULONG copied;         // *pcb afterwards
  std::string buffer;   // the 8-byte buffer afterwards; it starts as "########"
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of the struct's bytes.
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class QueryData : public PrfTest, public ::testing::WithParamInterface<DataCase> {};

// The three records have 5, 0 and 1 bytes. The second application makes the full list
// "App\0App2\0\0", 10 bytes, too long for the buffer, and the key list "key\0empty\0\0" has 11, so
// both list rows are cut at 8 and succeed all the same, without a closing NUL.
TEST_P(QueryData, FillsAtMostTheLengthOrLeavesTheBufferAlone) {
  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\DATA.INI");
  ASSERT_NE(h, NULLHANDLE);
  char hello[] = "HELLO";
  ASSERT_TRUE(PrfWriteProfileData(h, "App", "key", hello, 5));
  // A length of 0 with a real pointer stores an empty record. It is the null pointer that removes
  // a key, so the two must not be mixed up.
  ASSERT_TRUE(PrfWriteProfileData(h, "App", "empty", hello, 0));
  ASSERT_TRUE(PrfWriteProfileData(h, "App2", "z", hello, 1));

  const DataCase& c = GetParam();
  char buffer[8];
  // The filler makes untouched bytes visible: a record cut to 3 leaves "HEL#####".
  std::memset(buffer, '#', sizeof buffer);
  // A copy, because the call writes the copied count back through the pointer and the table row is
  // const.
  ULONG length = c.bufferLength;
  EXPECT_EQ(PrfQueryProfileData(h, c.app, c.key, buffer, &length), c.ok ? TRUE : FALSE);
  EXPECT_EQ(length, c.copied);
  EXPECT_EQ(std::string(buffer, 8), c.buffer);
  PrfCloseProfile(h);
}

// The last argument turns each row's name into a test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryData,
    ::testing::Values(
        DataCase{"record_fits", "App", "key", 8, true, 5, "HELLO###"},
        DataCase{"record_exactly", "App", "key", 5, true, 5, "HELLO###"},
        DataCase{"record_cut_to_length", "App", "key", 3, true, 3, "HEL#####"},
        DataCase{"zero_length", "App", "key", 0, true, 0, "########"},
        DataCase{"empty_record", "App", "empty", 8, true, 0, "########"},
        DataCase{"missing_key", "App", "nokey", 8, false, 8, "########"},
        DataCase{"missing_app", "NoApp", "key", 8, false, 8, "########"},
        DataCase{"key_list", "App", nullptr, 8, true, 8, bytes("key\0empt", 8)},
        DataCase{"app_list_cut", nullptr, nullptr, 8, true, 8, bytes("App\0App2", 8)},
        DataCase{"keys_of_missing_app", "NoApp", nullptr, 8, false, 8, "########"},
        DataCase{"empty_app_name", "", "key", 8, false, 8, "########"},
        DataCase{"empty_key_name", "App", "", 8, false, 8, "########"}),
    [](const auto& info) { return std::string(info.param.name); });

// A name list counts each name with its NUL and one more NUL at the end: k1 and k2 give 3 + 3 + 1
// = 7, A and B give 2 + 2 + 1 = 5. Data records count only the bytes given, here 300.
TEST_F(PrfTest, SizesOfRecordsAndNameLists) {
  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\SIZES.INI");
  char data[300] = {};
  ASSERT_TRUE(PrfWriteProfileData(h, "A", "k1", data, 300));
  ASSERT_TRUE(PrfWriteProfileString(h, "A", "k2", "text"));
  ASSERT_TRUE(PrfWriteProfileString(h, "B", "x", ""));
  ULONG size = 0;
  ASSERT_TRUE(PrfQueryProfileSize(h, "A", "k1", &size));
  EXPECT_EQ(size, 300u);
  ASSERT_TRUE(PrfQueryProfileSize(h, "A", "k2", &size));
  EXPECT_EQ(size, 5u);  // the string with its NUL
  ASSERT_TRUE(PrfQueryProfileSize(h, "A", nullptr, &size));
  EXPECT_EQ(size, std::string_view("k1\0k2\0\0", 7).size());
  ASSERT_TRUE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
  EXPECT_EQ(size, 5u);  // "A\0B\0\0"
  // The odd value shows that a failed query leaves the caller's size alone.
  size = 77;
  EXPECT_FALSE(PrfQueryProfileSize(h, "A", "nokey", &size));
  EXPECT_EQ(size, 77u);
  EXPECT_FALSE(PrfQueryProfileSize(h, "A", "k1", nullptr));

  char list[16];
  // The buffer has more room than the list needs, so the call must lower the length from 16 to 7.
  ULONG length = sizeof list;
  ASSERT_TRUE(PrfQueryProfileData(h, "A", nullptr, list, &length));
  EXPECT_EQ(std::string(list, length), std::string("k1\0k2\0\0", 7));
}

TEST_F(PrfTest, AnEmptyProfileListsNoApplications) {
  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\EMPTY.INI");
  ULONG size = 0;
  // Nothing has been written, yet the query succeeds: the list of an empty profile is just its
  // closing NUL, 1 byte. Asking for the keys of a missing application fails instead.
  ASSERT_TRUE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
  EXPECT_EQ(size, 1u);
}

// ---- Strings and integers ----------------------------------------------------

struct StringCase {
  const char* name;
  const char* key;
  // Null means no default, and then a missing key returns 0 and leaves the buffer alone. An empty
  // default is a real string and returns 1 for its NUL.
  const char* defaultText;
  ULONG bufferMax;
  // Counts the terminating NUL: "C:\ZORVANK" has 10 characters, so a full copy returns 11.
  ULONG returned;
  std::string buffer;  // the 16-byte buffer afterwards, starting as '#'
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class QueryString : public PrfTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(QueryString, CopiesTheStringOrTheDefault) {
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", "C:\\ZORVANK"));
  // The first 3 bytes form a record with no NUL, and all 5 form one with a NUL before the X. Both
  // must read as "ABC" with a NUL, which is 4 bytes.
  char raw[] = {'A', 'B', 'C', '\0', 'X'};
  ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "ZORVANK", "RAW", raw, 3));
  ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "ZORVANK", "NULINSIDE", raw, 5));

  const StringCase& c = GetParam();
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "ZORVANK", c.key, c.defaultText, buffer, c.bufferMax), c.returned);
  EXPECT_EQ(std::string(buffer, 16), c.buffer);
}

// Unlike a data query, a string query keeps room for the NUL when it cuts. With 4 bytes of room
// the result is "C:\" and a NUL, with 1 byte the NUL alone, and with 0 nothing is written. A
// default is cut by the same rule.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryString,
    ::testing::Values(
        StringCase{"fits", "DIR", nullptr, 16, 11, bytes("C:\\ZORVANK\0#####", 16)},
        StringCase{"cut_and_terminated", "DIR", nullptr, 4, 4, bytes("C:\\\0############", 16)},
        StringCase{"one_byte_buffer", "DIR", nullptr, 1, 1, bytes("\0###############", 16)},
        StringCase{"zero_buffer", "DIR", nullptr, 0, 0, "################"},
        StringCase{"record_has_priority", "DIR", "dflt", 16, 11, bytes("C:\\ZORVANK\0#####", 16)},
        StringCase{"missing_uses_default", "NONE", "dflt", 16, 5, bytes("dflt\0###########", 16)},
        StringCase{"default_cut", "NONE", "default", 4, 4, bytes("def\0############", 16)},
        StringCase{"empty_default", "NONE", "", 16, 1, bytes("\0###############", 16)},
        StringCase{"missing_without_default", "NONE", nullptr, 16, 0, "################"},
        StringCase{"record_without_nul", "RAW", nullptr, 16, 4, bytes("ABC\0############", 16)},
        StringCase{"string_ends_at_nul", "NULINSIDE", nullptr, 16, 4, bytes("ABC\0############", 16)}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading takes leading blanks, a sign and digits and stops at the first other character, so "
// -12abc" gives -12. Text without digits gives 0, since the key exists and the default is for
// missing keys only. Values out of range stop at the 32-bit limits; the lowest is spelled
// -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
TEST_F(PrfTest, IntegersAreDecimalTextAndMissingReadsAsTheDefault) {
  const HINI h = HINI_USERPROFILE;
  struct {
    const char* text;
    LONG expected;
  } cases[] = {{"3000", 3000}, {"0", 0}, {" -12abc", -12}, {"+7", 7}, {"abc", 0}, {"", 0},
               {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(PrfWriteProfileString(h, "PRODUCT", "DISK", c.text));
    // 55 is none of the expected values, so falling back to the default by mistake would show.
    EXPECT_EQ(PrfQueryProfileInt(h, "PRODUCT", "DISK", 55), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(PrfQueryProfileInt(h, "PRODUCT", "FILES", 0), 0);
  EXPECT_EQ(PrfQueryProfileInt(h, "PRODUCT", "FILES", -3), -3);
  // The default is handed back whole even though 60000 is beyond a signed 16-bit range.
  EXPECT_EQ(PrfQueryProfileInt(h, "NOAPP", "DISK", 60000), 60000);
  EXPECT_EQ(PrfQueryProfileInt(h, nullptr, "DISK", 9), 9);
}

// ---- Writing and removing --------------------------------------------------

TEST_F(PrfTest, NullDataRemovesTheKeyAndNullKeyRemovesTheApplication) {
  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\W.INI");
  ASSERT_TRUE(PrfWriteProfileString(h, "A", "1", "x"));
  ASSERT_TRUE(PrfWriteProfileString(h, "A", "2", "y"));
  ASSERT_TRUE(PrfWriteProfileString(h, "B", "1", "z"));
  // The null pointer decides, and the length of 5 beside it is ignored.
  ASSERT_TRUE(PrfWriteProfileData(h, "A", "1", nullptr, 5));
  ULONG size = 0;
  EXPECT_FALSE(PrfQueryProfileSize(h, "A", "1", &size));
  // Removing one key must leave its neighbour in the same application.
  EXPECT_TRUE(PrfQueryProfileSize(h, "A", "2", &size));
  ASSERT_TRUE(PrfWriteProfileString(h, "A", "2", nullptr));
  EXPECT_FALSE(PrfQueryProfileSize(h, "A", "2", &size));
  ASSERT_TRUE(PrfWriteProfileString(h, "B", "2", "w"));
  // A null key with null data drops the application with both of its records. Listing its keys
  // then fails rather than giving an empty list.
  ASSERT_TRUE(PrfWriteProfileData(h, "B", nullptr, nullptr, 0));
  EXPECT_FALSE(PrfQueryProfileSize(h, "B", nullptr, &size));
  EXPECT_FALSE(PrfQueryProfileSize(h, "B", "1", &size));
  // A write needs an application.
  EXPECT_FALSE(PrfWriteProfileString(h, nullptr, "1", "x"));
  EXPECT_FALSE(PrfWriteProfileString(h, "", "1", "x"));
  EXPECT_FALSE(PrfWriteProfileString(h, "A", "", "x"));
}

// The good set replaces an existing record, adds a new one and adds an empty one in a single call.
// Every bad set must then fail and leave no trace.
TEST_F(PrfTest, ASetOfRecordsIsWrittenWholeOrNotAtAll) {
  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\SET.INI");
  ASSERT_NE(h, NULLHANDLE);
  char one[] = "one", two[] = "two", old[] = "old";
  ASSERT_TRUE(PrfWriteProfileData(h, "A", "2", old, 3));
  // In a set, a null pointer with length 0 stores an empty record. In the single-record call a
  // null pointer would remove the key, so the two calls differ here.
  const PRFRECORD good[] = {{"1", one, 3}, {"2", two, 3}, {"empty", nullptr, 0}};
  ASSERT_TRUE(PrfWriteProfileDataSet(h, "A", good, 3));
  char buffer[8];
  ULONG cb = sizeof buffer;
  ASSERT_TRUE(PrfQueryProfileData(h, "A", "2", buffer, &cb));
  EXPECT_EQ(std::string(buffer, cb), "two");
  ASSERT_TRUE(PrfQueryProfileSize(h, "A", "empty", &cb));
  EXPECT_EQ(cb, 0u);

  // A set with one bad record stores none of them.
  struct BadSet {
    const char* name;
    const char* app;
    std::vector<PRFRECORD> records;
  };
  // Each set starts with the good record "3". In the last three rows the bad record follows it, so
  // code that stored records one by one would leave "3" behind.
  const std::vector<BadSet> bad = {
      {"no application", nullptr, {{"3", one, 3}}},
      {"empty application", "", {{"3", one, 3}}},
      {"a record without a key", "A", {{"3", one, 3}, {nullptr, two, 3}}},
      {"a record with an empty key", "A", {{"3", one, 3}, {"", two, 3}}},
      {"bytes from nowhere", "A", {{"3", one, 3}, {"4", nullptr, 3}}},
  };
  for (const BadSet& b : bad) {
    EXPECT_FALSE(PrfWriteProfileDataSet(h, b.app, b.records.data(), static_cast<ULONG>(b.records.size()))) << b.name;
    // The look is at application "A" for all rows, including those whose own application name is
    // null or empty.
    EXPECT_FALSE(PrfQueryProfileSize(h, "A", "3", &cb)) << b.name;
  }
  // A null array is refused when the count says there are records in it.
  EXPECT_FALSE(PrfWriteProfileDataSet(h, "A", nullptr, 2));
  EXPECT_FALSE(PrfWriteProfileDataSet(0x7777, "A", good, 3));
  PrfCloseProfile(h);
}

// Opening a profile and failing to read from it both leave the disk untouched. The file appears
// with the first write.
TEST_F(PrfTest, ProfileFilesAreVelmarPathsMadeOnTheFirstWrite) {
  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\ZORVANK.INI");
  ASSERT_NE(h, NULLHANDLE);
  const fs::path host = drive_ / "VELMAR" / "ZORVANK.INI";
  EXPECT_FALSE(fs::exists(host));
  char buffer[4] = "xyz";
  ULONG length = sizeof buffer;
  EXPECT_FALSE(PrfQueryProfileData(h, "HotKey", "defs", buffer, &length));
  EXPECT_FALSE(fs::exists(host));
  // The failed query left the buffer as it was, so the four bytes stored are "xyz" and its NUL.
  ASSERT_TRUE(PrfWriteProfileData(h, "HotKey", "defs", buffer, 4));
  EXPECT_TRUE(fs::exists(host));
  ASSERT_TRUE(PrfCloseProfile(h));

  // Names are matched without regard to case, so this is the same file.
  HINI again = PrfOpenProfile(0, "c:/velmar/zorvank.ini");
  ASSERT_NE(again, NULLHANDLE);
  // The length serves as both input and output, so it is set to the full room again before each
  // query.
  length = sizeof buffer;
  ASSERT_TRUE(PrfQueryProfileData(again, "HotKey", "defs", buffer, &length));
  EXPECT_EQ(std::string(buffer, 3), "xyz");
  EXPECT_TRUE(PrfCloseProfile(again));
  // The profile is one file: no journal or other file beside it.
  std::vector<std::string> files;
  // The exact comparison also shows that working on one profile does not create the standing
  // VELMAR.INI or VELMARSY.INI in the same folder.
  for (const auto& e : fs::directory_iterator(drive_ / "VELMAR"))
    if (!e.is_directory()) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"ZORVANK.INI"});
}

TEST_F(PrfTest, OpenFailsForPathsThatCannotNameAProfile) {
  EXPECT_EQ(PrfOpenProfile(0, nullptr), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(0, ""), NULLHANDLE);
  // A missing file in an existing folder opens well enough, as other tests show. What fails is an
  // unknown drive, a missing folder, or a path that is itself a folder.
  EXPECT_EQ(PrfOpenProfile(0, "Q:\\X.INI"), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(0, "C:\\NOFOLDER\\X.INI"), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(0, "C:\\VELMAR"), NULLHANDLE);
  // A diskette drive without a diskette is not ready; with one, its files are profiles like any.
  EXPECT_EQ(PrfOpenProfile(0, "A:\\INSTALL.INI"), NULLHANDLE);
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // next open. INSTALL.INI itself does not exist and need not: the drive only has to be ready.
  std::ofstream(root_ / "drives" / "a" / "README.ZRV") << "a diskette's file";
  EXPECT_NE(PrfOpenProfile(0, "A:\\INSTALL.INI"), NULLHANDLE);
}

// Two opens of one file give two separate handles. Closing the first ends it for writes and
// queries alike, while the second goes on working.
TEST_F(PrfTest, HandlesAreClosedOnceAndTheStandingProfilesNever) {
  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\H.INI");
  HINI other = PrfOpenProfile(0, "C:\\VELMAR\\H.INI");
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_NE(h, other);
  EXPECT_NE(h, HINI_USERPROFILE);
  EXPECT_NE(h, HINI_SYSTEMPROFILE);
  EXPECT_TRUE(PrfCloseProfile(h));
  EXPECT_FALSE(PrfCloseProfile(h));
  EXPECT_FALSE(PrfWriteProfileString(h, "A", "k", "v"));
  ULONG size;
  EXPECT_FALSE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
  EXPECT_TRUE(PrfWriteProfileString(other, "A", "k", "v"));
  EXPECT_FALSE(PrfCloseProfile(HINI_USERPROFILE));
  EXPECT_FALSE(PrfCloseProfile(HINI_SYSTEMPROFILE));
  EXPECT_FALSE(PrfCloseProfile(HINI_PROFILE));
  EXPECT_FALSE(PrfCloseProfile(12345));
}

// ---- User and system profiles ----------------------------------------------

TEST_F(PrfTest, BothProfilesReadUserFirstThenSystemAndWriteToTheUserProfile) {
  // Covers the three cases of the merged view: "defs" is in both profiles, "sessname" only in the
  // system one, and each profile has an application the other lacks.
  ASSERT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "HotKey", "defs", "system"));
  ASSERT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "HotKey", "sessname", "system only"));
  ASSERT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "SysApp", "k", "s"));
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "HotKey", "defs", "user"));
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "UserApp", "k", "u"));

  char buffer[32];
  EXPECT_EQ(PrfQueryProfileString(HINI_PROFILE, "HotKey", "defs", nullptr, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "user");
  EXPECT_EQ(PrfQueryProfileString(HINI_PROFILE, "HotKey", "sessname", nullptr, buffer, sizeof buffer), 12u);
  EXPECT_STREQ(buffer, "system only");
  // Asked directly, the system profile still gives its own value, so the user's record hides it
  // without changing it.
  EXPECT_EQ(PrfQueryProfileString(HINI_SYSTEMPROFILE, "HotKey", "defs", nullptr, buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "system");

  ULONG length = sizeof buffer;
  ASSERT_TRUE(PrfQueryProfileData(HINI_PROFILE, nullptr, nullptr, buffer, &length));
  // HotKey is in both profiles but listed once, and the user's names come first although the
  // system profile was written first. The length is 7 + 8 + 7 + 1 = 23.
  EXPECT_EQ(std::string(buffer, length), std::string("HotKey\0UserApp\0SysApp\0\0", 23));
  length = sizeof buffer;
  ASSERT_TRUE(PrfQueryProfileData(HINI_PROFILE, "HotKey", nullptr, buffer, &length));
  EXPECT_EQ(std::string(buffer, length), std::string("defs\0sessname\0\0", 15));

  // The write through HINI_PROFILE must land in the user profile alone, so the same query then
  // gives 5 bytes there and 0 in the system profile.
  ASSERT_TRUE(PrfWriteProfileString(HINI_PROFILE, "ZORVANK", "DIR", "C:\\Z"));
  EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", nullptr, buffer, sizeof buffer), 5u);
  EXPECT_EQ(PrfQueryProfileString(HINI_SYSTEMPROFILE, "ZORVANK", "DIR", nullptr, buffer, sizeof buffer), 0u);

  EXPECT_TRUE(fs::exists(drive_ / "VELMAR" / "VELMAR.INI"));
  EXPECT_TRUE(fs::exists(drive_ / "VELMAR" / "VELMARSY.INI"));
}

// The read-only attribute holds for profiles as for every file, for root
// too (the attribute is the machine's, not the host's permission): no
// write, removal or setting aside, and reading goes on.
TEST_F(PrfTest, AReadOnlyProfileIsReadButNotWritten) {
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", "C:\\Z"));
  const fs::path ini = drive_ / "VELMAR" / "VELMAR.INI";
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(ini, readOnly);
  // Comparing the whole file later shows that the refused calls did not alter a single byte of it.
  const std::string before = slurp(ini);
  const UCHAR mask[4] = {0x84, 0, 0, 0x80};
  EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", "C:\\OTHER"));
  // The call takes a non-const pointer even for data it stores, hence the cast.
  EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, "ZORVANK", "OPTIONS", const_cast<UCHAR*>(mask), sizeof mask));
  EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", nullptr));
  EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "ZORVANK", nullptr, nullptr));
  char buffer[32];
  EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", nullptr, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "C:\\Z");
  EXPECT_EQ(slurp(ini), before);
  EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all, readOnly);

  // A damaged one is not set aside either; once writable it is.
  spit(ini, "not a profile at all, just text that is long enough");
  // Set again because spit has just written the file, and the next write must meet a file that is
  // both damaged and read-only.
  fs::permissions(ini, readOnly);
  EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", "C:\\OTHER"));
  EXPECT_FALSE(fs::exists(ini.string() + ".damaged"));
  fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
  // With the owner's write bit back, the junk is moved out of the way and the record goes into a
  // fresh profile, so the call succeeds.
  EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "ZORVANK", "DIR", "C:\\OTHER"));
}

TEST_F(PrfTest, AnUnreadableUserProfileDoesNotHideTheSystemProfile) {
  ASSERT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "HotKey", "defs", "system"));
  spit(drive_ / "VELMAR" / "VELMAR.INI", "not a profile at all, just text that is long enough");
  char buffer[16];
  // The junk in the user profile counts as no answer, so the merged view goes on to the system
  // profile and returns "system" with its NUL, 7 bytes. The user profile alone gives 0.
  EXPECT_EQ(PrfQueryProfileString(HINI_PROFILE, "HotKey", "defs", nullptr, buffer, sizeof buffer), 7u);
  EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "HotKey", "defs", nullptr, buffer, sizeof buffer), 0u);
}

TEST_F(PrfTest, LogoTimeComesFromTheSettingsUnlessTheSystemProfileHasIt) {
  EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "GX_ControlPanel", "LogoDisplayTime", 60000), 60000);

  // A second machine whose settings give the logo time.
  const fs::path other = root_ / "other";
  {
    auto p = prefix::Prefix::open(other);
    ASSERT_TRUE(p) << p.error().message;
    std::string text = slurp(p->settingsFile());
    const std::string line = "# logo_display_time = 60000";
    // Turns the commented-out setting into a live one. If the settings text no longer held that
    // line, find would return npos and replace would throw, so the test cannot pass by editing
    // nothing.
    text.replace(text.find(line), line.size(), "logo_display_time = 3000");
    spit(p->settingsFile(), text);
  }
  ::setenv("VELMAR_PREFIX", other.c_str(), 1);
  // The setting acts as if it were in the system profile: it is seen there and in the merged view,
  // but the user profile still answers with the default of 60000.
  EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "GX_ControlPanel", "LogoDisplayTime", 60000), 3000);
  EXPECT_EQ(PrfQueryProfileInt(HINI_SYSTEMPROFILE, "GX_ControlPanel", "LogoDisplayTime", 60000), 3000);
  EXPECT_EQ(PrfQueryProfileInt(HINI_USERPROFILE, "GX_ControlPanel", "LogoDisplayTime", 60000), 60000);
  // A stored record beats the setting, even when its value is 0.
  ASSERT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "GX_ControlPanel", "LogoDisplayTime", "0"));
  EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "GX_ControlPanel", "LogoDisplayTime", 60000), 0);
}

// ---- Damaged files through the calls -------------------------------------

TEST_F(PrfTest, ADamagedProfileFailsReadsAndIsSetAsideByTheNextWrite) {
  ASSERT_NE(PrfOpenProfile(0, "C:\\VELMAR\\X.INI"), NULLHANDLE);  // makes the machine
  const fs::path host = drive_ / "VELMAR" / "ZORVANK.INI";
  std::string junk(4096, '\0');
  // The fixed seed gives the same junk on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  for (char& c : junk) c = static_cast<char>(gen());
  spit(host, junk);

  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\ZORVANK.INI");
  // Opening succeeds over junk. It is the reads that fail, and the next write that deals with the
  // file.
  ASSERT_NE(h, NULLHANDLE);
  char buffer[8] = "keepme";
  ULONG length = sizeof buffer;
  EXPECT_FALSE(PrfQueryProfileData(h, "HotKey", "defs", buffer, &length));
  EXPECT_STREQ(buffer, "keepme");
  EXPECT_EQ(length, 8u);
  // The integer and string calls treat the unreadable profile as if the key were missing and give
  // the default; "dflt" with its NUL makes 5.
  EXPECT_EQ(PrfQueryProfileInt(h, "HotKey", "inilevel", -1), -1);
  EXPECT_EQ(PrfQueryProfileString(h, "HotKey", "x", "dflt", buffer, sizeof buffer), 5u);

  ASSERT_TRUE(PrfWriteProfileString(h, "HotKey", "inilevel", "220"));
  // The old contents must survive byte for byte under the new name, while the new record is read
  // from a fresh file.
  EXPECT_EQ(slurp(drive_ / "VELMAR" / "ZORVANK.INI.damaged"), junk);
  EXPECT_EQ(PrfQueryProfileInt(h, "HotKey", "inilevel", -1), 220);
  PrfCloseProfile(h);
}

// ---- Several processes -----------------------------------------------------

void waitAll(const std::vector<pid_t>& children) {
  // A child that has ended keeps its status until it is waited for, so waiting in the order of
  // forking works whichever ends first. The function returns void because the ASSERT macros need
  // that.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " status " << status;
  }
}

std::string recordValue(int writer, int i) {
  // The value depends only on the writer and the index, so the parent can rebuild it for the
  // comparison. The length changes with i: writer 2, record 5 gives 17 characters and 205 dots,
  // 222 bytes in all.
  return "writer " + std::to_string(writer) + " record " + std::to_string(i) + std::string(200 + i, '.');
}

TEST_F(PrfTest, SeveralProcessesWriteOneProfileAndEveryRecordIsThere) {
  ASSERT_NE(PrfOpenProfile(0, "C:\\VELMAR\\X.INI"), NULLHANDLE);  // makes the machine first
  // That makes 240 records of their own, plus one shared record that is rewritten 240 times.
  constexpr int kWriters = 6, kRecords = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HINI h = PrfOpenProfile(0, "C:\\VELMAR\\SHARED.INI");
      // Starts at 1 if the open failed, so the child cannot report success.
      int failures = h == NULLHANDLE;
      for (int i = 0; i < kRecords; ++i) {
        const std::string v = recordValue(w, i);
        failures += !PrfWriteProfileData(h, ("Writer" + std::to_string(w)).c_str(), ("k" + std::to_string(i)).c_str(),
                                         const_cast<char*>(v.data()), static_cast<ULONG>(v.size()));
        // Unlike the records above, this key is fought over by all writers at once.
        failures += !PrfWriteProfileString(h, "Common", "last", std::to_string(w).c_str());
        // Readers meanwhile see whole records only.
        char buffer[8];
        ULONG length = sizeof buffer;
        // Writer numbers are a single digit, so whichever writer was last, the record is one digit
        // and a NUL. Any other length would be a torn record.
        if (PrfQueryProfileData(h, "Common", "last", buffer, &length)) failures += length != 2;
      }
      // Leaves without running destructors or the rest of the test program, which the child has as
      // copies from the parent.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  waitAll(children);

  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\SHARED.INI");
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kRecords; ++i) {
      const std::string expected = recordValue(w, i);
      // The 10 spare bytes let a record that is too long show in the length instead of being cut
      // to the expected size.
      std::string buffer(expected.size() + 10, '\0');
      ULONG length = static_cast<ULONG>(buffer.size());
      ASSERT_TRUE(PrfQueryProfileData(h, ("Writer" + std::to_string(w)).c_str(), ("k" + std::to_string(i)).c_str(),
                                      buffer.data(), &length));
      EXPECT_EQ(buffer.substr(0, length), expected);
    }
  }
  ULONG size = 0;
  ASSERT_TRUE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
  // Shows that no writer took a file in use by the others for a damaged one.
  EXPECT_FALSE(fs::exists(drive_ / "VELMAR" / "SHARED.INI.damaged"));
}

TEST_F(PrfTest, ThreadsOfOneProcessShareHandlesAndTheStandingProfiles) {
  HINI h = PrfOpenProfile(0, "C:\\VELMAR\\THREADS.INI");
  ASSERT_NE(h, NULLHANDLE);
  std::vector<std::thread> threads;
  // Atomic because four threads add to it. The threads only count failures, and the check comes
  // after they have been joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives them thanks to the join below.
    threads.emplace_back([&, t] {
      const std::string app = "T" + std::to_string(t);
      for (int i = 0; i < 25; ++i) {
        const std::string key = std::to_string(i);
        failures += !PrfWriteProfileString(h, app.c_str(), key.c_str(), (app + key).c_str());
        failures += !PrfWriteProfileString(HINI_USERPROFILE, app.c_str(), key.c_str(), key.c_str());
        // The merged view must show the thread's own write at once, so the value read back is the
        // loop index.
        failures += PrfQueryProfileInt(HINI_PROFILE, app.c_str(), key.c_str(), -1) != i;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  char buffer[16];
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 25; ++i) {
      const std::string app = "T" + std::to_string(t), key = std::to_string(i);
      EXPECT_EQ(PrfQueryProfileString(h, app.c_str(), key.c_str(), nullptr, buffer, sizeof buffer),
                app.size() + key.size() + 1);
    }
  }
  PrfCloseProfile(h);
}

// Write j of the endless loop below: keys "a" and "b" in turn, each value
// made of one generation's letter throughout, so a torn record would show.
std::string loopValue(int j) { return std::string(3000 + (j % 5) * 700, static_cast<char>('A' + (j / 2) % 26)); }

TEST_F(PrfTest, KillingAWriterLeavesTheOldOrTheNewRecord) {
  ASSERT_NE(PrfOpenProfile(0, "C:\\VELMAR\\X.INI"), NULLHANDLE);
  // A fixed seed makes the number of writes waited for in each round the same on each run.
  std::mt19937 gen(1234);
  for (int round = 0; round < 6; ++round) {
    // All rounds share one file, so each has its own pair of keys. Otherwise the values of an
    // earlier round would be mistaken for this one's.
    const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round);
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(acks[0]);
      HINI h = PrfOpenProfile(0, "C:\\VELMAR\\KILL.INI");
      for (int j = 0;; ++j) {
        const std::string v = loopValue(j);
        // Even writes go to a and odd ones to b. Write 4, for example, puts 5800 bytes of 'C' into
        // a.
        if (!PrfWriteProfileData(h, "Loop", (j % 2 ? b : a).c_str(), const_cast<char*>(v.data()),
                                 static_cast<ULONG>(v.size())))
          _exit(3);
        // Sent only after the write call has returned, so the parent's count can lag behind the
        // file but not run ahead of it.
        if (::write(acks[1], "+", 1) != 1) _exit(4);
      }
    }
    ::close(acks[1]);
    // Kill it at some point after it has been writing for a while.
    const int target = std::uniform_int_distribution<int>(3, 60)(gen);
    // The parent has closed its own write end, so read returns 0 once the child is dead. With that
    // end still open, the loop that drains the pipe after the kill would wait forever.
    int seen = 0;
    char c;
    while (seen < target && ::read(acks[0], &c, 1) == 1) ++seen;
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An exit with 3 or 4 means a write or an acknowledgement failed before the kill, and the
    // round would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    while (::read(acks[0], &c, 1) == 1) ++seen;  // writes finished before the kill
    ::close(acks[0]);

    // After `seen` writes the state is that of `seen` writes, or one more.
    auto stateAfter = [&](int writes) {
      // Replays the writes in memory, keeping the last value per key. After 3 writes, a holds 4400
      // bytes of 'B' from write 2 and b holds 3700 of 'A' from write 1.
      std::pair<std::string, std::string> s;
      for (int j = 0; j < writes; ++j) (j % 2 ? s.second : s.first) = loopValue(j);
      return s;
    };
    HINI h = PrfOpenProfile(0, "C:\\VELMAR\\KILL.INI");
    auto read = [&](const std::string& key) {
      // The longest value is 5800 bytes, so nothing is cut here. A missing key reads as an empty
      // string, which matches a key not yet written in stateAfter.
      std::string buffer(8000, '\0');
      ULONG length = static_cast<ULONG>(buffer.size());
      if (!PrfQueryProfileData(h, "Loop", key.c_str(), buffer.data(), &length)) return std::string();
      return buffer.substr(0, length);
    };
    const std::pair<std::string, std::string> now{read(a), read(b)};
    // The second form covers a kill that falls after the record was stored but before its
    // acknowledgement was sent.
    EXPECT_TRUE(now == stateAfter(seen) || now == stateAfter(seen + 1)) << "round " << round << " after " << seen;
    PrfCloseProfile(h);
  }
  EXPECT_FALSE(fs::exists(drive_ / "VELMAR" / "KILL.INI.damaged")) << "a killed writer must not damage the file";
}

}  // namespace
}  // namespace velmar::profile
