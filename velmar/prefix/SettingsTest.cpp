/*
 * Checks the settings reader, the size parser and the hash editor from the outside: text goes in,
 * and the values, error messages or rewritten text that come out are compared. Two table-driven
 * suites carry the broken texts and the hash edits, each row becoming a test of its own, named
 * after the row's label. Line numbers are part of what is expected, so adding or removing a line
 * in a broken text means changing the expected place too. The file names passed in are labels for
 * the messages; the texts themselves are literals held here.
 */
#include "prefix/Settings.h"

#include <gtest/gtest.h>

namespace velmar::prefix {
namespace {

const char* const kHash = "$y$j9T$abcdefghijklmnop$ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefg";

// Ties the text written on first use to the defaults of Settings. A default changed in one of them
// has to be changed in the other, and here, or a machine nobody has edited would differ from what
// the struct promises.
TEST(Settings, DefaultTextParsesToTheDefaultMachine) {
  auto s = parseSettings(defaultSettingsText(kHash), "settings.ini");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->bootDrive, 'C');
  EXPECT_EQ(s->lockupPasswordHash, kHash);
  EXPECT_EQ(s->screenCx, 1024);
  EXPECT_EQ(s->screenCy, 768);
  // The default text must leave this unset: a number here would take the decision away from the
  // system profile.
  EXPECT_FALSE(s->logoDisplayTime.has_value());
  EXPECT_EQ(s->searchPath, (std::vector<std::string>{"C:\\VELMAR\\APPS", "C:\\VELMAR"}));
  EXPECT_EQ(s->modulePath, (std::vector<std::string>{"C:\\VELMAR\\APPS\\DLL", "C:\\VELMAR\\DLL"}));
  EXPECT_EQ(s->lpt1Spool, "spool/LPT1.PRN");
  EXPECT_EQ(s->lpt1Command, "");
  ASSERT_EQ(s->drives.size(), 2u);
  // Asked in lower case on purpose: the lookup has to find the drive stored as 'C'.
  const Drive* c = s->drive('c');
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->host, "drives/c");
  EXPECT_FALSE(c->removable);
  // 2G is 2 x 2^30 = 2147483648 bytes. The ull matters, since that number does not fit a 32-bit
  // int.
  EXPECT_EQ(c->sizeBytes, 2ull << 30);
  const Drive* a = s->drive('A');
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->removable);
  EXPECT_EQ(a->sizeBytes, 1474560u);
}

TEST(Settings, ReadsEveryKeyAndIgnoresCaseOfNamesAndComments) {
  // Mixes what people type: a CRLF line end, spaces around the x of the screen size, a lower-case
  // drive with its colon, and blank list items. "D:\BIN; ;C:\VELMAR" has to give two entries, and
  // "D:\EMU ;" one, without the trailing space. A # after a value belongs to the value; the two
  // comment lines have their mark as the first character that is not a space.
  const char* text =
      "; a comment\n"
      "  # another\n"
      "[Machine]\r\n"
      "Boot_Drive = d:\n"
      "screen = 800 x 600\n"
      "logo_display_time = 3000\n"
      "search_path = D:\\BIN; ;C:\\VELMAR\n"
      "module_path = D:\\EMU ;\n"
      "[DRIVE d:]\n"
      "path = /srv/d\n"
      "size = 640K\n"
      "removable = Off\n"
      "[lockup]\n"
      "password_hash = $y$x\n"
      "[device lpt1]\n"
      "command = lpr -P office # kept whole\n"
      "[Host]\n"
      "lock_command = loginctl lock-session\n";
  auto s = parseSettings(text, "m.ini");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->bootDrive, 'D');
  EXPECT_EQ(s->screenCx, 800);
  EXPECT_EQ(s->screenCy, 600);
  EXPECT_EQ(s->logoDisplayTime, 3000);
  EXPECT_EQ(s->searchPath, (std::vector<std::string>{"D:\\BIN", "C:\\VELMAR"}));
  EXPECT_EQ(s->modulePath, (std::vector<std::string>{"D:\\EMU"}));
  ASSERT_NE(s->drive('D'), nullptr);
  EXPECT_EQ(s->drive('D')->host, "/srv/d");
  // 640K is 640 x 1024 = 655360 bytes.
  EXPECT_EQ(s->drive('D')->sizeBytes, 640u * 1024);
  EXPECT_EQ(s->lpt1Command, "lpr -P office # kept whole");
  EXPECT_EQ(s->hostLockCommand, "loginctl lock-session");
}

// One text that must be refused, with the place and a piece of the reason to look for. Only a
// piece is held, so the wording of a message can change without touching the table.
struct BrokenCase {
  const char* name;
  const char* text;
  const char* where;  // the expected "FILE:LINE:" (or "FILE:") start
  const char* what;   // a piece of the explanation
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenSettings : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenSettings, NamesFileAndLine) {
  const BrokenCase& c = GetParam();
  auto s = parseSettings(c.text, "/p/settings.ini");
  ASSERT_FALSE(s) << c.name;
  const std::string& message = s.error().message;
  // Searching backwards from position 0 can match only at position 0, so this asks whether the
  // message starts with the expected place.
  EXPECT_EQ(message.rfind(c.where, 0), 0u) << message;
  EXPECT_NE(message.find(c.what), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSettings,
    ::testing::Values(
        BrokenCase{"unclosed header", "[drive C]\npath = x\n[machine\n", "/p/settings.ini:3:", "']'"},
        BrokenCase{"unknown section", "[drive C]\npath = x\n\n[printer]\n", "/p/settings.ini:4:", "[printer]"},
        BrokenCase{"line without equals", "[machine]\nboot_drive C\n", "/p/settings.ini:2:", "key = value"},
        BrokenCase{"key before any section", "boot_drive = C\n", "/p/settings.ini:1:", "outside"},
        BrokenCase{"unknown key", "[machine]\nbootdrive = C\n", "/p/settings.ini:2:", "bootdrive"},
        BrokenCase{"unknown host key", "[drive C]\npath = c\n[host]\nlock = x\n", "/p/settings.ini:4:", "[host]"},
        BrokenCase{"key twice", "[machine]\nscreen = 800x600\nscreen = 640x480\n", "/p/settings.ini:3:", "twice"},
        BrokenCase{"section twice", "[machine]\n[drive C]\npath=x\n[machine]\n", "/p/settings.ini:4:", "twice"},
        BrokenCase{"bad drive letter", "[drive 1]\npath = x\n", "/p/settings.ini:1:", "one letter"},
        BrokenCase{"drive twice", "[drive C]\npath = x\n[drive c]\npath = y\n", "/p/settings.ini:3:", "twice"},
        BrokenCase{"drive without path", "[drive C]\nsize = 1M\n[drive A]\npath = a\n", "/p/settings.ini:1:", "path"},
        BrokenCase{"last drive without path", "[drive C]\npath = c\n[drive A]\n", "/p/settings.ini:3:", "path"},
        BrokenCase{"size not a number", "[drive C]\npath = c\nsize = big\n", "/p/settings.ini:3:", "size"},
        BrokenCase{"size overflows", "[drive C]\npath = c\nsize = 99999999999999999T\n", "/p/settings.ini:3:", "size"},
        BrokenCase{"negative size", "[drive C]\npath = c\nsize = -1\n", "/p/settings.ini:3:", "size"},
        BrokenCase{"removable not a flag", "[drive C]\npath = c\nremovable = maybe\n", "/p/settings.ini:3:", "yes or no"},
        BrokenCase{"screen without x", "[machine]\nscreen = 1024\n", "/p/settings.ini:2:", "WIDTHxHEIGHT"},
        BrokenCase{"screen too small", "[machine]\nscreen = 0x0\n", "/p/settings.ini:2:", "WIDTHxHEIGHT"},
        BrokenCase{"negative logo time", "[machine]\nlogo_display_time = -5\n", "/p/settings.ini:2:", "milliseconds"},
        BrokenCase{"password in the clear", "[lockup]\npassword = velmar\n", "/p/settings.ini:2:", "clear"},
        BrokenCase{"hash that is no hash", "[lockup]\npassword_hash = velmar\n", "/p/settings.ini:2:", "hash"},
        BrokenCase{"boot drive undefined", "[machine]\n\nboot_drive = D\n[drive C]\npath = c\n", "/p/settings.ini:3:",
                   "D:"},
        BrokenCase{"no drives at all", "[machine]\nscreen = 800x600\n", "/p/settings.ini: ", "no drive"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name: "drive twice"
      // becomes "drive_twice". Two labels that differ only in punctuation would collide.
      std::string n = info.param.name;
      for (char& ch : n) {
        // The cast is needed because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// The sizes of drives and diskettes, wherever they are given (settings,
// `velmar diskette --capacity`, zrvdisk --capacity).
TEST(Settings, ByteSizesTakeBinaryMultiplesAndNothingElse) {
  // The edges lie around 2^64: 18446744073709551615 is the largest value that fits, and one more
  // must fail. A suffix can overflow too: 17179869184 is 2^34, and G multiplies by 2^30, which
  // gives 2^64. 1440K equals 1474560, so both spellings of a diskette size agree.
  const struct {
    const char* text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"1474560", 1474560},
      {"1440K", 1474560},
      {"720k", 737280},
      {"100M", 100ull << 20},
      {"2G", 2ull << 30},
      {"1T", 1ull << 40},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"", std::nullopt},
      {"K", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1.5M", std::nullopt},
      {"12Q", std::nullopt},
      {"5 K", std::nullopt},
      {"18446744073709551616", std::nullopt},  // one beyond 64 bits
      {"17179869184G", std::nullopt},          // 2^64 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(parseByteSize(c.text), c.bytes) << c.text;
}

// The length 21 counts 10 bytes for the header line, 8 for "path = c", then the NUL, the x and the
// newline. A wrong count would cut the text short or read past the literal.
TEST(Settings, NulByteCaseReallyHoldsANul) {
  // String literals stop at NUL; build the text with its length.
  const std::string text("[drive C]\npath = c\0x\n", 21);
  auto s = parseSettings(text, "f");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "f:2: the line holds a NUL byte");
}

// A settings text before and after the edit, compared whole, so that a lost comment or a changed
// blank line shows up as a failure.
struct HashEditCase {
  const char* name;
  const char* before;
  const char* after;
};

void PrintTo(const HashEditCase& c, std::ostream* os) { *os << c.name; }

class HashEdit : public ::testing::TestWithParam<HashEditCase> {};

TEST_P(HashEdit, KeepsEveryOtherLine) {
  EXPECT_EQ(withLockupPasswordHash(GetParam().before, "$y$NEW"), GetParam().after);
}

// Where the key is missing it goes at the end of the [lockup] section, before the next header. A
// last line without a newline gets one first, or the key would be glued to "[lockup]". A new
// section is set off by a blank line. The replaced line is written afresh, so "password_hash=$y$O"
// comes back with spaces around the equals sign, while the commented-out one under [machine]
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, HashEdit,
    ::testing::Values(
        HashEditCase{"replace", "# c\n[lockup]\n# keep\npassword_hash = $y$OLD\n[drive C]\npath = c\n",
                     "# c\n[lockup]\n# keep\npassword_hash = $y$NEW\n[drive C]\npath = c\n"},
        HashEditCase{"add to section", "[lockup]\n# none yet\n[drive C]\npath = c\n",
                     "[lockup]\n# none yet\npassword_hash = $y$NEW\n[drive C]\npath = c\n"},
        HashEditCase{"add to last section", "[drive C]\npath = c\n[lockup]",
                     "[drive C]\npath = c\n[lockup]\npassword_hash = $y$NEW\n"},
        HashEditCase{"add section", "[drive C]\npath = c\n",
                     "[drive C]\npath = c\n\n[lockup]\npassword_hash = $y$NEW\n"},
        HashEditCase{"same key elsewhere untouched", "[machine]\n# password_hash = x\n[lockup]\npassword_hash=$y$O\n",
                     "[machine]\n# password_hash = x\n[lockup]\npassword_hash = $y$NEW\n"}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        // Replacing spaces is enough for the labels above; a label with other punctuation would
        // need more, since GoogleTest refuses it in a name.
        if (ch == ' ') ch = '_';
      }
      return n;
    });

}  // namespace
}  // namespace velmar::prefix
