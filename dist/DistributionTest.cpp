// The distribution set the build makes: at least two diskettes, an install
// script that names every file of the product, and every packed file equal
// to the file the build made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "profile/ProfileFile.h"
#include "unpack/DisketteSet.h"
#include "unpack/PackedFile.h"

namespace fs = std::filesystem;
using namespace velmar;

namespace {

// Gives the value up to its first NUL, or all of it if there is none. A failed read and a missing
// key both come back as an empty string, which strtol turns into 0 for the counts below.
std::string text(profile::ProfileFile& ini, const std::string& app, const std::string& key) {
  auto r = ini.read(app, key);
  if (!r || !*r) return "";
  return (**r).substr(0, (**r).find('\0'));
}

// Binary mode keeps the bytes exact for the comparison; a file that cannot be opened reads as
// empty.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Distribution, TheBuildsSetHoldsTheWholeProduct) {
  const fs::path set = ZORVANK_DISKETTES;
  profile::ProfileFile ini(set / "DISK1/INSTALL.INI");
  const long disks = std::strtol(text(ini, "PRODUCT", "DISK").c_str(), nullptr, 10);
  ASSERT_GE(disks, 2);
  for (long d = 1; d <= disks; ++d) {
    const fs::path folder = set / ("DISK" + std::to_string(d));
    EXPECT_TRUE(fs::exists(folder / text(ini, "PRODUCT", "LABEL" + std::to_string(d)))) << folder;
    std::uint64_t used = 0;
    // Each file counts with its sectorBytes figure rather than its plain length, and the sum for
    // the folder has to fit one diskette.
    for (const auto& e : fs::directory_iterator(folder)) used += unpack::sectorBytes(fs::file_size(e));
    EXPECT_LE(used, static_cast<std::uint64_t>(ZORVANK_DISKETTE_BYTES)) << folder;
  }
  EXPECT_TRUE(fs::exists(set / "DISK1/README.ZRV"));  // shown by the installer from the diskette

  const std::string app = text(ini, "PRODUCT", "NAME");
  const long files = std::strtol(text(ini, app, "FILES").c_str(), nullptr, 10);
  std::map<std::string, std::string> installed;  // name -> content
  // The keys are numbered from 1: for i = 3, a DSK3 of "2" and an SRC3 of "X" lead to DISK2/X.
  for (long i = 1; i <= files; ++i) {
    const std::string n = std::to_string(i);
    const fs::path packed = set / ("DISK" + text(ini, app, "DSK" + n)) / text(ini, app, "SRC" + n);
    std::FILE* in = std::fopen(packed.c_str(), "rb");
    ASSERT_TRUE(in) << packed;
    // Reading the header leaves the stream at the packed body, so unpackBody has to follow on the
    // same handle.
    auto header = unpack::readHeader(in);
    ASSERT_TRUE(header.ok()) << packed;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(unpack::unpackBody(in, *header, out).fault, unpack::UnpackFault::None) << packed;
    // The unpacked bytes were just written, so the position is at their end and must go back
    // before they can be read.
    std::rewind(out);
    std::string content;
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) content.append(buf, got);
    std::fclose(out);
    std::fclose(in);
    // Compared as text, so the script must give the unpacked size in plain decimal: 1024 bytes
    // match "1024" but not "01024".
    EXPECT_EQ(text(ini, app, "SZE" + n), std::to_string(content.size())) << packed;
    // Keyed by the name in the packed file's header, not by SRC, since the product table below
    // looks files up by their installed names.
    installed[header->name] = content;
  }
  const std::pair<const char*, fs::path> product[] = {
      {"ZORVANK.EXE", fs::path(VELMAR_BIN) / "ZORVANK.EXE"},
      {"ZORVHOOK.DLL", fs::path(VELMAR_BIN) / "ZORVHOOK.DLL"},
      {"ZORVANK.HLP", fs::path(VELMAR_BIN) / "ZORVANK.HLP"},
      {"README.ZRV", fs::path(DIST_DIR) / "README.ZRV"},
      {"LICENSE.TXT", fs::path(DIST_DIR) / "LICENSE.TXT"},
      {"README.ICO", fs::path(DIST_DIR) / "README.ICO"},
      {"LICENSE.ICO", fs::path(DIST_DIR) / "LICENSE.ICO"},
      {"ZORVFOLD.ICO", fs::path(DIST_DIR) / "ZORVFOLD.ICO"},
      {"ZORVFOLA.ICO", fs::path(DIST_DIR) / "ZORVFOLA.ICO"},
  };
  for (const auto& [name, original] : product) {
    // Checked before the lookup, because operator[] would insert an empty entry for a missing
    // name.
    ASSERT_TRUE(installed.count(name)) << name << " is not in the set";
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary contents.
    EXPECT_TRUE(installed[name] == readFile(original)) << name << " differs from " << original;
  }
  // Only its presence is checked; it has no entry in the table of originals.
  EXPECT_TRUE(installed.count("ZORVANK.ICO"));
}

}  // namespace
