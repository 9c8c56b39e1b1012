#include "prefix/Resolver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "prefix/Prefix.h"

namespace fs = std::filesystem;

namespace velmar::prefix {
namespace {

void spit(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A machine whose drive C: holds a few planted links beside a host folder
// with a secret in it:
//   C:\INSIDE\DATA.TXT          a real file
//   C:\OUT      -> host folder  a link to a host folder outside the drive
//   C:\OUT2     -> OUT          a link to that link
//   C:\ABS      -> /host/x      an absolute link
//   C:\UP       -> ../..        a relative link that climbs above the root
//   C:\IN       -> INSIDE       a link that stays inside the drive
//   C:\INSIDE\BACK -> ../IN     a link to a link inside the drive
//   C:\LOOP     -> LOOP         a link to itself
//   C:\INSIDE\ESC -> ../OUT2    a link inside the drive to a link out of it
class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/velmar-resolver-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    base_ = templ;
    auto p = Prefix::open(base_ / "machine");
    ASSERT_TRUE(p) << p.error().message;
    prefix_.emplace(std::move(*p));
    c_ = base_ / "machine/drives/c";
    fs::create_directories(base_ / "host");
    spit(base_ / "host/SECRET.TXT", "secret");
    fs::create_directories(c_ / "INSIDE");
    spit(c_ / "INSIDE/DATA.TXT", "data");
    fs::create_symlink(base_ / "host", c_ / "OUT");
    fs::create_symlink("OUT", c_ / "OUT2");
    fs::create_symlink(base_ / "host/SECRET.TXT", c_ / "ABS");
    fs::create_symlink("../..", c_ / "UP");
    fs::create_symlink("INSIDE", c_ / "IN");
    fs::create_symlink("../IN", c_ / "INSIDE/BACK");
    fs::create_symlink("LOOP", c_ / "LOOP");
    fs::create_symlink("../OUT2", c_ / "INSIDE/ESC");
  }
  void TearDown() override { fs::remove_all(base_); }

  Resolution resolve(std::string_view path, std::string_view current = {}) {
    return resolvePath(*prefix_, path, current, 'C');
  }

  fs::path base_, c_;
  std::optional<Prefix> prefix_;
};

struct FaultCase {
  std::string path;
  PathFault fault;
};

std::string shown(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  for (char& c : out)
    if (c == '\0') c = '@';
  return out;
}
void PrintTo(const FaultCase& c, std::ostream* os) { *os << shown(c.path); }

class ResolverFault : public ResolverTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ResolverFault, IsRefusedWithItsFault) {
  Resolution r = resolve(GetParam().path);
  EXPECT_EQ(r.fault, GetParam().fault) << r.message;
  EXPECT_FALSE(r.message.empty());
}

const std::string kLongName(256, 'N');
const std::string kLongPath = "C:\\" + std::string(100, 'A') + "\\" + std::string(100, 'B') + "\\" +
                              std::string(100, 'C');
const std::string kNulPath("C:\\INSIDE\0\\..\\OUT", 17);

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolverFault,
    ::testing::Values(
        // Links that lead out of the drive, whether the link is the file or a folder on the way.
        FaultCase{"C:\\OUT\\SECRET.TXT", PathFault::LeavesDrive}, FaultCase{"C:\\OUT", PathFault::LeavesDrive},
        FaultCase{"C:\\OUT2\\SECRET.TXT", PathFault::LeavesDrive}, FaultCase{"C:\\ABS", PathFault::LeavesDrive},
        FaultCase{"C:\\UP\\etc\\passwd", PathFault::LeavesDrive},
        FaultCase{"C:\\INSIDE\\ESC\\SECRET.TXT", PathFault::LeavesDrive},
        FaultCase{"C:\\LOOP\\X", PathFault::LinkLoop},
        // Names that are not names.
        FaultCase{kNulPath, PathFault::BadName}, FaultCase{"C:\\A*B", PathFault::BadName},
        FaultCase{"C:\\A\x01" "B", PathFault::BadName}, FaultCase{"C:\\X\\" + kLongName, PathFault::TooLong},
        FaultCase{kLongPath, PathFault::TooLong},
        // Devices are not files on a drive.
        FaultCase{"C:\\LPT1", PathFault::Device}, FaultCase{"C:\\INSIDE\\nul.txt", PathFault::Device},
        FaultCase{"CON", PathFault::Device}, FaultCase{"C:\\CLOCK$", PathFault::Device},
        // No such drive; an empty diskette drive.
        FaultCase{"Q:\\X", PathFault::NoDrive}, FaultCase{"A:\\INSTALL.INI", PathFault::NotReady},
        // A file where a folder must be.
        FaultCase{"C:\\INSIDE\\DATA.TXT\\X", PathFault::PathNotFound}));

TEST_F(ResolverTest, LinksThatStayInsideTheDriveAreFollowed) {
  struct Case {
    std::string_view path;
    std::string_view velmar;
  };
  for (const Case& c : {Case{"C:\\IN\\DATA.TXT", "C:\\INSIDE\\DATA.TXT"},
                        Case{"c:\\in\\back\\data.txt", "C:\\INSIDE\\DATA.TXT"},
                        Case{"C:\\IN", "C:\\INSIDE"}, Case{"C:\\INSIDE\\BACK\\NEW.TXT", "C:\\INSIDE\\NEW.TXT"}}) {
    Resolution r = resolve(c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.message;
    EXPECT_EQ(r.path.velmar(), c.velmar) << c.path;
    std::string below(c.velmar.substr(3));
    std::replace(below.begin(), below.end(), '\\', '/');
    EXPECT_EQ(r.path.host(), c_ / below)
        << c.path;
  }
}

TEST_F(ResolverTest, DotDotStopsAtTheRootAndTheResultOpensBeneathIt) {
  Resolution r = resolve("..\\..\\..\\INSIDE\\DATA.TXT", "C:\\INSIDE");
  ASSERT_TRUE(r) << r.message;
  EXPECT_EQ(r.path.velmar(), "C:\\INSIDE\\DATA.TXT");
  Fd fd(openBeneath(r.path.parent.get(), r.path.leaf, O_RDONLY));
  ASSERT_TRUE(fd) << std::strerror(errno);
  char buf[8] = {};
  EXPECT_EQ(::read(fd.get(), buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "data");
}

TEST_F(ResolverTest, OpeningALinkSwappedInAfterTheWalkFails) {
  Resolution r = resolve("C:\\INSIDE\\LATE.TXT");
  ASSERT_TRUE(r) << r.message;
  EXPECT_FALSE(r.path.exists);
  // Between the walk and the open a link to the host appears under that name.
  fs::create_symlink(base_ / "host/SECRET.TXT", c_ / "INSIDE/LATE.TXT");
  // Both ways of opening refuse it: openat2 where the kernel has it, O_NOFOLLOW where not.
  for (auto open : {&openBeneath, &openNoFollow}) {
    EXPECT_LT(open(r.path.parent.get(), r.path.leaf, O_RDONLY, 0), 0);
    EXPECT_LT(open(r.path.parent.get(), r.path.leaf, O_WRONLY | O_CREAT | O_TRUNC, 0644), 0);
    EXPECT_LT(open(r.path.parent.get(), "..", O_RDONLY, 0), 0);
  }
  std::ifstream secret(base_ / "host/SECRET.TXT");
  std::string text;
  secret >> text;
  EXPECT_EQ(text, "secret");
}

TEST_F(ResolverTest, AMissingFolderOnTheWayIsReportedNotGuessed) {
  Resolution r = resolve("C:\\NOPE\\DEEPER\\X.TXT");
  ASSERT_TRUE(r) << r.message;
  EXPECT_TRUE(r.path.folderMissing);
  EXPECT_FALSE(r.path.exists);
  EXPECT_FALSE(r.path.parent);
  EXPECT_EQ(r.path.velmar(), "C:\\NOPE\\DEEPER\\X.TXT");
}

TEST_F(ResolverTest, HostPathRefusesWhatTheResolverRefuses) {
  auto host = prefix_->hostPath("C:\\OUT\\SECRET.TXT");
  ASSERT_FALSE(host);
  EXPECT_NE(host.error().message.find("outside drive C:"), std::string::npos) << host.error().message;
  EXPECT_EQ(*prefix_->hostPath("C:\\IN\\DATA.TXT"), c_ / "INSIDE" / "DATA.TXT");
}

}  // namespace
}  // namespace velmar::prefix
