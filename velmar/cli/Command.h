// What every command of `velmar` shares: the one contract a script can rely
// on, and the table each command registers itself in.
//
// The contract:
//   - success prints one JSON value on standard output and exits 0 (kOk);
//   - a thing that is not there, a wait that timed out, a desktop that does
//     not run: a message on standard error, exit 1 (kNotFound);
//   - bad usage (unknown option, wrong number of arguments, a value out of
//     range): the message and the command's usage on standard error, exit 2
//     (kUsage).
//
// A new command registers a CommandEntry in a file of its own:
//
//   const Register registered{{
//       .name = "frob",
//       .run = cmdFrob,
//       .usage = "HWND [--hard]",
//       .summary = "frobs a window",
//       .examples = {"velmar frob 0x80000004", "velmar frob 0x80000004 --hard"},
//       .minArgs = 1, .maxArgs = 1,
//       .options = {{"--hard", false}},
//       .actsAsPerson = true,
//   }};
//
// main checks the argument count and options against the entry before the
// command runs, and answers `velmar frob --help` and `velmar help frob` from
// it. Inside the command: desktop() for the running desktop, print() or
// succeed() for the result, usage() for a bad value, fail() or noWindow()
// for what is not there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/connection/Connection.h"
#include "common/Json.h"

namespace velmar::cli {

inline constexpr int kOk = 0;
inline constexpr int kNotFound = 1;  // a wait timed out, or a looked-for thing is not there
inline constexpr int kUsage = 2;

using Args = std::vector<std::string>;
using Command = int (*)(const Args&);

// An option a command takes: "--timeout" with a value, "--all" without.
struct Option {
  std::string_view name;
  bool takesValue = false;
};

inline constexpr int kAnyNumber = -1;

struct CommandEntry {
  const char* name = "";
  Command run = nullptr;
  const char* usage = "";    // what follows "velmar NAME": "COMBO... [--hold N]"
  const char* summary = "";  // one line: what the command does
  std::vector<const char*> examples = {};
  // Arguments that are not options; maxArgs kAnyNumber for no limit.
  int minArgs = 0;
  int maxArgs = 0;
  std::vector<Option> options = {};
  // From the first argument that is not an option on, every argument is
  // the command's own (a program's arguments): none is taken as an option.
  bool restIsVerbatim = false;
  // The command types, clicks or chooses as a person at the screen would;
  // a locked desktop refuses such commands. Such a command returns once
  // the screen shows what it did (waitForTheScreen), so that a `velmar shot`
  // right after sees it.
  bool actsAsPerson = false;
  // Where only some arguments make the command act (a menu's item chosen,
  // not the menu listed), this says which; it then stands for actsAsPerson.
  bool (*actsAsPersonWith)(const Args&) = nullptr;
  // The command may start the desktop (up, run, view); every other one
  // needs it running and says so when it is not.
  bool startsDesktop = false;
  // Registered by name alone: the command checks its arguments itself.
  bool checksOwnArguments = false;
};

struct Register {
  Register(CommandEntry cmd);  // NOLINT: a table of entries reads best without the type name
  // A command registered by name alone (the older form): no usage text,
  // its arguments left to the command.
  Register(const char* name, Command command);
};

// Every registered command, by name.
const std::vector<CommandEntry>& commands();
const CommandEntry* findCommand(std::string_view name);
// The usage, summary, options and examples, as `velmar help NAME` prints them.
std::string helpText(const CommandEntry& cmd);
// Whether the command, with these arguments, acts as a person would.
bool actsAsPerson(const CommandEntry& cmd, const Args& args);
// Checks args against the entry; empty when they fit, else what is wrong.
std::string checkArgs(const CommandEntry& cmd, const Args& args);
// Which command main runs now (for usage() and desktopOrStart()).
void setRunningCommand(const CommandEntry* cmd);

// Bad usage: the message and the running command's usage; returns kUsage.
int usage(const std::string& message);
// Not there, timed out, cannot be done: the message; returns kNotFound.
int fail(const std::string& message);
// The one wording for a window handle that names no window.
int noWindow(std::string_view hwnd);
int noWindow(std::uint32_t hwnd);
// The one wording for a desktop that does not run.
inline constexpr const char* kNotRunning = "the desktop is not running (start it with velmar up)";

void print(const JsonWriter& json);
// Prints the result and returns kOk.
int succeed(const JsonWriter& json);

// The running desktop; nullptr, after saying that it is not running, when
// there is none. Only up, run and view start one.
client::Connection* desktop();
// The running desktop, started if there is none; nullptr (after a message)
// if it cannot be reached.
client::Connection* startDesktop();
// Older name of desktop(): kept for commands that still call it. It starts
// the desktop only for a command whose entry says startsDesktop.
client::Connection* desktopOrStart();

// Waits until the desktop has taken every input and every window told to
// paint has drawn, for at most kSettleTimeoutMs; a program that does not
// paint in that time does not hold the command up longer.
inline constexpr int kSettleTimeoutMs = 2000;
void waitForTheScreen(client::Connection& c);

// The folder this program was started from, where the desktop's other
// programs lie beside it.
std::filesystem::path ownDirectory();

bool parseHandle(const std::string& text, std::uint32_t& out);
bool parseNumber(const std::string& text, double& out);
// A control's state as its own thread reports it; nothing when the window
// is not there or its program does not answer within a few seconds (a busy
// program must not hold a listing up for ever).
std::optional<protocol::ControlInfo> describeControl(client::Connection& c, std::uint32_t hwnd);

}  // namespace velmar::cli
