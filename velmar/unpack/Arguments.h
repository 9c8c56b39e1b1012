// The argument string of UNPACK.EXE: the packed source file and the target
// folder, separated by one blank. A path that holds blanks is put in double
// quotes, since a bare blank would split it.
#pragma once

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

// The argument string again from what a program's main() was given: a
// single word as it is (the whole block), else the words joined by one
// blank, each word that holds a blank quoted (its starter has already taken
// the quotes away).
std::string joinArguments(int argc, const char* const* argv);

}  // namespace velmar::unpack
