// `velmar prf`: a profile read, or a record written or removed.
#include <iostream>

#include "cli/Command.h"
#include "profile/PrfCommand.h"

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;
using namespace velmar::protocol;
using velmar::client::Connection;

int cmdPrf(const Args& args) { return profile::runPrfCommand(args, std::cout, std::cerr); }

const Register registered[] = {
    {{.name = "prf",
      .run = cmdPrf,
      .usage = "PROFILE [APP [KEY]] [--set TEXT | --hex HEX | --int N | --delete]",
      .summary = "Reads a profile (its applications, an application's keys, or one record), or writes or "
                 "removes a record. PROFILE is user, system or a Velmar path on one of the machine's drives; "
                 "anything else is refused.",
      .examples = {"velmar prf C:\\VELMAR\\ZORVANK.INI HotKey", "velmar prf C:\\VELMAR\\ZORVANK.INI HotKey skipflag",
                   "velmar prf user ZORVANK DIR --set C:\\ZORVANK"},
      .minArgs = 1,
      .maxArgs = 3,
      .options = {{"--set", true}, {"--hex", true}, {"--int", true}, {"--delete", false}}}},
};

}  // namespace
}  // namespace velmar::cli
