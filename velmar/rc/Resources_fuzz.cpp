// Feeds arbitrary bytes to the readers of compiled resources and of text
// images: a module's resource section comes from a file on disk, and a
// picture from a file a person drew, so each must answer with a value or
// nothing (or an error), never a crash or a read past the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "rc/ResourceFormat.h"
#include "rc/TextImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  if (auto directory = velmar::resfmt::decodeChunks(bytes)) {
    for (const auto& [key, resource] : *directory) {
      (void)velmar::resfmt::decodeMenu(resource);
      (void)velmar::resfmt::decodeAccelTable(resource);
      (void)velmar::resfmt::decodeHelpTable(resource);
      (void)velmar::resfmt::decodeHelpSubtable(resource);
      (void)velmar::resfmt::decodeImages(resource);
    }
  }
  (void)velmar::resfmt::decodeMenu(bytes);
  (void)velmar::resfmt::decodeImages(bytes);
  (void)velmar::resfmt::decodeHelpSubtable(bytes);
  (void)velmar::rc::parseTextImage(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
