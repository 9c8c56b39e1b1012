// `velmar emulator`: sets up the TAVROLIN terminal emulator on this machine
// for tests and demonstrations. Its library goes into C:\VELMAR\DLL, a
// folder of the machine's module path, with its sessions file beside it.
//
//   velmar emulator [status]        whether it is installed, and its sessions
//   velmar emulator install         put TAVROLIN.DLL in C:\VELMAR\DLL
//   velmar emulator remove          take it away again, sessions and log too
//   velmar emulator sessions [--count N] [--query-rc N] [--log] [SESSION...]
//                                   the sessions it reports, in order; SESSION
//                                   is SHORT:LONG[:TYPE[:SIZE[:CONNECT]]] or raw:HEX
//   velmar emulator log [--clear]   the calls it was given (with --log)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/Command.h"
#include "emulator/Sessions.h"
#include "prefix/Prefix.h"

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::cli;
using namespace velmar::emulator;

namespace {

constexpr char kFolder[] = "C:\\VELMAR\\DLL";
constexpr char kUsage[] =
    "usage: velmar emulator [status | install | remove | log [--clear] |\n"
    "       sessions [--count N] [--query-rc N] [--log] [SHORT:LONG[:TYPE[:SIZE[:CONNECT]]] | raw:HEX]...]";

struct Place {
  fs::path folder;
  fs::path module;
  fs::path sessions;
  fs::path log;
};

Result<Place> place() {
  auto machine = prefix::Prefix::open();
  if (!machine) return machine.error();
  auto folder = machine->hostPath(kFolder);
  if (!folder) return folder.error();
  return Place{*folder, *folder / kModuleFile, *folder / kSessionsFile, *folder / kLogFile};
}

// The build's own copy of the library: bin/emulator beside this command.
fs::path builtModule() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / "emulator" / kModuleFile;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int printStatus(const Place& at) {
  std::error_code ec;
  JsonWriter j;
  j.beginObject().member("installed", fs::exists(at.module, ec)).member("module", std::string(kFolder) + "\\" + kModuleFile);
  SessionTable table;
  if (fs::exists(at.sessions, ec)) {
    auto parsed = parseSessions(readText(at.sessions));
    if (!parsed) return fail(parsed.error().message);
    table = *parsed;
  }
  j.key("sessions").beginArray();
  for (const Session& s : table.sessions) {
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
  if (table.reportedCount) j.member("count", static_cast<int>(*table.reportedCount));
  if (table.queryRc) j.member("queryRc", static_cast<int>(*table.queryRc));
  j.member("log", table.log).endObject();
  print(j);
  return kOk;
}

int install(const Place& at) {
  std::error_code ec;
  const fs::path built = builtModule();
  if (!fs::exists(built, ec)) return fail("the emulator's library is not built: " + built.string());
  fs::create_directories(at.folder, ec);
  const fs::path temp = at.module.string() + ".new";
  if (!fs::copy_file(built, temp, fs::copy_options::overwrite_existing, ec)) return fail("cannot copy: " + ec.message());
  fs::rename(temp, at.module, ec);
  if (ec) return fail("cannot install " + at.module.string() + ": " + ec.message());
  return printStatus(at);
}

int remove(const Place& at) {
  std::error_code ec;
  for (const fs::path& p : {at.module, at.sessions, at.log}) fs::remove(p, ec);
  return printStatus(at);
}

bool number16(const std::string& text, std::uint16_t& out) {
  double v = 0;
  if (!parseNumber(text, v) || v > 65535 || v != static_cast<int>(v)) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

int setSessions(const Place& at, const Args& args) {
  SessionTable table;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--log") {
      table.log = true;
    } else if (a == "--count" || a == "--query-rc") {
      std::uint16_t n = 0;
      if (i + 1 >= args.size() || !number16(args[i + 1], n)) return usage(a + " takes a number from 0 to 65535");
      (a == "--count" ? table.reportedCount : table.queryRc) = n;
      ++i;
    } else {
      auto s = parseSessionSpec(a);
      if (!s) return usage(s.error().message + "\n" + kUsage);
      table.sessions.push_back(*s);
    }
  }
  std::error_code ec;
  fs::create_directories(at.folder, ec);
  const fs::path temp = at.sessions.string() + ".new";
  {
    std::ofstream out(temp);
    out << sessionsText(table);
    if (!out) return fail("cannot write " + temp.string());
  }
  fs::rename(temp, at.sessions, ec);
  if (ec) return fail("cannot write " + at.sessions.string() + ": " + ec.message());
  return printStatus(at);
}

int showLog(const Place& at, const Args& args) {
  if (args.size() > 2 || (args.size() == 2 && args[1] != "--clear")) return usage(kUsage);
  std::istringstream lines(readText(at.log));
  JsonWriter j;
  j.beginArray();
  for (std::string line; std::getline(lines, line);) {
    unsigned function = 0, length = 0, rc = 0;
    char data[2] = {0, 0};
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
  print(j);
  if (args.size() == 2) {
    std::error_code ec;
    fs::remove(at.log, ec);
  }
  return kOk;
}

int cmdEmulator(const Args& args) {
  auto at = place();
  if (!at) return fail(at.error().message);
  const std::string verb = args.empty() ? "status" : args[0];
  if (verb == "status" && args.size() <= 1) return printStatus(*at);
  if (verb == "install" && args.size() == 1) return install(*at);
  if (verb == "remove" && args.size() == 1) return remove(*at);
  if (verb == "sessions") return setSessions(*at, args);
  if (verb == "log") return showLog(*at, args);
  return usage(kUsage);
}

const Register registered{"emulator", cmdEmulator};

}  // namespace
