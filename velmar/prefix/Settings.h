// The settings of one simulated machine: its drives, boot drive, screen,
// devices, program search path and lock-up password, kept in a plain text
// file of the prefix that a person can read and edit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace velmar::prefix {

struct Drive {
  char letter = 'C';             // upper case, 'A' .. 'Z'
  std::filesystem::path host;    // as written in the settings: absolute, or relative to the prefix root
  bool removable = false;        // a diskette drive whose contents can be swapped
  std::uint64_t sizeBytes = 0;   // capacity reported to free-space queries
};

struct Settings {
  char bootDrive = 'C';
  std::vector<Drive> drives;
  // Salted one-way hash of the lock-up password ("$y$..."); never the password.
  std::string lockupPasswordHash;
  int screenCx = 1024, screenCy = 768;
  // Milliseconds the start-up logos stay up. Unset means the system profile
  // decides (or, without an entry there, the program's own default).
  std::optional<int> logoDisplayTime;
  // Velmar paths searched for a program given by bare name, in order.
  std::vector<std::string> searchPath{"C:\\VELMAR\\APPS", "C:\\VELMAR"};
  // Velmar folders searched, in order, for a library loaded by name
  // (DosLoadModule) that is not beside the program.
  std::vector<std::string> modulePath{"C:\\VELMAR\\APPS\\DLL", "C:\\VELMAR\\DLL"};
  // LPT1: what is printed is appended to the spool file (relative to the
  // prefix root unless absolute), or piped to the command when one is set.
  std::string lpt1Spool = "spool/LPT1.PRN";
  std::string lpt1Command;
  // The host's own lock-up, run by the bridge to the host's desktop for a
  // Lockup System pressed there ("loginctl lock-session"); empty for none.
  std::string hostLockCommand;

  const Drive* drive(char letter) const;
};

// A size of bytes as disk sizes are given: "1474560", "640K", "100M", "2G"
// (binary multiples, K to T); nullopt for anything else, a sign or a value
// beyond 64 bits included.
std::optional<std::uint64_t> parseByteSize(std::string_view text);

// Reads a settings text. Errors read "FILE:LINE: what is wrong" so that a
// person can go straight to the line; FILE is the name given.
velmar::Result<Settings> parseSettings(std::string_view text, std::string_view fileName);

// The text written on first use, with the given password hash.
std::string defaultSettingsText(std::string_view lockupPasswordHash);

// Returns the text with the lock-up password hash replaced (or added), every
// other line, comment included, kept as it was.
std::string withLockupPasswordHash(std::string_view text, std::string_view hash);

}  // namespace velmar::prefix
