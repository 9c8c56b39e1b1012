// zrvdisk: makes a set of distribution diskettes (folders DISK1, DISK2, ...)
// from a file list, for `velmar diskette insert` or for copying onto real
// diskettes.
//
//   zrvdisk [--capacity SIZE] [--product NAME] [--label STEM] LIST OUTDIR
//
// SIZE is a number of bytes, or with K or M (binary multiples); 1440K is a
// 3.5-inch high-density diskette, the default. The file list is described
// in DisketteSet.h; its relative paths are taken against the list's folder.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "prefix/Settings.h"
#include "unpack/DisketteSet.h"

using namespace velmar::unpack;

namespace {

int usage(const std::string& message) {
  std::cerr << "zrvdisk: " << message << "\n"
            << "usage: zrvdisk [--capacity SIZE] [--product NAME] [--label STEM] LIST OUTDIR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SetOptions options;
  options.capacity = 1440 * 1024;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--capacity" || a == "--product" || a == "--label") && i + 1 >= argc) return usage(a + " needs a value");
    if (a == "--capacity") {
      auto size = velmar::prefix::parseByteSize(argv[++i]);
      if (!size) return usage("not a size: " + std::string(argv[i]));
      options.capacity = *size;
    } else if (a == "--product") {
      options.product = argv[++i];
    } else if (a == "--label") {
      options.labelStem = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return usage("unknown option " + a);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 2) return usage("give the file list and the output folder");
  std::ifstream in(rest[0]);
  if (!in) return usage("cannot read " + rest[0]);
  std::stringstream text;
  text << in.rdbuf();
  auto files = parseFileList(text.str(), std::filesystem::absolute(rest[0]).parent_path());
  if (!files) {
    std::cerr << "zrvdisk: " << rest[0] << ": " << files.error().message << "\n";
    return 1;
  }
  auto report = buildDisketteSet(*files, rest[1], options);
  if (!report) {
    std::cerr << "zrvdisk: " << report.error().message << "\n";
    return 1;
  }
  for (const auto& d : report->diskettes) {
    std::cout << d.folder << ": " << d.used << " of " << options.capacity << " bytes:";
    for (const auto& f : d.files) std::cout << " " << f;
    std::cout << "\n";
  }
  for (const auto& f : report->leftOut) std::cout << "left out, not built: " << f << "\n";
  return 0;
}
