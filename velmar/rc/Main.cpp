// velmar-rc: builds a module's resource script into C++ source that the
// module is linked with, or lists the resources a built module carries.
//
//   velmar-rc [-I DIR]... [--preinclude HEADER]... -o OUT.cpp [--depfile OUT.d] SCRIPT
//   velmar-rc --list MODULE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "rc/Compiler.h"

namespace {

// Returns 2, so a wrong command line can be told from a failed build or listing, which gives 1.
// Callers pass the value on as the exit code.
int usage() {
  std::cerr << "usage: velmar-rc [-I DIR]... [--preinclude HEADER]... -o OUT.cpp [--depfile OUT.d] SCRIPT\n"
               "       velmar-rc --list MODULE\n";
  return 2;
}

// Make's rule syntax, which Ninja reads: blanks in names are escaped.
std::string makeName(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// The content goes to a temporary file beside the target, which is renamed over it once complete.
// A write that fails halfway therefore leaves an earlier output untouched.
bool writeFile(const std::string& path, const std::string& content) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    // Flushing here brings out errors such as a full disk while they can still be returned; the
    // destructor would swallow them. The end of the block then closes the file before the rename.
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// A module without a resource section reads as no bytes, which decode to an empty directory, so it
// lists nothing and succeeds. The map's order sorts the lines by type, then id.
int list(const std::string& module) {
  auto section = velmar::resfmt::readResourceSection(module);
  if (!section) {
    std::cerr << module << ": error: not a module that can be read\n";
    return 1;
  }
  auto directory = velmar::resfmt::decodeChunks(*section);
  if (!directory) {
    std::cerr << module << ": error: the resource section is damaged\n";
    return 1;
  }
  for (const auto& [key, data] : *directory)
    std::cout << "type " << key.first << " id " << key.second << " bytes " << data.size() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  velmar::rc::Options options;
  std::string output, depfile, script;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it again as an option.
    // Null means the command line ended too early.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--list") {
      const char* module = value();
      return module ? list(module) : usage();
    }
    if (a == "-I" || a == "--preinclude" || a == "-o" || a == "--depfile") {
      const char* v = value();
      if (!v) return usage();
      if (a == "-I") options.includeDirs.push_back(v);
      else if (a == "--preinclude") options.preincludes.push_back(v);
      else if (a == "-o") output = v;
      else depfile = v;
      continue;
    }
    // The joined form: "-Iinclude" adds "include". A bare "-I" was handled above.
    if (a.rfind("-I", 0) == 0 && a.size() > 2) {
      options.includeDirs.push_back(a.substr(2));
      continue;
    }
    if (!a.empty() && a[0] == '-') return usage();
    if (!script.empty()) return usage();
    script = a;
  }
  if (script.empty() || output.empty()) return usage();

  auto compiled = velmar::rc::compileScript(script, options);
  if (!compiled) {
    std::cerr << compiled.error().message << '\n';
    return 1;
  }
  auto chunk = velmar::resfmt::encodeChunk(compiled->resources);
  // Only the file name is passed on: for "a/b/x.rc" generateSource gets "x.rc".
  std::string name = std::filesystem::path(script).filename().string();
  if (!writeFile(output, velmar::rc::generateSource(chunk, name))) {
    std::cerr << output << ": error: cannot write\n";
    return 1;
  }
  if (!depfile.empty()) {
    // Builds one rule with the output as target and each dependency on a continued line of its
    // own.
    std::string rule = makeName(output) + ":";
    for (const std::string& dep : compiled->dependencies) rule += " \\\n  " + makeName(dep);
    if (!writeFile(depfile, rule + "\n")) {
      std::cerr << depfile << ": error: cannot write\n";
      return 1;
    }
  }
  return 0;
}
