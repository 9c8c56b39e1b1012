// velmar: the one command through which people, scripts and tests drive and
// watch the desktop. Data comes out as JSON; the exit status is 0 for
// success, 1 when a wait timed out or a looked-for thing is not there, and 2
// for bad usage. Each group of commands registers itself in a file of its
// own; here the command named is found, its arguments checked and it runs.
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/Command.h"
#include "client/connection/Connection.h"

using namespace velmar::protocol;
using velmar::client::Connection;

using namespace velmar::cli;

namespace {

// Asked of a running desktop only: a command that finds none goes on and
// says so itself.
bool desktopIsLocked() {
  Connection* c = Connection::getRunning();
  if (!c) return false;
  auto st = c->call(QueryStatus{});
  return st && st->locked;
}

// The commands with their usage: asked for (`velmar --help`) on standard
// output, or after no command at all on standard error, as bad usage.
int listCommands(std::ostream& out, int rc) {
  out << "usage: velmar COMMAND [ARGS...]; velmar help COMMAND (or velmar COMMAND --help) for examples\n\n";
  for (const CommandEntry& cmd : commands())
    out << "  velmar " << cmd.name << (*cmd.usage ? " " : "") << cmd.usage << "\n";
  return rc;
}

bool asksForHelp(const CommandEntry& cmd, const Args& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
    if (a == "--" || (cmd.restIsVerbatim && a.rfind("--", 0) != 0)) return false;
  }
  return false;
}

int runCommand(const std::string& name, const Args& args) {
  const CommandEntry* cmd = findCommand(name);
  if (!cmd) return usage("unknown command: " + name + " (velmar commands lists them)");
  setRunningCommand(cmd);
  if (asksForHelp(*cmd, args)) {
    std::cout << helpText(*cmd);
    return kOk;
  }
  // `velmar help COMMAND` is a command's usage; `velmar help [--all]` lists the help windows.
  if (name == "help" && args.size() == 1) {
    if (const CommandEntry* other = findCommand(args[0])) {
      std::cout << helpText(*other);
      return kOk;
    }
  }
  if (std::string problem = checkArgs(*cmd, args); !problem.empty()) return usage(problem);
  // A locked desktop takes nothing a person would do, from anyone.
  if (actsAsPerson(*cmd, args) && desktopIsLocked()) return fail("the desktop is locked");
  int rc = cmd->run(args);
  if (rc == kOk && actsAsPerson(*cmd, args))
    if (Connection* c = Connection::existing()) waitForTheScreen(*c);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return listCommands(std::cerr, kUsage);
  if (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") return listCommands(std::cout, kOk);
  Args args(argv + 2, argv + argc);
  std::cout.flush();
  int rc = runCommand(argv[1], args);
  std::cout.flush();
  // The connection's reader thread must not outlive the output.
  std::_Exit(rc);
}
