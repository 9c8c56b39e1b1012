/*
 * Opens machine prefixes in a temporary folder and checks both what they answer and what they
 * leave on disk. The fixture gives each test its own base folder and names a prefix inside it that
 * does not exist until the first open, which leaves room beside it for link targets, diskettes and
 * host drives. Many tests open the prefix once to have it made, change something by hand, then
 * open it again to see it accepted, repaired or refused. Three parameterized suites run one body
 * over a table: refused prefixes, mapped paths and bad paths.
 */
#include "prefix/Prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace velmar::prefix {
namespace {

// A missing file and an empty one both give an empty string, without a failure. A check that some
// text is absent therefore proves something only beside a check for text that must be there.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncating an existing file keeps its inode and so its mode: a settings.ini rewritten this way
// stays 0600 and is not refused for its mode at the next open.
void spit(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// lstat reports on a link itself, not on its target. The mask drops the file type but keeps the
// setuid, setgid and sticky bits, so a comparison with 0700 fails on those too. When lstat fails,
// the zeroed struct gives mode 0 beside the recorded failure.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/velmar-prefix-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    base_ = templ;
    // Only named here, not created: the first open has to make it.
    root_ = base_ / "machine";
  }
  void TearDown() override { fs::remove_all(base_); }

  // For tests in which opening should succeed; those that expect a refusal call Prefix::open
  // themselves and look at the error. Some tests drop the returned Prefix, as they want only what
  // the open does on disk.
  Prefix openPrefix() {
    auto p = Prefix::open(root_);
    if (!p) ADD_FAILURE() << p.error().message;
    return std::move(*p);
  }

  fs::path base_;
  fs::path root_;
};

TEST_F(PrefixTest, FirstUseCreatesTheDefaultMachine) {
  Prefix p = openPrefix();
  EXPECT_EQ(p.root(), root_);
  EXPECT_EQ(modeOf(root_), 0700u);
  EXPECT_EQ(modeOf(p.runDir()), 0700u);
  EXPECT_EQ(modeOf(p.settingsFile()), 0600u);
  // The folders programs and installers take for granted on the boot drive.
  for (const char* dir : {"VELMAR/APPS", "VELMAR/APPS/DLL", "VELMAR/HELP", "VELMAR/BOOK"})
    EXPECT_TRUE(fs::is_directory(root_ / "drives/c" / dir)) << dir;
  EXPECT_TRUE(fs::is_directory(root_ / "drives/a"));
  // The drive's folder is there from the start, but an empty folder does not count as a diskette.
  EXPECT_FALSE(p.hasDiskette('A'));
  EXPECT_TRUE(fs::is_directory(root_ / "spool"));
  EXPECT_EQ(p.settings().bootDrive, 'C');
  EXPECT_TRUE(p.settings().drive('A')->removable);
  EXPECT_EQ(*p.driveRoot('c'), root_ / "drives/c");
  EXPECT_EQ(p.lpt1SpoolFile(), root_ / "spool/LPT1.PRN");
  EXPECT_TRUE(p.checkLockupPassword("velmar"));
  // The first password is there only as a salted hash.
  const std::string text = slurp(p.settingsFile());
  EXPECT_EQ(text.find("password_hash = velmar"), std::string::npos);
  // "$y$" is the prefix crypt gives yescrypt hashes. This also shows that the file was really
  // read, which the check for absent text above cannot.
  EXPECT_NE(text.find("password_hash = $y$"), std::string::npos);
}

TEST_F(PrefixTest, ReopeningKeepsTheSettingsAndRepairsTheRunDirectory) {
  openPrefix();
  spit(root_ / "settings.ini", slurp(root_ / "settings.ini") + "# my note\n");
  ::chmod((root_ / "run").c_str(), 0755);
  Prefix again = openPrefix();
  EXPECT_NE(slurp(again.settingsFile()).find("# my note"), std::string::npos);
  // 0755 lets others read but not write, so the open tightens it to 0700. A run folder that others
  // can write to, such as 0770, is refused instead (see the ForeignPrefix cases).
  EXPECT_EQ(modeOf(again.runDir()), 0700u);
}

// A program's start finds the boot drive's folders with a look at each; one
// that has gone is made again, but never through a link planted in its place.
TEST_F(PrefixTest, ReopeningRemakesAMissingSystemFolderButNotThroughALink) {
  openPrefix();
  const fs::path c = root_ / "drives/c";
  fs::remove(c / "VELMAR/BOOK");
  fs::remove(c / "VELMAR/HELP");
  // The target does not exist, so the link dangles. Had the open made the folder through it,
  // "outside" would appear under base_, which is what the check below looks for.
  fs::create_directory_symlink(base_ / "outside", c / "VELMAR/HELP");
  openPrefix();
  EXPECT_TRUE(fs::is_directory(c / "VELMAR/BOOK"));
  EXPECT_FALSE(fs::exists(base_ / "outside"));
  EXPECT_TRUE(fs::is_symlink(c / "VELMAR/HELP"));
}

TEST_F(PrefixTest, RunDirectoryThatIsALinkIsRefused) {
  openPrefix();
  // fs::remove throws on a folder that is not empty, so this relies on a plain open leaving
  // nothing in run.
  fs::remove(root_ / "run");
  fs::create_directory(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere", root_ / "run");
  auto p = Prefix::open(root_);
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message.find("run"), std::string::npos) << p.error().message;
}

// A prefix that is not its user's own is refused, as a key file open to
// others is: the error names the path and the fix, and nothing is changed.
struct ForeignCase {
  const char* name;
  const char* path;  // below the prefix; "" for the prefix folder
  mode_t mode;       // 0: leave the mode
  bool otherOwner;   // give it to another user (needs root)
  // A piece of the remedy the error must name: "chmod go-w" for a loose mode, "chown" for a wrong
  // owner.
  const char* says;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case would print as raw bytes.
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignPrefix : public PrefixTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignPrefix, IsRefusedWithThePathAndTheFix) {
  const ForeignCase& c = GetParam();
  openPrefix();
  // The empty path is handled apart because root_ / "" would add a trailing separator, and the
  // error message is searched for exactly this string.
  const fs::path target = *c.path ? root_ / c.path : root_;
  if (c.mode) {
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
  }
  if (c.otherOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  // Both are taken after the change above and before the open, so the comparisons at the end show
  // that the refused open neither rewrote the settings nor corrected the mode.
  const std::string before = slurp(root_ / "settings.ini");
  const mode_t modeBefore = modeOf(target);
  auto p = Prefix::open(root_);
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message.find(target.string()), std::string::npos) << p.error().message;
  EXPECT_NE(p.error().message.find(c.says), std::string::npos) << p.error().message;
  EXPECT_EQ(slurp(root_ / "settings.ini"), before);
  EXPECT_EQ(modeOf(target), modeBefore) << "a refused prefix is left as it is";
}

// Each mode used here has a write bit for group or others: 0770 & 022 is 020, while 0707 and 0602
// both give 002. The owner cases leave the mode at 0, so ownership is the only thing wrong with
// them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignPrefix,
    ::testing::Values(ForeignCase{"group-writable prefix", "", 0770, false, "chmod go-w"},
                      ForeignCase{"world-writable prefix", "", 0707, false, "chmod go-w"},
                      ForeignCase{"world-writable settings", "settings.ini", 0602, false, "chmod go-w"},
                      ForeignCase{"group-writable run folder", "run", 0770, false, "chmod go-w"},
                      ForeignCase{"prefix of another user", "", 0, true, "chown"},
                      ForeignCase{"settings of another user", "settings.ini", 0, true, "chown"},
                      ForeignCase{"run folder of another user", "run", 0, true, "chown"}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest takes only letters, digits and underscores in these names, and they must
      // differ: "run folder of another user" becomes "run_folder_of_another_user". The cast is
      // needed because isalnum is undefined for negative char values.
      std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return n;
    });

TEST_F(PrefixTest, SettingsThatAreALinkAreRefused) {
  openPrefix();
  // A rename keeps content, owner and mode, so the link is the only thing left to refuse.
  fs::rename(root_ / "settings.ini", base_ / "elsewhere.ini");
  fs::create_symlink(base_ / "elsewhere.ini", root_ / "settings.ini");
  auto p = Prefix::open(root_);
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message.find("settings.ini"), std::string::npos) << p.error().message;
}

TEST_F(PrefixTest, APrefixReachedThroughALinkOfOurOwnIsUsed) {
  fs::create_directory(base_ / "real");
  ::chmod((base_ / "real").c_str(), 0700);
  // The prefix folder itself may be a link, unlike run and settings.ini inside it; what counts is
  // the folder it leads to.
  fs::create_directory_symlink(base_ / "real", root_);
  EXPECT_TRUE(Prefix::open(root_)) << "the link's target is ours and closed to others";
}

TEST_F(PrefixTest, OpenWithoutArgumentUsesVelmarPrefix) {
  ::setenv("VELMAR_PREFIX", root_.c_str(), 1);
  // The variable is cleared before the assertions, since a failed ASSERT returns at once and would
  // leave it set for later tests in the same process.
  auto p = Prefix::open();
  ::unsetenv("VELMAR_PREFIX");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->root(), root_);
  EXPECT_TRUE(fs::exists(root_ / "settings.ini"));
}

TEST_F(PrefixTest, ProcessesStartingTogetherOnANewPrefixAgreeOnOneSettingsFile) {
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    pid_t pid = ::fork();
    // The child leaves with _exit so that it never returns into the test: it would otherwise run
    // TearDown and delete the folder under its siblings. All children are forked before the first
    // wait, so their opens can overlap.
    if (pid == 0) _exit(Prefix::open(root_) ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Prefix p = openPrefix();
  EXPECT_TRUE(p.checkLockupPassword("velmar"));
  // No temporary file may be left at the top of the prefix by a process that lost the race.
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(PrefixTest, BrokenSettingsFileIsReportedWithFileAndLine) {
  openPrefix();
  spit(root_ / "settings.ini", "[machine]\nboot_drive = C\nscreen = huge\n[drive C]\npath = drives/c\n");
  auto p = Prefix::open(root_);
  ASSERT_FALSE(p);
  // rfind with position 0 matches only at the start, so the message must begin with the file and
  // ":3: ", the line of "screen = huge".
  EXPECT_EQ(p.error().message.rfind((root_ / "settings.ini").string() + ":3: ", 0), 0u) << p.error().message;
}

TEST_F(PrefixTest, DrivesGivenByAbsoluteHostPathsAreCreated) {
  fs::create_directories(root_);
  const fs::path d = base_ / "data";
  // These two sections are enough for a settings file. The path without a drive letter below lands
  // in the data folder because D is the boot drive.
  spit(root_ / "settings.ini", "[machine]\nboot_drive = D\n[drive D]\npath = " + d.string() + "\n");
  Prefix p = openPrefix();
  EXPECT_TRUE(fs::is_directory(d));
  EXPECT_EQ(*p.hostPath("\\X.TXT"), d / "X.TXT");
}

struct MappingCase {
  const char* velmarPath;
  const char* currentDir;
  const char* host;  // relative to the prefix's drives folder
};

// Test names shown by CTest: backslashes would confuse its lists, so they print as '/'.
std::string shown(std::string s) {
  // Changes only the printed text; the case itself keeps its backslashes.
  std::replace(s.begin(), s.end(), '\\', '/');
  return s.empty() ? "empty" : s;
}

void PrintTo(const MappingCase& c, std::ostream* os) { *os << shown(c.velmarPath) << " in " << shown(c.currentDir); }

class PathMapping : public PrefixTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(PathMapping, MapsToTheHostFile) {
  Prefix p = openPrefix();
  // The mixed case tells the spelling on disk from the one given: "C:\velmar\DATA\new.dat" must
  // become c/VELMAR/Data/new.dat, with the existing folders as they are on disk and the new file
  // as typed.
  fs::create_directories(root_ / "drives/c/VELMAR/Data");
  spit(root_ / "drives/c/VELMAR/ZorVank.ini", "x");
  spit(root_ / "drives/a/INSTALL.INI", "x");
  const MappingCase& c = GetParam();
  auto host = p.hostPath(c.velmarPath, c.currentDir);
  ASSERT_TRUE(host) << host.error().message;
  EXPECT_EQ(*host, root_ / "drives" / c.host) << c.velmarPath;
}

// In "..\.\zorvank.ini" from c:\velmar\data, ".." drops data and "." changes nothing, which leaves
// velmar\zorvank.ini. A path on another drive than the current folder's starts at that drive's
// root. The drives are sibling host folders, so in the last case a ".." that did not stop at the
// root would reach drive C's folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathMapping,
    ::testing::Values(
        MappingCase{"C:\\VELMAR\\ZORVANK.INI", "", "c/VELMAR/ZorVank.ini"},
        MappingCase{"c:/velmar/zorvank.ini", "", "c/VELMAR/ZorVank.ini"},
        MappingCase{"C:\\velmar\\DATA\\new.dat", "", "c/VELMAR/Data/new.dat"},
        MappingCase{"C:\\VELMAR\\NewDir\\Sub\\f.txt", "", "c/VELMAR/NewDir/Sub/f.txt"},
        MappingCase{"\\VELMAR\\ZORVANK.INI", "", "c/VELMAR/ZorVank.ini"},
        MappingCase{"\\install.ini", "A:\\", "a/INSTALL.INI"},
        MappingCase{"a:install.ini", "", "a/INSTALL.INI"},
        MappingCase{"zorvank.ini", "C:\\VELMAR", "c/VELMAR/ZorVank.ini"},
        MappingCase{"..\\.\\zorvank.ini", "c:\\velmar\\data", "c/VELMAR/ZorVank.ini"},
        MappingCase{"C:zorvank.ini", "C:\\VELMAR", "c/VELMAR/ZorVank.ini"},
        MappingCase{"A:install.ini", "C:\\VELMAR", "a/INSTALL.INI"},
        MappingCase{"C:\\", "", "c"},
        MappingCase{"C:", "", "c"},
        MappingCase{"C:\\VELMAR\\\\APPS\\", "", "c/VELMAR/APPS"},
        // ".." never climbs above a drive's root.
        MappingCase{"C:\\..\\..\\x", "", "c/x"},
        MappingCase{"C:/../../../etc/passwd", "", "c/etc/passwd"},
        MappingCase{"..\\..\\..\\..\\x", "C:\\VELMAR\\APPS", "c/x"},
        MappingCase{"A:\\..\\c\\x", "", "a/c/x"}));

TEST_F(PrefixTest, MappingPrefersTheExactSpellingWhenSeveralDifferOnlyInCase) {
  Prefix p = openPrefix();
  // Needs a host file system that tells case apart. In byte order README comes before ReadMe and
  // readme, as capitals sort first; it is written second, so creation order cannot explain the
  // choice.
  spit(root_ / "drives/c/readme", "1");
  spit(root_ / "drives/c/README", "2");
  spit(root_ / "drives/c/ReadMe", "3");
  EXPECT_EQ(*p.hostPath("C:\\ReadMe"), root_ / "drives/c/ReadMe");
  // Otherwise the choice is stable: the first name in byte order.
  EXPECT_EQ(*p.hostPath("C:\\rEADME"), root_ / "drives/c/README");
}

struct BadPathCase {
  const char* velmarPath;
  // Text the error message must contain, so that a path refused for some other reason does not
  // pass.
  const char* what;
};

void PrintTo(const BadPathCase& c, std::ostream* os) { *os << shown(c.velmarPath); }

class BadPath : public PrefixTest, public ::testing::WithParamInterface<BadPathCase> {};

TEST_P(BadPath, IsAnError) {
  Prefix p = openPrefix();
  auto host = p.hostPath(GetParam().velmarPath);
  ASSERT_FALSE(host) << *host;
  EXPECT_NE(host.error().message.find(GetParam().what), std::string::npos) << host.error().message;
}

// "q:x" must be reported with the letter in upper case. A doubled backslash means a network path
// only at the start; inside a path, as in "C:\VELMAR\\APPS\", it counts as one separator.
INSTANTIATE_TEST_SUITE_P(Cases, BadPath,
                         ::testing::Values(BadPathCase{"Q:\\X", "Q:"}, BadPathCase{"q:x", "Q:"},
                                           BadPathCase{"1:\\X", "drive letter"},
                                           BadPathCase{"C:\\A:B", "':'"},
                                           BadPathCase{"\\\\server\\share", "network"},
                                           BadPathCase{"", "empty"}));

TEST_F(PrefixTest, NulInAPathIsAnError) {
  Prefix p = openPrefix();
  // The length is given because a view made from the bare literal would end at the NUL and name
  // the valid path C:\A.
  EXPECT_FALSE(p.hostPath(std::string_view("C:\\A\0B", 6)));
}

TEST_F(PrefixTest, TheMachinesFoldersAreNotMadeThroughALinkPlantedInTheDrive) {
  openPrefix();
  fs::create_directories(base_ / "host");
  fs::remove_all(root_ / "drives/c/VELMAR/HELP");
  fs::create_directory_symlink(base_ / "host", root_ / "drives/c/VELMAR/HELP");
  Prefix p = openPrefix();
  // Here the link's target exists, so a file or folder made through it would show up inside. The
  // lookup below must fail too, though the link itself is still in place.
  EXPECT_TRUE(fs::is_empty(base_ / "host"));
  auto help = p.hostPath("C:\\VELMAR\\HELP\\INSTALLP.HLP");
  ASSERT_FALSE(help);
  EXPECT_NE(help.error().message.find("outside drive C:"), std::string::npos) << help.error().message;
}

TEST_F(PrefixTest, ADisketteIsAFolderPutInTheDriveOneAtATime) {
  Prefix p = openPrefix();
  const fs::path disk = base_ / "disk1";
  fs::create_directories(disk);
  spit(disk / "INSTALL.INI", "script");
  EXPECT_FALSE(p.diskette('A'));
  EXPECT_EQ(p.driveCapacity('A'), 0u);

  auto d = p.insertDiskette('a', disk, "Zorvank 1", 0);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->label, "ZORVANK 1");
  // A capacity of 0 asks for the standard diskette size.
  EXPECT_EQ(d->capacity, kDisketteCapacity);
  ASSERT_TRUE(p.diskette('A'));
  EXPECT_EQ(p.diskette('A')->serial, d->serial);
  // insertDiskette reports the folder with links resolved, so the expected path is made canonical
  // as well; the temporary folder may itself lie behind a link.
  EXPECT_EQ(p.diskette('A')->folder, fs::canonical(disk));
  EXPECT_EQ(p.driveCapacity('A'), kDisketteCapacity);
  // The host path goes by way of the drive's folder, not by the diskette's own.
  EXPECT_EQ(*p.hostPath("A:\\install.ini"), root_ / "drives/a/INSTALL.INI");
  EXPECT_FALSE(p.insertDiskette('A', disk, "", 0));  // the drive is full
  EXPECT_FALSE(p.insertDiskette('C', disk, "", 0));  // not a diskette drive
  EXPECT_FALSE(p.insertDiskette('A', disk, "TWELVE CHARS", 0));

  ASSERT_TRUE(p.ejectDiskette('A'));
  EXPECT_FALSE(p.diskette('A'));
  // symlink_status does not follow links, so this holds only when a real folder is back in place
  // and not a link to one.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root_ / "drives/a")));
  EXPECT_EQ(slurp(disk / "INSTALL.INI"), "script");  // the diskette keeps its files
  EXPECT_FALSE(p.hostPath("A:\\INSTALL.INI"));
  // A new insertion of the same folder is another diskette.
  auto again = p.insertDiskette('A', disk, "", 0);
  ASSERT_TRUE(again);
  EXPECT_NE(again->serial, d->serial);
}

// setPrinterOnline is const and the class has no mutable field, so the switch lives outside the
// object; the same Prefix must see each change.
TEST_F(PrefixTest, ThePrinterGoesOfflineAndBack) {
  Prefix p = openPrefix();
  EXPECT_TRUE(p.printerOnline());
  ASSERT_TRUE(p.setPrinterOnline(false));
  EXPECT_FALSE(p.printerOnline());
  ASSERT_TRUE(p.setPrinterOnline(true));
  EXPECT_TRUE(p.printerOnline());
}

TEST_F(PrefixTest, ChangedPasswordIsKeptOnlyAsAHashAndVerified) {
  Prefix p = openPrefix();
  const std::string before = slurp(p.settingsFile());
  ASSERT_TRUE(p.setLockupPassword("Tr0ub4dor&3"));
  const std::string after = slurp(p.settingsFile());
  EXPECT_EQ(after.find("Tr0ub4dor"), std::string::npos);
  EXPECT_NE(after.find("password_hash = $y$"), std::string::npos);
  // The file is replaced rather than edited in place, so the new one has to be given the private
  // mode again.
  EXPECT_EQ(modeOf(p.settingsFile()), 0600u);
  // Only the hash line changed; comments and the rest stay as they were.
  EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), std::count(after.begin(), after.end(), '\n'));

  EXPECT_TRUE(p.checkLockupPassword("Tr0ub4dor&3"));
  EXPECT_FALSE(p.checkLockupPassword("velmar"));
  EXPECT_FALSE(p.checkLockupPassword("Tr0ub4dor&"));
  EXPECT_FALSE(p.checkLockupPassword(""));
  // A fresh open has only the file to go by, which shows that the change was stored and not just
  // kept in p.
  EXPECT_TRUE(openPrefix().checkLockupPassword("Tr0ub4dor&3"));
}

TEST_F(PrefixTest, SamePasswordTwiceGivesDifferentSaltedHashes) {
  Prefix p = openPrefix();
  ASSERT_TRUE(p.setLockupPassword("secret"));
  // Must be a copy: a reference into the settings would change along with the second call and the
  // comparison would fail.
  const std::string first = p.settings().lockupPasswordHash;
  ASSERT_TRUE(p.setLockupPassword("secret"));
  EXPECT_NE(first, p.settings().lockupPasswordHash);
  EXPECT_TRUE(p.checkLockupPassword("secret"));
}

TEST_F(PrefixTest, APrefixOpenedEarlierSeesAPasswordChangedElsewhere) {
  Prefix server = openPrefix();
  Prefix cli = openPrefix();
  ASSERT_TRUE(cli.setLockupPassword("changed"));
  // server read its settings before the change, so a check against the hash it loaded then would
  // still accept the old password.
  EXPECT_TRUE(server.checkLockupPassword("changed"));
  EXPECT_FALSE(server.checkLockupPassword("velmar"));
}

TEST_F(PrefixTest, UnusablePasswordsAreRefusedAndTheOldOneStays) {
  Prefix p = openPrefix();
  // The explicit length keeps the NUL in the last entry; without it the view would be "a", a
  // different password. A line break would split the value in a settings file that is read by
  // lines.
  for (std::string_view bad : {std::string_view(""), std::string_view("a\nb"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(p.setLockupPassword(bad));
  }
  EXPECT_TRUE(p.checkLockupPassword("velmar"));
}

TEST_F(PrefixTest, ForeignHashOrMissingHashNeverUnlocks) {
  Prefix p = openPrefix();
  std::string text = slurp(p.settingsFile());
  const std::size_t at = text.find("password_hash = ");
  const std::size_t end = text.find('\n', at);
  // Only the value is replaced: end is the position of the line break, so the rest of the file
  // follows unchanged. A hash of an unknown kind must match no password, neither the default nor
  // an empty one.
  spit(p.settingsFile(), text.substr(0, at) + "password_hash = $9$nonsense" + text.substr(end));
  EXPECT_FALSE(openPrefix().checkLockupPassword("velmar"));
  EXPECT_FALSE(openPrefix().checkLockupPassword(""));
}

}  // namespace
}  // namespace velmar::prefix
