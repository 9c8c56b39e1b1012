// Fuzz target for profile files: a profile is a file on a drive, which may
// come from a diskette or another machine, damaged or made up. Whatever its
// bytes, reading it answers with records, nothing or an error; writing to
// it sets a damaged file aside and starts afresh; nothing crashes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "profile/ProfileFile.h"

namespace fs = std::filesystem;

namespace {

// One folder for the whole run, emptied after each input, removed at the end.
struct Folder {
  fs::path dir;
  Folder() {
    char templ[] = "/tmp/velmar-profile-fuzz-XXXXXX";
    if (const char* made = ::mkdtemp(templ)) dir = made;
  }
  ~Folder() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const fs::path& folder() {
  static const Folder folder;
  return folder.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (folder().empty()) return 0;
  const fs::path file = folder() / "FUZZ.INI";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    velmar::profile::ProfileFile profile(file);
    if (auto apps = profile.applications(); apps && !apps->empty()) {
      for (const auto& app : *apps)
        if (auto keys = profile.keys(app))
          for (const auto& key : *keys) (void)profile.read(app, key);
    }
    (void)profile.read("HotKey", "defs");
    (void)profile.write("HotKey", "inilevel", std::string("\xDC\0\0\0", 4));
    const velmar::profile::ProfileFile::Record set[] = {{"defs", "ab"}, {"skipflag", "cd"}};
    (void)profile.writeSet("HotKey", set);
    (void)profile.read("HotKey", "skipflag");
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder(), ec)) fs::remove(e.path(), ec);
  return 0;
}
