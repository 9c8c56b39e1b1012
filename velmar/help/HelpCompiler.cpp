// helpc: compiles a help source into the help file the help manager opens.
//   helpc SOURCE -o FILE.HLP
// Errors go to standard error as "SOURCE:LINE: message"; nothing is written
// then, and an older FILE.HLP stays as it was.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "help/HelpFile.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::cerr << "usage: helpc SOURCE -o FILE.HLP\n";
  return 2;
}

bool writeAtomically(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, output;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) output = argv[++i];
    else if (source.empty() && !arg.starts_with("-")) source = arg;
    else return usage();
  }
  if (source.empty() || output.empty()) return usage();

  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << source << ": cannot be read\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto doc = velmar::help::parseSource(text.str(), source);
  if (!doc) {
    std::cerr << doc.error().message << "\n";
    return 1;
  }
  if (!writeAtomically(output, velmar::help::compile(*doc))) {
    std::cerr << output << ": cannot be written\n";
    return 1;
  }
  return 0;
}
