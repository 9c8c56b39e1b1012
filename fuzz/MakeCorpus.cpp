// Writes the seed corpus of every fuzz target, one folder per target, from
// the real formats (the protocol's encoder, the settings writer, the help
// compiler, the resource encoder, the profile service, the packer of the
// distribution diskettes, a tar writer for the diskette images). Run it
// after a
// format changes and commit what it writes:
//
//   build/bin/fuzz_corpus fuzz/corpus
//
// Seeds whose names start with "regress-" are inputs that once found a
// fault; the fuzz run adds its own findings beside them.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Seeds.h"
#include "help/HelpFile.h"
#include "prefix/Settings.h"
#include "profile/ProfileFile.h"
#include "rc/ResourceFormat.h"
#include "unpack/PackedFile.h"
#include "velmar/win.h"

namespace fs = std::filesystem;
using fuzzseeds::Bytes;
using fuzzseeds::Seed;

namespace {

Seed text(const char* name, const std::string& s) { return {name, Bytes(s.begin(), s.end())}; }

std::vector<Seed> settingsSeeds() {
  // A hash of the right shape; the seeds need no real one.
  const std::string hash = "$y$j9T$0123456789abcdefghijkl$ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcde";
  const std::string defaults = velmar::prefix::defaultSettingsText(hash);
  return {
      text("defaults", defaults),
      // The second half of an input is split as a Velmar path against the first.
      text("defaults-and-path", defaults + "C:\\VELMAR\\..\\..\\APPS\\ZORVANK.EXE"),
      text("paths", "C:\\VELMAR\nA:..\\X\\.\\Y\\\\Z"),
  };
}

// A tar image of the members (name, kind, content or link target), in one
// of the tar formats libarchive writes.
struct TarMember {
  const char* name;
  unsigned type;
  std::string data;
};

Seed tarImage(const char* seedName, int format, const std::vector<TarMember>& members) {
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  Bytes out(1 << 20);
  std::size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const TarMember& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name);
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, m.type == AE_IFDIR ? 0755 : 0644);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.data.c_str());
    if (m.type == AE_IFCHR) archive_entry_set_rdev(e, makedev(1, 9));
    const bool content = m.type == AE_IFREG;
    archive_entry_set_size(e, content ? static_cast<la_int64_t>(m.data.size()) : 0);
    archive_write_header(a, e);
    if (content && !m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return {seedName, out};
}

std::vector<Seed> imageSeeds() {
  const std::vector<TarMember> diskette = {{"INSTALL.INI", AE_IFREG, "[PRODUCT]\nDISK=1\n"},
                                           {"HELP", AE_IFDIR, ""},
                                           {"HELP/ZORVANK.HL_", AE_IFREG, std::string(3000, 'h')},
                                           {"./README.ZRV", AE_IFREG, "read me\x1a"}};
  return {
      tarImage("ustar", ARCHIVE_FORMAT_TAR_USTAR, diskette),
      tarImage("pax", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, diskette),
      tarImage("gnu-long-name", ARCHIVE_FORMAT_TAR_GNUTAR,
               {{"A/VERY/LONG/FOLDER/NAME/THAT/TAKES/MORE/THAN/A/HUNDRED/CHARACTERS/OF/THE/OLD/HEADER/FILE.TXT",
                 AE_IFREG, "long"}}),
      tarImage("link-device-fifo", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
               {{"INSTALL.INI", AE_IFREG, "x"}, {"LINK", AE_IFLNK, "/etc/passwd"}, {"RANDOM", AE_IFCHR, ""},
                {"PIPE", AE_IFIFO, ""}}),
      tarImage("climbing", ARCHIVE_FORMAT_TAR_USTAR, {{"../OUTSIDE", AE_IFREG, "x"}, {"CON", AE_IFREG, "y"}}),
  };
}

std::vector<Seed> helpSeeds() {
  auto doc = velmar::help::parseSource(
      ":panel 501 \"Zorvank/2 Help\"\nThe main window.\n\n- a list item\n- another\n"
      ":panel 506 \"Options\" hidden\n\\:d does not read the bindings.\n",
      "seed.hls");
  if (!doc) return {};
  return {{"two-panels", velmar::help::compile(*doc)}};
}

std::vector<Seed> resourceSeeds() {
  using namespace velmar::resfmt;
  std::vector<MenuItem> menu{{0x8001, 0, 0, "~Actions", {{0x8005, 0, 0, "~Hide\tAlt+F11", {}}}}, {0x8013, 0, 0x4000, "~Help", {}}};
  Image picture;
  picture.cx = 2;
  picture.cy = 2;
  picture.bitCount = 4;
  picture.palette = {0x000000, 0xFFFFFF};
  picture.pixels = {0, 1, 1, 0};
  picture.mask = {0, 0, 1, 0};
  std::vector<Resource> resources{
      {RT_MENU, 301, encodeMenu(menu)},
      {RT_ACCELTABLE, 301, encodeAccelTable({{0x0004, 0x57, 0x8005}})},
      {RT_HELPTABLE, 301, encodeHelpTable({{301, 302, 501}})},
      {RT_HELPSUBTABLE, 302, encodeHelpSubtable({{0x8005, 505}})},
      {RT_POINTER, 301, encodeImages({picture})},
      {RT_STRING, 4001, Bytes{'Z', 'o', 'r', 'v', 'a', 'n', 'k', '/', '2', 0}},
  };
  const std::string image =
      "image 4 2 4\ncolour . transparent\ncolour k 000000\ncolour w ffffff\nhotspot 0 1\nrows\n.kk.\nkwwk\nend\n";
  return {{"chunk", encodeChunk(resources)}, text("text-image", image)};
}

std::vector<Seed> profileSeeds() {
  char templ[] = "/tmp/velmar-corpus-XXXXXX";
  if (!::mkdtemp(templ)) return {};
  const fs::path dir = templ, file = dir / "ZORVANK.INI";
  std::vector<Seed> out;
  {
    velmar::profile::ProfileFile profile(file);
    // The records only point at their data: each lives as long as they do.
    const std::string defs(882, '\0'), titles(2688, '\0'), flags(66, '\0'), skip(4, '\0'),
        level("\xDC\0\0\0", 4);
    const velmar::profile::ProfileFile::Record records[] = {
        {"defs", defs},      {"sessname", titles}, {"sessflag", flags}, {"exacflag", flags},
        {"togname", titles}, {"skipflag", skip},   {"inilevel", level},
    };
    if (profile.writeSet("HotKey", records) && profile.write("ZORVANK", "DIR", std::string("C:\\ZORVANK\0", 11))) {
      std::ifstream in(file, std::ios::binary);
      out.push_back({"bindings", Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
    }
  }
  out.push_back(text("not-a-database", "[HotKey]\ndefs=1\n"));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return out;
}

// Files of the distribution packed as the diskettes hold them, and one cut
// short as a diskette read half-way would leave it.
std::vector<Seed> unpackSeeds() {
  std::vector<Seed> out;
  for (const char* name : {"README.ZRV", "LICENSE.TXT", "LICENSE.ICO"}) {
    std::FILE* in = std::fopen((fs::path(VELMAR_DIST_DIR) / name).c_str(), "rb");
    if (!in) return {};
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* packed = ::open_memstream(&data, &size);
    bool ok = packed && velmar::unpack::pack(in, name, packed);
    std::fclose(in);
    if (packed) std::fclose(packed);
    if (ok) out.push_back({velmar::unpack::packedName(name), Bytes(data, data + size)});
    std::free(data);
    if (!ok) return {};
  }
  Bytes cut = out.front().second;
  cut.resize(cut.size() / 2);
  out.push_back({"README.ZR_-cut-short", std::move(cut)});
  return out;
}

bool writeAll(const fs::path& folder, const std::vector<Seed>& seeds) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "fuzz_corpus: cannot write %s\n", (folder / name).c_str());
      return false;
    }
  }
  std::printf("%s: %zu seeds\n", folder.c_str(), seeds.size());
  return !seeds.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_corpus FOLDER (fuzz/corpus of the source tree)\n");
    return 2;
  }
  const fs::path root = argv[1];
  bool ok = writeAll(root / "protocol", fuzzseeds::protocolSeeds());
  ok &= writeAll(root / "client-events", fuzzseeds::clientEventSeeds());
  ok &= writeAll(root / "profile", profileSeeds());
  ok &= writeAll(root / "settings", settingsSeeds());
  ok &= writeAll(root / "helpfile", helpSeeds());
  ok &= writeAll(root / "resources", resourceSeeds());
  ok &= writeAll(root / "unpack", unpackSeeds());
  ok &= writeAll(root / "diskette-image", imageSeeds());
  return ok ? 0 : 1;
}
