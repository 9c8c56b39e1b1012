// TAVROLIN.DLL: the programming interface of the TAVROLIN terminal emulator,
// reduced to what a desktop tool asks of it: which sessions there are, and
// whether one can be connected to. The sessions come from TAVROLIN.SES in
// the library's own folder, read at every call, so a test can change them
// while a program has the library loaded.
//
// The entry point HLLAPI takes the interface's four arguments: pointers to
// the function number, the data string, its length and the return code.
// On the emulator's own machine it is a 16-bit routine reached through
// 16:16 pointers; this host has no 16-bit segments, so the same four
// arguments are plain pointers of the caller's address space and the call
// is an ordinary one. The three words stay 16 bits wide, as the interface
// defines them, so a length or count above 65535 cannot be expressed here
// either.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "emulator/Sessions.h"

namespace fs = std::filesystem;
using namespace velmar::emulator;

namespace {

constexpr std::uint16_t kQuerySessions = 10;
constexpr std::uint16_t kConnect = 1;
constexpr std::uint16_t kDisconnect = 2;

// Return codes of the interface.
constexpr std::uint16_t kOk = 0;
constexpr std::uint16_t kBadSession = 1;      // no such session, or not connected
constexpr std::uint16_t kAreaTooSmall = 2;    // Query Sessions: not every descriptor fitted
constexpr std::uint16_t kNotSupported = 301;

// Short names of the sessions this process is connected to.
std::set<char> gConnected;

fs::path ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) && info.dli_fname) return fs::path(info.dli_fname).parent_path();
  return fs::path(".");
}

SessionTable loadSessions() {
  std::ifstream in(ownFolder() / kSessionsFile);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  auto table = parseSessions(text.str());
  return table ? *table : SessionTable{};
}

void logCall(const SessionTable& table, std::uint16_t function, const std::string& data, std::uint16_t length,
             std::uint16_t rc) {
  if (!table.log) return;
  std::ofstream out(ownFolder() / kLogFile, std::ios::app);
  out << "function " << function << " data \"" << data << "\" length " << length << " rc " << rc << "\n";
}

std::uint16_t querySessions(const SessionTable& table, char* data, std::uint16_t& length) {
  const std::size_t room = length / 12;
  const std::size_t n = std::min(room, table.sessions.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Descriptor d = table.sessions[i].descriptor();
    std::memcpy(data + 12 * i, d.data(), d.size());
  }
  length = table.reportedCount.value_or(static_cast<std::uint16_t>(table.sessions.size()));
  if (table.queryRc) return *table.queryRc;
  return room >= table.sessions.size() ? kOk : kAreaTooSmall;
}

const Session* findSession(const SessionTable& table, char shortName) {
  for (const Session& s : table.sessions)
    if (s.shortName == shortName) return &s;
  return nullptr;
}

std::uint16_t connect(const SessionTable& table, char shortName) {
  const Session* s = findSession(table, shortName);
  if (!s) return kBadSession;
  // 4 (host busy) and 5 (input inhibited) still leave the session connected.
  if (s->connectRc == 0 || s->connectRc == 4 || s->connectRc == 5) gConnected.insert(shortName);
  return s->connectRc;
}

std::uint16_t disconnect(char shortName) { return gConnected.erase(shortName) ? kOk : kBadSession; }

}  // namespace

extern "C" __attribute__((visibility("default"))) void HLLAPI(std::uint16_t* pusFunction, char* pchData,
                                                              std::uint16_t* pusLength, std::uint16_t* pusRc) {
  if (!pusFunction || !pusLength || !pusRc) return;
  const SessionTable table = loadSessions();
  const std::uint16_t function = *pusFunction;
  const std::uint16_t lengthIn = *pusLength;
  std::uint16_t rc = kNotSupported;
  std::string shown;
  if (!pchData && lengthIn > 0) {
    rc = kBadSession;
  } else if (function == kQuerySessions) {
    rc = querySessions(table, pchData, *pusLength);
  } else if (function == kConnect || function == kDisconnect) {
    const char shortName = lengthIn > 0 ? pchData[0] : 0;
    shown.assign(1, shortName);
    rc = function == kConnect ? connect(table, shortName) : disconnect(shortName);
  }
  *pusRc = rc;
  logCall(table, function, shown, lengthIn, rc);
}
