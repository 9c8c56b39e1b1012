// Starting the program of a program object: its executable found as the
// target finds it (a Velmar path, or a bare name along the program search
// path), its parameters split into arguments, in its start-up folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::shell {

// "a b  \"c d\"" -> {"a", "b", "c d"}: blanks separate, double quotes group.
std::vector<std::string> splitParameters(std::string_view parameters);

// Starts the program; returns its host process id, or 0 with `error` saying
// what a person should be told.
int startProgram(const std::string& exeName, const std::string& parameters, const std::string& startupDir,
                 std::string& error);

}  // namespace velmar::shell
