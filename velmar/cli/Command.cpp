// The registry of `velmar` commands and the contract they share: argument
// checks, help text, the wordings of failure, the JSON result.
#include "cli/Command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace velmar::cli {

namespace {

// The table is built on the first call. Register objects in other files are constructed before
// main in no fixed order between files, so a plain global could still be unbuilt when the first of
// them inserts.
std::vector<CommandEntry>& registry() {
  static std::vector<CommandEntry> table;
  return table;
}

// The command main is running, for usage() to name its usage.
const CommandEntry*& running() {
  static const CommandEntry* cmd = nullptr;
  return cmd;
}

// Compares the whole argument, so "--timeout=5" does not match "--timeout"; a value has to be the
// next argument.
const Option* findOption(const CommandEntry& cmd, std::string_view name) {
  for (const Option& o : cmd.options)
    if (o.name == name) return &o;
  return nullptr;
}

// More than two characters are asked for, so a bare "--" is no option, and neither is "-5".
bool looksLikeOption(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

}  // namespace

// Keeps the table sorted by name whatever order the files are initialised in. An entry whose name
// is already there goes in front of the older one, and findCommand() returns the first.
Register::Register(CommandEntry cmd) {
  auto& table = registry();
  auto at = std::lower_bound(table.begin(), table.end(), std::string_view(cmd.name),
                             [](const CommandEntry& s, std::string_view n) { return std::string_view(s.name) < n; });
  // An insert can move the entries, so a pointer from findCommand() holds only once every command
  // has registered.
  table.insert(at, std::move(cmd));
}

Register::Register(const char* name, Command command)
    : Register(CommandEntry{.name = name, .run = command, .maxArgs = kAnyNumber, .checksOwnArguments = true}) {}

const std::vector<CommandEntry>& commands() { return registry(); }

const CommandEntry* findCommand(std::string_view name) {
  for (const CommandEntry& cmd : registry())
    if (cmd.name == name) return &cmd;
  return nullptr;
}

void setRunningCommand(const CommandEntry* cmd) { running() = cmd; }

std::string helpText(const CommandEntry& cmd) {
  std::string text = "usage: velmar " + std::string(cmd.name);
  if (*cmd.usage) text += " " + std::string(cmd.usage);
  text += "\n";
  if (*cmd.summary) text += "\n" + std::string(cmd.summary) + "\n";
  if (!cmd.examples.empty()) {
    text += "\nexamples:\n";
    for (const char* e : cmd.examples) text += "  " + std::string(e) + "\n";
  }
  return text;
}

// When the function is set its answer replaces the flag altogether, even a flag that is true.
bool actsAsPerson(const CommandEntry& cmd, const Args& args) {
  return cmd.actsAsPersonWith ? cmd.actsAsPersonWith(args) : cmd.actsAsPerson;
}

// Walks the arguments once, counting those that are not options. With "--timeout" taking a value,
// "--timeout 5 x" counts one: the 5 is stepped over with its option. After "--", or after the
// first positional argument when restIsVerbatim is set, everything counts as positional.
std::string checkArgs(const CommandEntry& cmd, const Args& args) {
  if (cmd.checksOwnArguments) return "";
  int positional = 0;
  bool verbatim = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!verbatim && a == "--") {
      verbatim = true;
      continue;
    }
    if (verbatim || !looksLikeOption(a)) {
      ++positional;
      verbatim = verbatim || cmd.restIsVerbatim;
      continue;
    }
    const Option* o = findOption(cmd, a);
    if (!o) return "unknown option " + a;
    // The increment steps over the value, so it is never looked at as an option, even if it begins
    // with "--".
    if (o->takesValue && ++i >= args.size()) return a + " needs a value";
  }
  if (positional < cmd.minArgs) return positional == 0 ? "missing arguments" : "too few arguments";
  if (cmd.maxArgs != kAnyNumber && positional > cmd.maxArgs)
    return cmd.maxArgs == 0 ? "takes no arguments" : "too many arguments";
  return "";
}

int usage(const std::string& message) {
  std::cerr << "velmar: " << message << "\n";
  // Null until setRunningCommand() has been called; then the message stands alone.
  if (const CommandEntry* cmd = running())
    std::cerr << "usage: velmar " << cmd->name << (*cmd->usage ? " " : "") << cmd->usage
              << " (examples: velmar help " << cmd->name << ")\n";
  return kUsage;
}

int fail(const std::string& message) {
  std::cerr << "velmar: " << message << "\n";
  return kNotFound;
}

int noWindow(std::string_view hwnd) { return fail("no window " + std::string(hwnd)); }
int noWindow(std::uint32_t hwnd) { return noWindow(std::to_string(hwnd)); }

void print(const JsonWriter& json) { std::cout << json.str() << "\n"; }

int succeed(const JsonWriter& json) {
  print(json);
  return kOk;
}

client::Connection* desktop() {
  client::Connection* c = client::Connection::getRunning();
  if (!c) fail(kNotRunning);
  return c;
}

client::Connection* startDesktop() {
  client::Connection* c = client::Connection::get();
  if (!c) fail("cannot reach or start the desktop");
  return c;
}

// With no running command known it does not start anything.
client::Connection* desktopOrStart() {
  const CommandEntry* cmd = running();
  return cmd && cmd->startsDesktop ? startDesktop() : desktop();
}

void waitForTheScreen(client::Connection& c) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleTimeoutMs);
  // Settled twice in a row: a message taken in between may have asked for
  // another paint.
  int quiet = 0;
  while (quiet < 2 && std::chrono::steady_clock::now() < deadline) {
    auto st = c.call(protocol::QueryStatus{});
    // A failed call ends the wait silently; callers are not told whether the screen settled.
    if (!st) return;
    quiet = st->pendingInput == 0 && st->paintsPending == 0 ? quiet + 1 : 0;
    if (quiet < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool parseHandle(const std::string& text, std::uint32_t& out) {
  try {
    std::size_t used = 0;
    // 0x hex or decimal; a leading 0 is no octal, as a person means it.
    const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // stoul itself would skip blanks and take a sign, turning "-1" into a huge number; asking for
    // a digit first keeps those out.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    unsigned long v = std::stoul(text, &used, isHex ? 16 : 10);
    // The whole text must be used up: "12ab" fails, and so does "0x", which is read as decimal and
    // stops after the 0.
    if (used != text.size() || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// Takes finite amounts of 0 or more, fractions included. out may already be overwritten when the
// answer is false, as with "5x".
bool parseNumber(const std::string& text, double& out) {
  try {
    std::size_t used = 0;
    out = std::stod(text, &used);
    // "inf" and "nan" are words stod takes, not amounts a person means.
    return used == text.size() && std::isfinite(out) && out >= 0;
  } catch (...) {
    return false;
  }
}

}  // namespace velmar::cli
