// The profiles of the running machine: the user and system profiles of the
// prefix, the profile files programs open, and the reading order of each
// profile handle. Shared by the profile calls and the `velmar prf` command.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"
#include "prefix/Prefix.h"
#include "profile/ProfileFile.h"

namespace velmar::profile {

// Both on the boot drive.
inline constexpr std::string_view kUserProfilePath = "\\VELMAR\\VELMAR.INI";
inline constexpr std::string_view kSystemProfilePath = "\\VELMAR\\VELMARSY.INI";

// One prefix and its two standing profiles.
struct Machine {
  prefix::Prefix prefix;
  std::shared_ptr<ProfileFile> user;
  std::shared_ptr<ProfileFile> system;
};

// The machine of $VELMAR_PREFIX (or ~/.velmar), opened once per prefix.
velmar::Result<std::shared_ptr<Machine>> currentMachine();

// A record the machine's settings supply to the system profile when the
// file has none (the logo time).
struct SettingsRecord {
  std::string app, key, data;
};
std::vector<SettingsRecord> settingsRecords(const prefix::Settings& settings);

// What one profile handle reads, in order, and where it writes.
class ProfileView {
 public:
  ProfileView(std::vector<std::shared_ptr<ProfileFile>> readOrder, std::shared_ptr<ProfileFile> writeTo,
              std::vector<SettingsRecord> fallback = {});

  // nullopt when no profile in the order has it (or none can be read).
  std::optional<std::string> record(std::string_view app, std::string_view key) const;
  // Names in reading order, each once; nullopt when every profile fails.
  std::optional<std::vector<std::string>> applications() const;
  // nullopt also when no profile has the application.
  std::optional<std::vector<std::string>> keys(std::string_view app) const;

  ProfileFile& writeTarget() const { return *writeTo_; }

 private:
  std::vector<std::shared_ptr<ProfileFile>> readOrder_;
  std::shared_ptr<ProfileFile> writeTo_;
  std::vector<SettingsRecord> fallback_;
};

// Names joined as the enumerations return them: each ended by NUL, the list
// by one more NUL.
std::string nameList(const std::vector<std::string>& names);

}  // namespace velmar::profile
