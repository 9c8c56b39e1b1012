// The help table of a help instance: one row per window (its subtable and
// extended help panel) and the subtables (item -> panel). Loaded once, when
// the instance is made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "client/resources/Resources.h"

namespace velmar::client::help {

struct HelpTables {
  std::vector<res::HelpTableEntry> rows;
  std::map<std::uint16_t, std::vector<res::HelpSubtableEntry>> subtables;  // by subtable resource id

  const res::HelpTableEntry* row(std::uint16_t window) const;
  // The panel of an item in a subtable; none when the item is not there.
  std::optional<std::uint16_t> panelFor(std::uint16_t subtable, std::uint16_t item) const;
};

// Where tables come from: the module's help table resource `id` and the
// subtable resources its rows name. None when the table itself is missing; a
// missing subtable leaves its row without items.
std::optional<HelpTables> loadHelpTables(HMODULE hmod, std::uint16_t id);

// For tests: tables from this function instead of the module's resources;
// an empty function puts the resources back.
using HelpTableSource = std::function<std::optional<HelpTables>(HMODULE, std::uint16_t)>;
void setHelpTableSource(HelpTableSource source);

}  // namespace velmar::client::help
