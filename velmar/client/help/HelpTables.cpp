#include "client/help/HelpTables.h"

#include <mutex>

namespace velmar::client::help {

namespace {

std::mutex gSourceMutex;
HelpTableSource gSource;

std::optional<HelpTables> fromResources(HMODULE hmod, std::uint16_t id) {
  auto rows = res::loadHelpTable(hmod, id);
  if (!rows) return std::nullopt;
  HelpTables tables;
  tables.rows = std::move(*rows);
  for (const auto& row : tables.rows) {
    if (tables.subtables.count(row.subtable)) continue;
    auto items = res::loadHelpSubtable(hmod, row.subtable);
    tables.subtables[row.subtable] = items ? std::move(*items) : std::vector<res::HelpSubtableEntry>{};
  }
  return tables;
}

}  // namespace

const res::HelpTableEntry* HelpTables::row(std::uint16_t window) const {
  for (const auto& r : rows)
    if (r.window == window) return &r;
  return nullptr;
}

std::optional<std::uint16_t> HelpTables::panelFor(std::uint16_t subtable, std::uint16_t item) const {
  auto it = subtables.find(subtable);
  if (it == subtables.end()) return std::nullopt;
  for (const auto& entry : it->second)
    if (entry.item == item) return entry.panel;
  return std::nullopt;
}

std::optional<HelpTables> loadHelpTables(HMODULE hmod, std::uint16_t id) {
  HelpTableSource source;
  {
    std::lock_guard lock(gSourceMutex);
    source = gSource;
  }
  return source ? source(hmod, id) : fromResources(hmod, id);
}

void setHelpTableSource(HelpTableSource source) {
  std::lock_guard lock(gSourceMutex);
  gSource = std::move(source);
}

}  // namespace velmar::client::help
