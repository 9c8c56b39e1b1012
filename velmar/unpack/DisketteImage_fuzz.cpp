// Fuzz target for diskette images: an image comes from outside the machine.
// Whatever its bytes, reading it ends in files and folders inside the
// diskette's folder, no more bytes than the capacity, or an error; nothing
// else is ever made there.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "unpack/DisketteImage.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCapacity = 64 * 1024;

// One folder for the whole run, emptied after each input, removed at the end.
struct Folder {
  fs::path dir;
  Folder() {
    char templ[] = "/tmp/velmar-image-fuzz-XXXXXX";
    if (const char* made = ::mkdtemp(templ)) dir = made;
  }
  ~Folder() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  if (folder.dir.empty()) return 0;
  const fs::path diskette = folder.dir / "diskette";
  std::error_code ec;
  fs::create_directory(diskette, ec);
  (void)velmar::unpack::unpackDisketteImage(data, size, diskette, kCapacity);
  std::uint64_t bytes = 0;
  for (fs::recursive_directory_iterator it(diskette, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_regular_file(st)) bytes += it->file_size(ec);
    else if (!fs::is_directory(st)) std::abort();  // a link, device or FIFO was made
  }
  if (bytes > kCapacity) std::abort();
  fs::remove_all(diskette, ec);
  return 0;
}
