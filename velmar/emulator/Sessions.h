// The sessions of the terminal emulator TAVROLIN, as its library reports
// them: a text file beside TAVROLIN.DLL, TAVROLIN.SES, that `velmar emulator
// sessions` writes and a person can edit.
//
//   # comment
//   session SHORT "LONG NAME" TYPE SIZE CONNECT
//   raw HEX             a 12-byte descriptor as it is (24 hex digits)
//   count N             the number of sessions Query Sessions reports
//   query_rc N          the return code Query Sessions gives
//   log                 append every call to TAVROLIN.LOG beside the file
//
// SHORT is the one-character session id, LONG the long name (up to 8
// characters, blank-padded), TYPE 'H' for a host session or another letter
// ('P' for a PC session), SIZE the presentation-space size (0 to 65535) and
// CONNECT the return code Connect Presentation Space gives for it (0
// connected, 4 host busy, 5 input inhibited, 11 in use by another program).
// `count`, `query_rc` and `raw` make the emulator a faulty one, for testing
// the programs that call it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace velmar::emulator {

using Descriptor = std::array<std::uint8_t, 12>;

struct Session {
  char shortName = 'A';
  std::string longName;  // at most 8 characters
  char type = 'H';
  std::uint16_t size = 1920;
  std::uint16_t connectRc = 0;
  std::optional<Descriptor> raw;  // sent as it is, instead of the fields above

  Descriptor descriptor() const;
};

struct SessionTable {
  std::vector<Session> sessions;
  std::optional<std::uint16_t> reportedCount;
  std::optional<std::uint16_t> queryRc;
  bool log = false;
};

inline constexpr char kSessionsFile[] = "TAVROLIN.SES";
inline constexpr char kLogFile[] = "TAVROLIN.LOG";
inline constexpr char kModuleFile[] = "TAVROLIN.DLL";

velmar::Result<SessionTable> parseSessions(std::string_view text);
std::string sessionsText(const SessionTable& table);

// "A:hosta:H:1920:0" (SHORT:LONG:TYPE:SIZE:CONNECT, the last three
// optional: H, 1920, 0) or "raw:HEX", as `velmar emulator sessions` takes it.
velmar::Result<Session> parseSessionText(std::string_view text);

}  // namespace velmar::emulator
