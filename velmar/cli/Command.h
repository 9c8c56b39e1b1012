// What every command of `velmar` shares: its arguments, its exit statuses,
// the ways it reports, and the table it registers itself in. Each group of
// commands lives in a file of its own and registers with a `Register` object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/Connection.h"
#include "common/Json.h"

namespace velmar::cli {

inline constexpr int kOk = 0;
inline constexpr int kNotFound = 1;  // a wait timed out, or a looked-for thing is not there
inline constexpr int kUsage = 2;

using Args = std::vector<std::string>;
using Command = int (*)(const Args&);

struct Register {
  Register(const char* name, Command command);
};

int usage(const std::string& message);
int fail(const std::string& message);
void print(const JsonWriter& json);
// The running desktop, started if there is none; nullptr (after a message) if it cannot be reached.
client::Connection* desktopOrStart();
bool parseHandle(const std::string& text, std::uint32_t& out);
bool parseNumber(const std::string& text, double& out);
// A control's state as its own thread reports it; nothing when the window
// is not there or its program does not answer within a few seconds (a busy
// program must not hold a listing up for ever).
std::optional<protocol::ControlInfo> describeControl(client::Connection& c, std::uint32_t hwnd);

}  // namespace velmar::cli
