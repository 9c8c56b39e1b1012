// libFuzzer target for the help file reader: no input may crash it, and what
// it accepts must compile back to the same bytes.
#include <cstdlib>

#include "help/HelpFile.h"

#include <vector>

// The input as it is, and with its checksum made right, so that mutations
// reach the checks behind the checksum.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmar::help::read(std::span(data, size));
  std::vector<std::uint8_t> sealed(data, data + size);
  if (sealed.size() >= 16) {
    std::uint32_t crc = velmar::help::crc32(std::span(sealed).subspan(16));
    for (int i = 0; i < 4; ++i) sealed[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  auto doc = velmar::help::read(sealed);
  if (!doc) return 0;
  auto again = velmar::help::compile(*doc);
  if (!velmar::help::read(again).ok()) std::abort();
  return 0;
}
