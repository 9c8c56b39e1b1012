// The argument string of UNPACK.EXE: the packed source file and the target
// folder, separated by one blank. A path that holds blanks may be put in
// double quotes; bare, only the file system tells the blanks apart.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace velmar::unpack {

struct UnpackArguments {
  std::string source;  // Velmar path of the packed file
  std::string target;  // Velmar path of the folder that receives it
};

// Words separated by blanks (or tabs); "..." keeps blanks inside a word and
// is itself not part of it. An unclosed quote is an Error.
velmar::Result<std::vector<std::string>> splitWords(std::string_view text);

velmar::Result<UnpackArguments> parseUnpackArguments(std::string_view text);

// The same for a string whose paths may hold blanks without quotes, as the
// installer gives them ("A:\ZORVANK.EX_ C:\ZORVANK 2"): when there are more
// than two words, the string is cut at the first blank (outside quotes) for
// which `fits` says the source is a file and the target a folder; the blanks
// inside each half are kept as they were given. An Error when no cut fits.
velmar::Result<UnpackArguments> parseUnpackArguments(std::string_view text,
                                                     const std::function<bool(const UnpackArguments&)>& fits);

// The argument string again from what a program's main() was given: a
// single word as it is (the whole block), else the words joined by one
// blank, each word that holds a blank quoted (its starter has already taken
// the quotes away).
std::string joinArguments(int argc, const char* const* argv);

}  // namespace velmar::unpack
