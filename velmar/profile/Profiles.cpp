/*
 * Looks up the machine for the current prefix root and answers record queries across several
 * profiles. currentMachine keeps one Machine per root, so callers with the same root share its two
 * ProfileFile objects. A ProfileView walks its files in reading order and turns to its fallback
 * records last, while nameList packs a list of names into one string.
 */
#include "profile/Profiles.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace velmar::profile {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

velmar::Result<std::shared_ptr<Machine>> currentMachine() {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<Machine>> machines;

  const std::filesystem::path root = prefix::Prefix::defaultRoot();
  if (root.empty()) return velmar::Error{"set VELMAR_PREFIX or HOME to say where the Velmar machine lives"};
  // Held until return, so two threads asking for a new root at once cannot both open it.
  std::lock_guard lock(mutex);
  if (auto it = machines.find(root); it != machines.end()) return it->second;

  auto opened = prefix::Prefix::open(root);
  if (!opened) return opened.error();
  auto user = opened->hostPath(kUserProfilePath);
  if (!user) return user.error();
  auto system = opened->hostPath(kSystemProfilePath);
  if (!system) return system.error();
  // The prefix is moved away here, so both host paths have to be worked out before. The failures
  // above return before the emplace and are not remembered: the next call tries again.
  auto machine = std::make_shared<Machine>(Machine{std::move(*opened), std::make_shared<ProfileFile>(*user),
                                                   std::make_shared<ProfileFile>(*system)});
  machines.emplace(root, machine);
  return machine;
}

std::vector<SettingsRecord> settingsRecords(const prefix::Settings& settings) {
  std::vector<SettingsRecord> records;
  if (settings.logoDisplayTime) {
    std::string text = std::to_string(*settings.logoDisplayTime);
    // The NUL is part of the record's data: 8000 becomes five bytes.
    text.push_back('\0');
    records.push_back({"GX_ControlPanel", "LogoDisplayTime", std::move(text)});
  }
  return records;
}

ProfileView::ProfileView(std::vector<std::shared_ptr<ProfileFile>> readOrder, std::shared_ptr<ProfileFile> writeTo,
                         std::vector<SettingsRecord> fallback)
    : readOrder_(std::move(readOrder)), writeTo_(std::move(writeTo)), fallback_(std::move(fallback)) {}

std::optional<std::string> ProfileView::record(std::string_view app, std::string_view key) const {
  for (const auto& file : readOrder_) {
    // A profile that cannot be read does not hide the ones after it.
    auto data = file->read(app, key);
    // The first test asks whether the read worked, the second whether the record exists. An empty
    // record still counts as found and ends the search.
    if (data && *data) return std::move(**data);
  }
  for (const SettingsRecord& r : fallback_) {
    if (r.app == app && r.key == key) return r.data;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> ProfileView::applications() const {
  std::vector<std::string> names;
  bool anyRead = false;
  for (const auto& file : readOrder_) {
    auto apps = file->applications();
    if (!apps) continue;
    anyRead = true;
    for (std::string& name : *apps) {
      if (!contains(names, name)) names.push_back(std::move(name));
    }
  }
  // Fallback names alone are not an answer here, unlike in keys(), where they are enough even if
  // no file could be read.
  if (!anyRead) return std::nullopt;
  for (const SettingsRecord& r : fallback_) {
    if (!contains(names, r.app)) names.push_back(r.app);
  }
  return names;
}

std::optional<std::vector<std::string>> ProfileView::keys(std::string_view app) const {
  std::vector<std::string> names;
  for (const auto& file : readOrder_) {
    auto keys = file->keys(app);
    if (!keys) continue;
    for (std::string& name : *keys) {
      if (!contains(names, name)) names.push_back(std::move(name));
    }
  }
  for (const SettingsRecord& r : fallback_) {
    if (r.app == app && !contains(names, r.key)) names.push_back(r.key);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

std::string nameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list.push_back('\0');
  }
  // "A" and "BC" give A NUL B C NUL NUL, six bytes; an empty list gives a single NUL.
  list.push_back('\0');
  return list;
}

}  // namespace velmar::profile
