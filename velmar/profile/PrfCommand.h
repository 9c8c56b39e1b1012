// `velmar prf PROFILE [APP [KEY]] [--set TEXT | --hex HEX | --int N | --delete]`:
// lists the applications of a profile, the keys of an application, or one
// record, as JSON; or writes or removes a record. PROFILE is `user`,
// `system`, a Velmar path (C:\VELMAR\ZORVANK.INI) or a host path.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmar::profile {

// args are the words after "prf". Exit status: 0 done, 1 not found or the
// profile cannot be read or written, 2 bad usage.
int runPrfCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmar::profile
