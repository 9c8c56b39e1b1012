// Feeds arbitrary bytes to the settings reader and the Velmar path splitter:
// both take text a person or a program wrote, and must answer with a value
// or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "prefix/Prefix.h"
#include "prefix/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = velmar::prefix::parseSettings(text, "settings.ini");
  if (settings) {
    // Whatever was read must write back to a text that reads again.
    auto again = velmar::prefix::parseSettings(velmar::prefix::withLockupPasswordHash(text, "$y$x"), "settings.ini");
    if (!again) __builtin_trap();
  }
  const std::size_t cut = size / 2;
  (void)velmar::prefix::splitVelmarPath(text.substr(0, cut), text.substr(cut), 'C');
  return 0;
}
