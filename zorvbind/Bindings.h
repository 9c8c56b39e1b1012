// The bindings of a ZORVANK.INI as a person edits them: one text line per
// bound key, the toggle ring and its flags. Read from and written to the
// seven records of application "HotKey", exactly as ZORVANK.EXE keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace zorvbind {

inline constexpr std::size_t kKeys = 441;
inline constexpr std::size_t kActions = 44;  // codes 0 to 43
inline constexpr std::size_t kSessions = 32;  // action codes 12 to 43
inline constexpr std::size_t kRingSlots = 32;
inline constexpr std::size_t kFlags = 33;    // 0 the ring, 1 + k session definition k
inline constexpr std::size_t kSlot = 84;     // bytes of a title slot
inline constexpr std::size_t kMaxTitle = 83;
inline constexpr std::uint16_t kFirstSession = 12;
inline constexpr std::uint32_t kLevel = 220;  // the format level ZORVANK.EXE writes

// The key names (index order of the key table) and the action names (by
// code), as the library's string table has them.
struct Names {
  std::vector<std::string> keys;
  std::vector<std::string> actions;
};

struct Bindings {
  std::array<std::uint16_t, kKeys> defs{};
  std::array<std::string, kSessions> sessname;
  std::array<std::uint16_t, kFlags> sessflag{};
  std::array<std::uint16_t, kFlags> exacflag{};
  std::array<std::string, kRingSlots> togname;
  std::uint32_t skipflag = 0;
};

// The records by profile key ("defs", "sessname", ..., "inilevel").
using Records = std::map<std::string, std::string>;

// From the records of a profile; an Error names what is missing or cannot be
// read (a profile of an older level is not converted here).
velmar::Result<Bindings> fromRecords(const Records& records);
// All seven records, "inilevel" 220, titles in zero-filled slots.
Records toRecords(const Bindings& bindings);

std::string toText(const Bindings& bindings, const Names& names, std::string_view source);
// The whole file or nothing: an Error names the first bad line by number.
velmar::Result<Bindings> fromText(std::string_view text, const Names& names);

// A title as the dialog stores what a user typed: trailing blanks, control
// characters and underscores trimmed, a to z in upper case.
std::string normalizeTitle(std::string_view title);

}  // namespace zorvbind
