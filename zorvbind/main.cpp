// zorvbind: the key bindings of a ZORVANK.INI as a text file a person can
// read, edit and keep in version control, and back.
//
//   zorvbind export [INI] [-o FILE]   the bindings as text (standard output, or FILE)
//   zorvbind import FILE [INI]        the text back into the seven records
//   zorvbind explain KEY [--title T] [--json]
//                                     what the key does now on the running desktop, and why
//   zorvbind explain --last [--json]  the last 32 hot keys the hook decided on
//
// INI is a Velmar path (C:\VELMAR\ZORVANK.INI) or a host path; by default
// the boot drive's \VELMAR\ZORVANK.INI of the prefix ($VELMAR_PREFIX, or
// ~/.velmar). The key and action names are the library's own strings,
// built into this program from ZORVHOOK.RC. Exit 0 done, 1 a file that
// cannot be read or written or a bad line, 2 bad usage.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Bindings.h"
#include "Explain.h"
#include "prefix/Prefix.h"
#include "profile/ProfileFile.h"
#include "velmar.h"

namespace fs = std::filesystem;
using namespace zorvbind;

namespace {

constexpr const char* kUsage =
    "usage: zorvbind export [INI] [-o FILE]\n"
    "       zorvbind import FILE [INI]\n"
    "       zorvbind explain KEY [--title T] [--json]\n"
    "       zorvbind explain --last [--json]\n"
    "INI: a Velmar path (C:\\VELMAR\\ZORVANK.INI) or a host path; by default the boot drive's\n"
    "\\VELMAR\\ZORVANK.INI of $VELMAR_PREFIX. A running ZORVANK.EXE reads an import at its next start.\n";
constexpr const char* kApp = "HotKey";
constexpr const char* kRecordKeys[] = {"defs", "sessname", "sessflag", "exacflag", "togname", "skipflag", "inilevel"};

int usage(const std::string& message) {
  std::cerr << "zorvbind: " << message << "\n" << kUsage;
  return 2;
}

int fail(const std::string& message) {
  std::cerr << "zorvbind: " << message << "\n";
  return 1;
}

std::string loadString(ULONG id) {
  char buffer[256] = {};
  WinLoadString(0, 0, id, sizeof buffer, buffer);
  return buffer;
}

Names libraryNames() {
  Names names;
  for (std::size_t i = 0; i < kKeys; ++i) names.keys.push_back(loadString(6000 + static_cast<ULONG>(i)));
  for (std::size_t c = 0; c < kActions; ++c) names.actions.push_back(loadString(5000 + static_cast<ULONG>(c)));
  return names;
}

bool looksLikeVelmarPath(std::string_view s) {
  return (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) ||
         (!s.empty() && s[0] == '\\');
}

velmar::Result<fs::path> profilePath(const std::string& given) {
  if (!given.empty() && !looksLikeVelmarPath(given)) return fs::path(given);
  auto prefix = velmar::prefix::Prefix::open();
  if (!prefix) return prefix.error();
  std::string velmarPath = given.empty() ? std::string(1, prefix->settings().bootDrive) + ":\\VELMAR\\ZORVANK.INI" : given;
  return prefix->hostPath(velmarPath);
}

int exportBindings(const std::vector<std::string>& args) {
  std::string ini, out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size()) return usage("-o needs a file name");
      out = args[++i];
    } else if (ini.empty()) {
      ini = args[i];
    } else {
      return usage("too many arguments");
    }
  }
  auto path = profilePath(ini);
  if (!path) return fail(path.error().message);
  std::error_code ec;
  if (!fs::exists(*path, ec)) return fail("no profile " + path->string() + " (ZORVANK.EXE writes it when its settings are saved)");
  velmar::profile::ProfileFile file(*path);
  Records records;
  for (const char* key : kRecordKeys) {
    auto data = file.read(kApp, key);
    if (!data) return fail(path->string() + ": " + data.error().message);
    if (*data) records[key] = **data;
  }
  auto bindings = fromRecords(records);
  if (!bindings) return fail(path->string() + ": " + bindings.error().message);
  std::string text = toText(*bindings, libraryNames(), path->string());
  if (out.empty()) {
    std::cout << text;
    return 0;
  }
  // Written beside and renamed: an old file stays whole until the new one is.
  std::string temp = out + ".part";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!(f << text) || !f.flush()) return fail("cannot write " + out);
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    return fail("cannot write " + out);
  }
  return 0;
}

int importBindings(const std::vector<std::string>& args) {
  if (args.empty()) return usage("import needs the text FILE");
  if (args.size() > 2) return usage("too many arguments");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) return fail("cannot read " + args[0]);
  std::stringstream text;
  text << in.rdbuf();
  auto bindings = fromText(text.str(), libraryNames());
  // Nothing is written unless every line is good.
  if (!bindings) return fail(args[0] + ": " + bindings.error().message + "; nothing was written");
  auto path = profilePath(args.size() > 1 ? args[1] : "");
  if (!path) return fail(path.error().message);
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  velmar::profile::ProfileFile file(*path);
  // The seven records go in as one transaction: a ZORVANK.EXE starting at
  // the same time, or an import killed half-way, never sees new key
  // definitions with an old ring or flags.
  const Records records = toRecords(*bindings);
  std::vector<velmar::profile::ProfileFile::Record> set;
  for (const auto& [key, data] : records) set.push_back({key, data});
  auto done = file.writeSet(kApp, set);
  if (!done) return fail(path->string() + ": " + done.error().message + "; nothing was written");
  std::size_t bound = 0, ring = 0;
  for (std::uint16_t d : bindings->defs) bound += d != 0;
  for (const std::string& t : bindings->togname) ring += !t.empty();
  std::cout << "zorvbind: " << bound << " keys bound, " << ring << " ring titles, written to " << path->string()
            << "; ZORVANK.EXE uses them from its next start\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("export, import or explain?");
  std::string what = args[0];
  args.erase(args.begin());
  if (what == "--help" || what == "-h" || what == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (what == "export") return exportBindings(args);
  if (what == "import") return importBindings(args);
  if (what == "explain") return explainCommand(args);
  return usage("unknown command " + what);
}
