// Placeholder until the resource compiler lands: no module has resources yet.
#include "client/Resources.h"

namespace velmar::client::res {

// Module and id are ignored; nullopt means no string was found, which a caller can tell apart from
// a string that is empty.
std::optional<std::string> loadString(HMODULE, ULONG) { return std::nullopt; }
// The result is nullopt rather than an empty vector, so it never reads as a menu that exists
// without items.
std::optional<std::vector<MenuItem>> loadMenu(HMODULE, ULONG) { return std::nullopt; }
std::optional<std::vector<AccelEntry>> loadAccelTable(HMODULE, ULONG) { return std::nullopt; }
std::optional<std::vector<HelpTableEntry>> loadHelpTable(HMODULE, ULONG) { return std::nullopt; }
std::optional<std::vector<HelpSubtableEntry>> loadHelpSubtable(HMODULE, ULONG) { return std::nullopt; }
std::optional<Image> loadBitmap(HMODULE, ULONG) { return std::nullopt; }
std::optional<Image> loadIcon(HMODULE, ULONG) { return std::nullopt; }
std::optional<Image> loadPointer(HMODULE, ULONG) { return std::nullopt; }
// The third argument is ignored as well.
std::optional<std::vector<std::uint8_t>> loadRaw(HMODULE, ULONG, ULONG) { return std::nullopt; }

}  // namespace velmar::client::res
