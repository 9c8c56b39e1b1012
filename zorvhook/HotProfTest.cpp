// rpro and wpro against real profile files on the test desktop's boot drive.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "HOTSTORE.H"
#include "ZORVHOOK.H"
#include "WproKills.h"

namespace fs = std::filesystem;

namespace {

const char* const kIniPath = "C:\\VELMAR\\ZORVANK.INI";

// Every test gets its own desktop and with it its own profile files, while the store goes back to
// its initial values only where a test calls resetStore.
class HotProf : public ::testing::Test {
 protected:
  scenario::Desktop desktop_;
  HotKeyStore* store_ = HotStore();

  // The host's name for the file that kIniPath names on the Velmar side; both must point to the
  // same place.
  fs::path iniFile() const { return desktop_.prefix() / "drives" / "c" / "VELMAR" / "ZORVANK.INI"; }

  // Restores the six saved fields only; the key codes and the published handles stay as they are.
  void resetStore() {
    StoreCopyIn(store_->defs, hksInitial.defs, sizeof store_->defs);
    StoreCopyIn(store_->sessname, hksInitial.sessname, sizeof store_->sessname);
    StoreCopyIn(store_->sessflag, hksInitial.sessflag, sizeof store_->sessflag);
    StoreCopyIn(store_->exacflag, hksInitial.exacflag, sizeof store_->exacflag);
    StoreCopyIn(store_->togname, hksInitial.togname, sizeof store_->togname);
    StoreSetULong(&store_->skipflag, 0);
  }
  void clearProfiles() {
    fs::remove(iniFile());
    // A null key deletes the whole HotKey section. Both shared profiles are emptied because rpro
    // falls back to the system profile and would pick up records left from an earlier case.
    PrfWriteProfileData(HINI_SYSTEMPROFILE, "HotKey", nullptr, nullptr, 0);
    PrfWriteProfileData(HINI_USERPROFILE, "HotKey", nullptr, nullptr, 0);
  }
};

// The records of one profile, by key.
using Records = std::map<std::string, std::string>;

// Bounded by the slot size, so a slot without a terminator gives its full length instead of
// reading on into the next one.
std::string title(const CHAR* slot) { return std::string(slot, strnlen(slot, HK_TITLESLOT)); }

std::string bytesOf(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// A complete set of the six data records; defs zero except the given values.
Records completeRecords(const std::map<int, USHORT>& defs, std::optional<ULONG> level) {
  std::vector<USHORT> d(HK_KEYCOUNT, 0);
  for (auto [i, v] : defs) d[i] = v;
  std::vector<char> titles(HK_SESSIONS * HK_TITLESLOT, 0);
  std::strcpy(titles.data(), "MAIL");
  std::vector<USHORT> flags(HK_FLAGCOUNT, 0);
  flags[1] = 1;
  ULONG skip = 1;
  Records r = {
      {"defs", bytesOf(d.data(), d.size() * 2)},
      {"sessname", bytesOf(titles.data(), titles.size())},
      {"sessflag", bytesOf(flags.data(), flags.size() * 2)},
      {"exacflag", bytesOf(flags.data(), flags.size() * 2)},
      {"togname", bytesOf(titles.data(), titles.size())},
      {"skipflag", bytesOf(&skip, 4)},
  };
  // Without a level there is no inilevel record at all, which rpro treats differently from any
  // stored number.
  if (level) r["inilevel"] = bytesOf(&*level, 4);
  return r;
}

void writeRecords(HINI hini, const Records& records) {
  for (const auto& [key, value] : records)
    ASSERT_TRUE(PrfWriteProfileData(hini, "HotKey", key.c_str(), const_cast<char*>(value.data()),
                                    static_cast<ULONG>(value.size())))
        << key;
}

void writePrivate(const Records& records) {
  HINI hini = PrfOpenProfile(0, kIniPath);
  ASSERT_NE(hini, NULLHANDLE);
  writeRecords(hini, records);
  PrfCloseProfile(hini);
}

// Gives nullopt when the key has no record. The size is asked first, so the string is exactly as
// long as the record.
std::optional<std::string> readPrivate(const char* key) {
  HINI hini = PrfOpenProfile(0, kIniPath);
  ULONG cb = 0;
  std::optional<std::string> out;
  if (PrfQueryProfileSize(hini, "HotKey", key, &cb)) {
    std::string s(cb, '\0');
    if (PrfQueryProfileData(hini, "HotKey", key, s.data(), &cb)) out = s;
  }
  PrfCloseProfile(hini);
  return out;
}

struct ReadCase {
  const char* name;
  Records privateRecords;
  Records systemRecords;
  // What rpro returns: 0 when every data record was found, 1 when one is missing.
  ULONG result;
  std::map<int, USHORT> defsAfter;  // indices checked after rpro
  const char* sessname0;            // the first session definition after rpro
};

TEST_F(HotProf, ReadsConvertsAndFallsBackAsTheLevelsAndSourcesSay) {
  // Code 2 at level 212 would become ACT_TOGGLEMINIMIZE. The case below expects it to stay 2,
  // because a set with a record missing is not converted.
  Records noSkip = completeRecords({{20, 2}}, 212u);
  noSkip.erase("skipflag");
  // At level 212 the codes have other meanings: 2 becomes ACT_TOGGLEMINIMIZE, 3 ACT_TOGGLEFORWARD
  // and 38 ACT_NONE. With no level the action sits in the high byte, so 0x0200 is first brought
  // down to 2 and then renumbered to ACT_TOGGLEMINIMIZE as well. From level 220 up nothing is
  // renumbered: 43 stays, while 44 and 0xFFFF are cleared to 0.
  const std::vector<ReadCase> cases = {
      {"first start: nothing anywhere", {}, {}, 1, {{HK_INDEX_SHOWMAIN, ACT_SHOWMAIN}, {0, 0}, {145, 0}}, ""},
      {"level 212 numbering",
       completeRecords({{10, 2}, {11, 3}, {12, 4}, {13, 5}, {14, 6}, {15, 38}, {16, 1}, {17, 0}}, 212u),
       {},
       0,
       {{10, ACT_TOGGLEMINIMIZE}, {11, ACT_TOGGLEFORWARD}, {12, ACT_TOGGLEBACKWARD}, {13, ACT_MINIMIZEALL},
        {14, ACT_SESSIONFIRST}, {15, ACT_NONE}, {16, ACT_SHOWMAIN}, {17, ACT_NONE}, {HK_INDEX_SHOWMAIN, 0}},
       "MAIL"},
      {"no level: action in the high byte, then renumbered", completeRecords({{30, 0x0700}, {31, 0x0200}}, std::nullopt),
       {}, 0, {{30, 14}, {31, ACT_TOGGLEMINIMIZE}}, "MAIL"},
      {"level 220 used as it stands, codes of 44 and above cleared",
       completeRecords({{40, 43}, {41, 44}, {42, 0xFFFF}, {43, 7}}, 220u), {}, 0,
       {{40, 43}, {41, 0}, {42, 0}, {43, 7}}, "MAIL"},
      {"a level above 220 is read as the present one", completeRecords({{44, 5}}, 300u), {}, 0, {{44, 5}}, "MAIL"},
      {"skipflag alone missing: reported, and no conversion", noSkip, {}, 1, {{20, 2}}, "MAIL"},
      {"settings only in the system profile", {}, completeRecords({{50, 3}}, 212u), 0, {{50, ACT_TOGGLEFORWARD}},
       "MAIL"},
      {"private file without defs takes everything from the system profile",
       {{"sessname", std::string(HK_SESSIONS * HK_TITLESLOT, 'X')}}, completeRecords({{51, 9}}, 220u), 0,
       {{51, 9}}, "MAIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Profiles and store are both reset for each case, so no expected value can come from the case
    // before.
    clearProfiles();
    resetStore();
    if (!c.privateRecords.empty()) writePrivate(c.privateRecords);
    if (!c.systemRecords.empty()) writeRecords(HINI_SYSTEMPROFILE, c.systemRecords);
    EXPECT_EQ(rpro(), c.result);
    for (auto [i, v] : c.defsAfter) EXPECT_EQ(StoreGetUShort(&store_->defs[i]), v) << "defs[" << i << "]";
    // In the last case MAIL, not a row of X, shows that sources are never mixed: once defs is
    // missing from the private file, its sessname is ignored too.
    EXPECT_EQ(title(store_->sessname[0]), c.sessname0);
  }
}

TEST_F(HotProf, WproThenRproGivesTheSameStoreWithoutConversion) {
  clearProfiles();
  StoreSetUShort(&store_->defs[145], ACT_SESSIONFIRST + 3);
  StoreSetUShort(&store_->defs[200], ACT_TOGGLEMINIMIZE);  // 4 would read as 3 if it were converted
  StoreSetTitle(store_->sessname[3], "MAIL");
  StoreSetTitle(store_->togname[0], "CLOCK");
  StoreSetUShort(&store_->sessflag[4], 1);
  StoreSetUShort(&store_->exacflag[0], 1);
  StoreSetULong(&store_->skipflag, 1);
  // Bytes after the terminator are stored as they stand.
  StoreSetChar(&store_->togname[1][50], 'z');
  // Copies the saved fields as one block, which relies on defs being the first and skipflag the
  // last of them in HotKeyStore. A field placed outside that span would not be compared.
  std::vector<char> before(reinterpret_cast<char*>(store_->defs),
                           reinterpret_cast<char*>(&store_->skipflag) + sizeof store_->skipflag);

  EXPECT_EQ(wpro(), 0u);
  for (const char* key : {"defs", "sessname", "sessflag", "exacflag", "togname", "skipflag", "inilevel"})
    EXPECT_TRUE(readPrivate(key)) << key;
  ULONG level = 0;
  std::memcpy(&level, readPrivate("inilevel")->data(), 4);
  EXPECT_EQ(level, 220u);
  // 441 keys of two bytes each make 882.
  EXPECT_EQ(readPrivate("defs")->size(), 882u);
  EXPECT_EQ(readPrivate("togname")->size(), 2688u);

  // Wipes the store first, so that the equality below can only come from the file.
  resetStore();
  EXPECT_EQ(rpro(), 0u);
  std::vector<char> after(reinterpret_cast<char*>(store_->defs),
                          reinterpret_cast<char*>(&store_->skipflag) + sizeof store_->skipflag);
  EXPECT_EQ(after, before);
}

TEST_F(HotProf, SettingsFromTheSystemProfileMoveToThePrivateFileOnTheNextWrite) {
  clearProfiles();
  Records old = completeRecords({{60, 2}}, 212u);
  writeRecords(HINI_SYSTEMPROFILE, old);
  ASSERT_EQ(rpro(), 0u);
  // Reading alone creates no private file; the move happens in wpro.
  ASSERT_FALSE(fs::exists(iniFile()));
  wpro();
  for (const char* key : {"defs", "sessname", "sessflag", "exacflag", "togname", "skipflag", "inilevel"})
    EXPECT_TRUE(readPrivate(key)) << key;
  // The system profile keeps its old records.
  ULONG level = 0, cb = 4;
  ASSERT_TRUE(PrfQueryProfileData(HINI_SYSTEMPROFILE, "HotKey", "inilevel", &level, &cb));
  EXPECT_EQ(level, 212u);
  resetStore();
  EXPECT_EQ(rpro(), 0u);
  // Guards against converting twice. Old code 2 was stored as the new ACT_TOGGLEMINIMIZE, which is
  // 4; read as level 212 again, 4 would turn into ACT_TOGGLEBACKWARD.
  EXPECT_EQ(StoreGetUShort(&store_->defs[60]), ACT_TOGGLEMINIMIZE);
}

TEST_F(HotProf, RecordsLongerOrShorterThanTheirFieldFillOnlyTheField) {
  clearProfiles();
  Records r = completeRecords({}, 220u);
  // The field holds 33 codes, so sessflag[32] is the last one filled, with 0x0101, and the other
  // 34 bytes must be dropped.
  r["sessflag"] = std::string(100, '\x01');           // longer than its 66 bytes
  r["defs"] = std::string("\x05\x00\x07\x00", 4);     // two codes only
  StoreSetUShort(&store_->defs[5], 9);
  // A marker in the field that a long sessflag record would spill into; an overrun would replace
  // 0x2222 with 0x0101.
  StoreSetUShort(&store_->exacflag[0], 0x2222);
  writePrivate(r);
  r.erase("exacflag");
  HINI hini = PrfOpenProfile(0, kIniPath);
  // Null data deletes this one record. If it stayed, rpro would fill exacflag from it and the
  // marker would prove nothing.
  PrfWriteProfileData(hini, "HotKey", "exacflag", nullptr, 0);
  PrfCloseProfile(hini);

  EXPECT_EQ(rpro(), 1u);  // exacflag is missing
  EXPECT_EQ(StoreGetUShort(&store_->sessflag[32]), 0x0101);
  EXPECT_EQ(StoreGetUShort(&store_->exacflag[0]), 0x2222) << "the neighbouring field is not overrun";
  // The four bytes are two little-endian codes, 5 and 7. The short record ends there, so defs[5]
  // keeps the 9 set above.
  EXPECT_EQ(StoreGetUShort(&store_->defs[0]), 5);
  EXPECT_EQ(StoreGetUShort(&store_->defs[1]), 7);
  EXPECT_EQ(StoreGetUShort(&store_->defs[5]), 9) << "the rest of the field keeps its value";
}

TEST_F(HotProf, ADamagedFileLeavesTheStoreAndIsKeptAsideByTheNextWrite) {
  for (const std::string& junk : {std::string("this is not a profile\n", 22), std::string()}) {
    SCOPED_TRACE(junk.empty() ? "cut short" : "foreign file");
    clearProfiles();
    resetStore();
    writePrivate(completeRecords({{70, 9}}, 220u));
    ASSERT_EQ(rpro(), 0u);
    std::string content;
    if (junk.empty()) {
      // A profile cut off in the middle.
      std::ifstream in(iniFile(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
      // Half of a real profile starts out like a good file, so the damage has to be noticed before
      // any record reaches the store.
      content.resize(content.size() / 2);
    } else {
      content = junk;
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // rpro opens it.
    std::ofstream(iniFile(), std::ios::binary | std::ios::trunc) << content;
    std::vector<char> before(reinterpret_cast<char*>(store_->defs),
                             reinterpret_cast<char*>(&store_->skipflag) + sizeof store_->skipflag);

    EXPECT_EQ(rpro(), 1u);
    std::vector<char> after(reinterpret_cast<char*>(store_->defs),
                            reinterpret_cast<char*>(&store_->skipflag) + sizeof store_->skipflag);
    // Reading is all or nothing: records that were still readable must not be taken over either.
    EXPECT_EQ(after, before) << "the store is as it was";

    StoreSetUShort(&store_->defs[71], 10);
    wpro();
    fs::path aside = iniFile();
    // Appends to the file name, giving ZORVANK.INI.damaged beside the original; the / operator
    // would look for a child of it instead.
    aside += ".damaged";
    ASSERT_TRUE(fs::exists(aside)) << "the damaged file is kept as evidence";
    std::ifstream in(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    // Removed so that the next pass cannot find the copy left by this one.
    fs::remove(aside);
    resetStore();
    EXPECT_EQ(rpro(), 0u) << "the write went to a fresh, sound file";
    // The edit made after the failed read is there, so wpro saved the current store and not the
    // contents of the damaged file.
    EXPECT_EQ(StoreGetUShort(&store_->defs[71]), 10);
  }
}

TEST_F(HotProf, APrivateFileThatCannotBeOpenedIsNotReplacedByTheUserProfile) {
  clearProfiles();
  // Opening a folder as a profile fails, which stands for any file that cannot be opened.
  fs::create_directory(iniFile());  // a folder where the file should be
  StoreSetUShort(&store_->defs[80], 5);
  // wpro returns 0 here too, so the result alone tells nothing; the test looks for records that
  // went to the wrong place. HINI_PROFILE covers the user and the system profile together.
  EXPECT_EQ(wpro(), 0u);
  ULONG cb = 0;
  EXPECT_FALSE(PrfQueryProfileSize(HINI_USERPROFILE, "HotKey", "defs", &cb));
  EXPECT_FALSE(PrfQueryProfileSize(HINI_PROFILE, "HotKey", "defs", &cb));
}

}  // namespace

namespace {

// A program killed in the middle of wpro leaves the seven records of one
// generation or of the one before, never a mixture that rpro would read as
// an old profile and convert.
TEST_F(HotProf, AWriterKilledDuringWproLeavesRecordsOfOneGeneration) {
  clearProfiles();
  auto outcome = wprokills::Run((scenario::Desktop::binDir() / "wpro_writer").string(), 25);
  EXPECT_EQ(outcome.kills, 25);
  // Counting the written profiles keeps the last check meaningful: with none written, mixed would
  // be 0 as well.
  EXPECT_EQ(outcome.written, 25) << "each writer wrote before it was killed";
  EXPECT_EQ(outcome.mixed, 0) << "of " << outcome.written << " profiles";
}

}  // namespace
