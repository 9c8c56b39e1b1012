// `velmar emulator`: sets up the TAVROLIN terminal emulator on this machine
// for tests and demonstrations. Its library goes into C:\VELMAR\DLL, a
// folder of the machine's module path, with its sessions file beside it.
//
//   velmar emulator [status]        whether it is installed, and its sessions
//   velmar emulator install         put TAVROLIN.DLL in C:\VELMAR\DLL
//   velmar emulator remove          take it away again, sessions and log too
//   velmar emulator sessions [SESSION...] [--count N] [--query-rc N] [--log]
//                                   the sessions it reports, in order; SESSION
//                                   is SHORT:LONG[:TYPE[:SIZE[:CONNECT]]] or raw:HEX
//   velmar emulator log [--clear]   the calls it was given (with --log)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <tuple>

#include "cli/Command.h"
#include "emulator/Sessions.h"
#include "prefix/Prefix.h"

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::cli;
using namespace velmar::emulator;

namespace {

// The folder as programs on the machine see it. place() turns it into a host path for file work;
// this form is kept for the module name that status shows.
constexpr char kFolder[] = "C:\\VELMAR\\DLL";

// Host paths. The three files share one folder, and the ".new" files are made beside their
// targets, so each rename stays within one directory.
struct Place {
  fs::path folder;
  fs::path module;
  fs::path sessions;
  fs::path log;
};

// Only works out the paths and creates nothing, so asking for the status leaves the machine as it
// was. Either error is handed up to cmdEmulator, which prints it.
Result<Place> place() {
  auto machine = prefix::Prefix::open();
  if (!machine) return machine.error();
  auto folder = machine->hostPath(kFolder);
  if (!folder) return folder.error();
  return Place{*folder, *folder / kModuleFile, *folder / kSessionsFile, *folder / kLogFile};
}

// The build's own copy of the library: bin/emulator beside this command.
fs::path builtModule() {
  // The link leads to the program that is running, however it was started: for
  // /opt/velmar/bin/velmar the library is looked for in /opt/velmar/bin/emulator.
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / "emulator" / kModuleFile;
}

// A file that is missing or cannot be opened reads as an empty string. showLog relies on this:
// without a log it prints an empty array.
std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Also the last step of install, remove and sessions. It looks at the files afresh, so those
// commands report what is on the disk afterwards, not what they meant to do.
int printStatus(const Place& at) {
  std::error_code ec;
  JsonWriter j;
  j.beginObject().member("installed", fs::exists(at.module, ec)).member("module", std::string(kFolder) + "\\" + kModuleFile);
  SessionTable table;
  // Without a sessions file the table stays as constructed and no session is listed. A file that
  // does not parse fails the whole command.
  if (fs::exists(at.sessions, ec)) {
    auto parsed = parseSessions(readText(at.sessions));
    if (!parsed) return fail(parsed.error().message);
    table = *parsed;
  }
  j.key("sessions").beginArray();
  for (const Session& s : table.sessions) {
    // Shown from the descriptor's bytes, so that a raw session is listed the same way as a named
    // one. Byte 0 is the short name, 1 to 8 the long name, 9 the type, 10 and 11 the size with the
    // low byte first: 1920 is 0x80, 0x07, or 128 + 7 * 256. The views point into d, so it must
    // stay a named local.
    const Descriptor d = s.descriptor();
    j.beginObject()
        .member("short", std::string_view(reinterpret_cast<const char*>(&d[0]), 1))
        .member("long", std::string_view(reinterpret_cast<const char*>(&d[1]), 8))
        .member("type", std::string_view(reinterpret_cast<const char*>(&d[9]), 1))
        .member("size", static_cast<int>(d[10] | (d[11] << 8)))
        .member("connect", static_cast<int>(s.connectRc))
        .member("raw", s.raw.has_value())
        .endObject();
  }
  j.endArray();
  // These two appear only if the table overrides them; a missing member means that no override is
  // set, which is different from 0.
  if (table.reportedCount) j.member("count", static_cast<int>(*table.reportedCount));
  if (table.queryRc) j.member("queryRc", static_cast<int>(*table.queryRc));
  return succeed(j.member("log", table.log).endObject());
}

int installModule(const Place& at) {
  std::error_code ec;
  const fs::path built = builtModule();
  // Tested before anything is created, so a missing build leaves the machine untouched.
  if (!fs::exists(built, ec)) return fail("the emulator's library is not built: " + built.string());
  fs::create_directories(at.folder, ec);
  // Copied under another name and then renamed, so that a program loading the library finds the
  // old one or the new one, never a part. overwrite_existing lets a ".new" left by an interrupted
  // run be replaced.
  const fs::path temp = at.module.string() + ".new";
  if (!fs::copy_file(built, temp, fs::copy_options::overwrite_existing, ec)) return fail("cannot copy: " + ec.message());
  fs::rename(temp, at.module, ec);
  if (ec) return fail("cannot install " + at.module.string() + ": " + ec.message());
  return printStatus(at);
}

int removeModule(const Place& at) {
  std::error_code ec;
  // Removing a file that is not there is no error, so the command can be repeated. The folder
  // itself stays.
  for (const fs::path& p : {at.module, at.sessions, at.log}) fs::remove(p, ec);
  return printStatus(at);
}

// For the two overrides, which are 16 bits wide. The upper limit is tested before the cast to int,
// and a fraction such as "1.5" is refused because the cast changes it.
bool number16(const std::string& text, std::uint16_t& out) {
  double v = 0;
  if (!parseNumber(text, v) || v > 65535 || v != static_cast<int>(v)) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

// The command's words and options, apart; the option names and that each
// value is there are checked already.
struct Request {
  std::string verb = "status";
  std::vector<std::string> sessions;
  // Kept as text until setSessions checks them. Being optional, they tell an option that was not
  // given from one given as "0".
  std::optional<std::string> count, queryRc;
  bool log = false, clear = false;
};

Request split(const Args& args) {
  Request r;
  bool first = true, verbatim = false;
  // The first plain word is the action and later ones are sessions. After "--" nothing is read as
  // an option, so a session text may begin with dashes. The ++i that takes an option's value
  // depends on that value being there.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!verbatim && a == "--") {
      verbatim = true;
    } else if (!verbatim && a == "--count") {
      r.count = args[++i];
    } else if (!verbatim && a == "--query-rc") {
      r.queryRc = args[++i];
    } else if (!verbatim && a == "--log") {
      r.log = true;
    } else if (!verbatim && a == "--clear") {
      r.clear = true;
    } else if (first) {
      r.verb = a;
      first = false;
    } else {
      r.sessions.push_back(a);
    }
  }
  return r;
}

// Writes a whole new table and keeps nothing of the old one: leaving out --log turns the log off,
// and naming no sessions leaves none. Numbers and session texts are all checked before the disk is
// touched, so one bad word leaves the old file in place.
int setSessions(const Place& at, const Request& r) {
  SessionTable table;
  table.log = r.log;
  // Both options go through the same steps: each tuple pairs the text given with the field it sets
  // and the name for the message. The pointers let the loop write into table itself.
  for (auto [given, into, name] : {std::tuple{&r.count, &table.reportedCount, "--count"},
                                   std::tuple{&r.queryRc, &table.queryRc, "--query-rc"}}) {
    if (!*given) continue;
    std::uint16_t n = 0;
    if (!number16(**given, n)) return usage(std::string(name) + " takes a number from 0 to 65535: " + **given);
    *into = n;
  }
  for (const std::string& cmd : r.sessions) {
    auto s = parseSessionText(cmd);
    if (!s) return usage(s.error().message);
    table.sessions.push_back(*s);
  }
  std::error_code ec;
  fs::create_directories(at.folder, ec);
  const fs::path temp = at.sessions.string() + ".new";
  {
    // The inner block closes the stream, and so writes out its buffer, before the rename gives the
    // file its final name.
    std::ofstream out(temp);
    out << sessionsText(table);
    if (!out) return fail("cannot write " + temp.string());
  }
  fs::rename(temp, at.sessions, ec);
  if (ec) return fail("cannot write " + at.sessions.string() + ": " + ec.message());
  return printStatus(at);
}

int showLog(const Place& at, bool clear) {
  std::istringstream lines(readText(at.log));
  JsonWriter j;
  j.beginArray();
  for (std::string line; std::getline(lines, line);) {
    unsigned function = 0, length = 0, rc = 0;
    char data[2] = {0, 0};
    // An empty data field cannot match this form: %1c takes the closing quote itself, and the
    // quote expected next meets a space. The scan stops after two values instead of four, with a
    // quote left in data, hence the reset before the second form is tried. Lines that fit neither
    // form are left out.
    if (std::sscanf(line.c_str(), "function %u data \"%1c\" length %u rc %u", &function, data, &length, &rc) != 4) {
      data[0] = 0;
      if (std::sscanf(line.c_str(), "function %u data \"\" length %u rc %u", &function, &length, &rc) != 3) continue;
    }
    j.beginObject()
        .member("function", static_cast<int>(function))
        .member("data", std::string_view(data, data[0] ? 1 : 0))
        .member("length", static_cast<int>(length))
        .member("rc", static_cast<int>(rc))
        .endObject();
  }
  j.endArray();
  // The log was read in full above, so its entries survive the removal. A log that does not exist
  // clears without error; if the removal fails, that is reported in place of the list.
  if (clear) {
    std::error_code ec;
    fs::remove(at.log, ec);
    if (ec) return fail("cannot clear " + at.log.string() + ": " + ec.message());
  }
  return succeed(j);
}

int cmdEmulator(const Args& args) {
  const Request r = split(args);
  const bool install = r.verb == "install", remove = r.verb == "remove", status = r.verb == "status";
  const bool sessions = r.verb == "sessions", log = r.verb == "log";
  if (!install && !remove && !status && !sessions && !log)
    return usage("unknown action " + r.verb + ": status, install, remove, sessions or log");
  // Options and sessions that do not belong to the action are refused before place() opens the
  // prefix, so bad usage is reported even where there is no prefix.
  if (!sessions && !r.sessions.empty()) return usage(r.verb + " takes no sessions: " + r.sessions[0]);
  if (!sessions && (r.count || r.queryRc || r.log)) return usage("--count, --query-rc and --log go with sessions");
  if (!log && r.clear) return usage("--clear goes with log");
  auto at = place();
  if (!at) return fail(at.error().message);
  if (install) return installModule(*at);
  if (remove) return removeModule(*at);
  if (sessions) return setSessions(*at, r);
  if (log) return showLog(*at, r.clear);
  return printStatus(*at);
}

// The number of words is open because sessions takes any number of them; cmdEmulator itself
// refuses extra words for the other actions. With no words at all split() leaves the action at
// "status".
const Register registered{{
    .name = "emulator",
    .run = cmdEmulator,
    .usage = "[status | install | remove | sessions [SESSION...] [--count N] [--query-rc N] [--log] | log [--clear]]",
    .summary = "The TAVROLIN terminal emulator on this machine. status (the default): whether its library is in "
               "C:\\VELMAR\\DLL (a folder of the module path) and the sessions it reports; install puts it there, "
               "remove takes it away with its sessions and log. sessions sets the sessions it reports, in "
               "order: SESSION is SHORT:LONG[:TYPE[:SIZE[:CONNECT]]] (A:hosta a host session that connects, "
               "B:pcsess:P a PC session, C:hostc:H:1920:11 a host that cannot be connected) or raw:HEX (a "
               "12-byte descriptor as it is); --count and --query-rc make Query Sessions report a wrong count or "
               "return code, --log records every call. log: the calls it was given (function, data, length, "
               "return code); --clear empties the record after showing it.",
    .examples = {"velmar emulator install", "velmar emulator sessions A:hosta B:pcsess:P --log",
                 "velmar emulator status", "velmar emulator log --clear", "velmar emulator remove"},
    .maxArgs = kAnyNumber,
    .options = {{"--count", true}, {"--query-rc", true}, {"--log", false}, {"--clear", false}},
}};

}  // namespace
