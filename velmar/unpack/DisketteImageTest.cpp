// Diskette images as they come from outside: tar files made here member by
// member, with members of every kind a tar file can hold, names that would
// reach elsewhere, compression and more bytes than a diskette holds.
#include "unpack/DisketteImage.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace velmar::unpack {
namespace {

struct Member {
  std::string name;
  mode_t type = AE_IFREG;
  std::string data;
  mode_t perm = 0644;
  std::string link;  // a symbolic link's target, or the name a hard link repeats
  bool hard = false;
  dev_t device = 0;
};

enum class Packing { Tar, Zstd, Gzip, Zip };

std::string image(const std::vector<Member>& members, Packing packing = Packing::Tar) {
  archive* a = archive_write_new();
  if (packing == Packing::Zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    if (packing == Packing::Zstd) archive_write_add_filter_zstd(a);
    if (packing == Packing::Gzip) archive_write_add_filter_gzip(a);
  }
  std::string out(8 << 20, '\0');
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK) << archive_error_string(a);
  for (const Member& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, m.perm);
    archive_entry_set_mtime(e, 946684800, 0);  // 2000-01-01
    if (m.hard) archive_entry_set_hardlink(e, m.link.c_str());
    else if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
    if (m.device) archive_entry_set_rdev(e, m.device);
    archive_entry_set_size(e, m.type == AE_IFREG && !m.hard ? static_cast<la_int64_t>(m.data.size()) : 0);
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name << ": " << archive_error_string(a);
    if (m.type == AE_IFREG && !m.hard && !m.data.empty())
      archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

class DisketteImage : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/image-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    dir_ = templ;
    fs::create_directory(folder());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path folder() const { return dir_ / "diskette"; }
  void clear() {
    fs::remove_all(folder());
    fs::create_directory(folder());
  }

  velmar::Result<void> unpack(const std::string& bytes, std::uint64_t capacity = 1474560) {
    const fs::path file = dir_ / "image.tar";
    std::ofstream(file, std::ios::binary) << bytes;
    return unpackDisketteImage(file, folder(), capacity);
  }

  // Everything below the folder, as "D name" or "F name size"; links,
  // devices and the like as "? name".
  std::vector<std::string> made() const {
    std::vector<std::string> out;
    for (fs::recursive_directory_iterator it(folder()), end; it != end; ++it) {
      const auto st = it->symlink_status();
      const std::string name = fs::relative(it->path(), folder()).string();
      if (fs::is_directory(st)) out.push_back("D " + name);
      else if (fs::is_regular_file(st)) out.push_back("F " + name + " " + std::to_string(fs::file_size(it->path())));
      else out.push_back("? " + name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(DisketteImage, FilesAndFoldersComeOutAsTheyWere) {
  auto done = unpack(image({{"./INSTALL.INI", AE_IFREG, "[PRODUCT]"},
                            {"HELP", AE_IFDIR, "", 0755},
                            {"HELP/ZORVANK.HL_", AE_IFREG, std::string(70000, 'h')},
                            {"DEEP/ER/README.ZRV", AE_IFREG, "read me", 0444},
                            {"UNPACK.EXE", AE_IFREG, "program", 0755},
                            {"EMPTY", AE_IFREG, ""}}));
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(made(), (std::vector<std::string>{"D DEEP", "D DEEP/ER", "D HELP", "F DEEP/ER/README.ZRV 7", "F EMPTY 0",
                                              "F HELP/ZORVANK.HL_ 70000", "F INSTALL.INI 9", "F UNPACK.EXE 7"}));
  EXPECT_EQ(slurp(folder() / "INSTALL.INI"), "[PRODUCT]");
  // A read-only member stays read-only, a program can still be started.
  EXPECT_EQ(fs::status(folder() / "DEEP/ER/README.ZRV").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(fs::status(folder() / "UNPACK.EXE").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(fs::status(folder() / "EMPTY").permissions() & fs::perms::owner_write, fs::perms::none);
}

// Only files and folders: a member of any other kind refuses the image,
// and nothing of that member is made.
TEST_F(DisketteImage, MembersThatAreNoFileOrFolderAreRefused) {
  const struct {
    const char* what;
    Member member;
  } cases[] = {
      {"a symbolic link", {"LINK", AE_IFLNK, "", 0777, "/etc/passwd"}},
      {"a symbolic link inside", {"LINK", AE_IFLNK, "", 0777, "INSTALL.INI"}},
      {"a hard link", {"HARD", AE_IFREG, "", 0644, "INSTALL.INI", true}},
      {"a character device", {"RANDOM", AE_IFCHR, "", 0666, "", false, makedev(1, 9)}},
      {"a block device", {"DISK", AE_IFBLK, "", 0660, "", false, makedev(8, 0)}},
      {"a FIFO", {"PIPE", AE_IFIFO, "", 0644}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    auto done = unpack(image({{"INSTALL.INI", AE_IFREG, "[PRODUCT]"}, c.member}));
    ASSERT_FALSE(done.ok());
    EXPECT_NE(done.error().message.find(c.member.name), std::string::npos) << done.error().message;
    EXPECT_EQ(made(), (std::vector<std::string>{"F INSTALL.INI 9"}));
  }
}

// A name is taken below the diskette's folder or the image is refused.
TEST_F(DisketteImage, NamesThatWouldReachElsewhereOrNameADeviceAreRefused) {
  for (const char* name : {"../OUTSIDE", "A/../../OUTSIDE", "/tmp/OUTSIDE", "CON", "DIR/nul.txt", "LPT1.DAT",
                           "C:X", "A\\B", "A*B"}) {
    SCOPED_TRACE(name);
    clear();
    EXPECT_FALSE(unpack(image({{name, AE_IFREG, "x"}})).ok());
    EXPECT_TRUE(made().empty() || made() == std::vector<std::string>{"D DIR"} || made() == std::vector<std::string>{"D A"})
        << ::testing::PrintToString(made());
    EXPECT_FALSE(fs::exists(dir_ / "OUTSIDE"));
  }
  clear();
  EXPECT_FALSE(unpack(image({{"TWICE", AE_IFREG, "one"}, {"TWICE", AE_IFREG, "two"}})).ok());
  EXPECT_EQ(slurp(folder() / "TWICE"), "one");
}

// Only plain tar is read: a compressed one is refused before a byte of it
// is expanded, and so is another kind of archive or no archive at all.
TEST_F(DisketteImage, OnlyPlainTarIsRead) {
  const std::vector<Member> files = {{"BIG.DAT", AE_IFREG, std::string(4 << 20, 'z')}};
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zstd", image(files, Packing::Zstd)},
      {"gzip", image(files, Packing::Gzip)},
      {"zip", image(files, Packing::Zip)},
      {"text", "just some text"},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    EXPECT_FALSE(unpack(c.bytes, 8 << 20).ok());
    EXPECT_TRUE(made().empty()) << ::testing::PrintToString(made());
  }
}

// The bytes are counted as they come: a member whose size does not fit is
// not made at all, and the unpacking stops at the capacity.
TEST_F(DisketteImage, NoMoreThanTheCapacityIsWritten) {
  auto done = unpack(image({{"ONE", AE_IFREG, std::string(40000, '1')},
                            {"TWO", AE_IFREG, std::string(40000, '2')},
                            {"THREE", AE_IFREG, std::string(40000, '3')}}),
                     100000);
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().message.find("100000"), std::string::npos) << done.error().message;
  EXPECT_EQ(made(), (std::vector<std::string>{"F ONE 40000", "F TWO 40000"}));
  clear();
  EXPECT_TRUE(unpack(image({{"ONE", AE_IFREG, std::string(40000, '1')}}), 40000).ok());
}

}  // namespace
}  // namespace velmar::unpack
