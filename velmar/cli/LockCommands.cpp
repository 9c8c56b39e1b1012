// `velmar unlock` and `velmar passwd`: the lock-up password is never taken
// from the command line, where every local user could read it in the
// process table. It comes from the terminal without echo, from standard
// input when that is not a terminal, or from a file named with
// --password-file.
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "cli/Command.h"
#include "client/connection/Connection.h"
#include "prefix/Prefix.h"
#include "velmar/dos.h"

namespace velmar::cli {

namespace {

using client::Connection;
using namespace velmar::protocol;

const char* const kNoArgument =
    "a password is not taken as an argument, where other users could see it in the process table: "
    "type it when asked, pass it on standard input (for example from a password manager), "
    "or name a file with --password-file FILE";

// The terminal's settings while echo is off, put back on every way out.
termios gSavedTerminal{};
bool gEchoOff = false;

void restoreEcho() {
  if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
  gEchoOff = false;
}

void onInterrupt(int sig) {
  restoreEcho();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::optional<std::string> readLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line) && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> askTerminal(const char* prompt) {
  if (::tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return std::nullopt;
  termios quiet = gSavedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  ::signal(SIGINT, onInterrupt);
  ::signal(SIGTERM, onInterrupt);
  std::cerr << prompt << std::flush;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return std::nullopt;
  gEchoOff = true;
  auto line = readLine(std::cin);
  restoreEcho();
  return line;
}

struct PasswordSource {
  std::optional<std::string> file;  // --password-file
};

// The options of both commands; false (after the message) for anything else.
bool parseSource(const Args& args, PasswordSource& source, int& rc) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password-file") {
      if (i + 1 >= args.size()) {
        rc = usage("--password-file needs a file");
        return false;
      }
      source.file = args[++i];
      continue;
    }
    rc = usage(kNoArgument);
    return false;
  }
  return true;
}

// The password from the file, the terminal (asked twice when `confirm`) or
// standard input; nullopt after saying why there is none.
std::optional<std::string> readPassword(const PasswordSource& source, const char* prompt, bool confirm, int& rc) {
  if (source.file) {
    std::ifstream in(*source.file);
    auto line = in ? readLine(in) : std::nullopt;
    if (!line) rc = fail("cannot read a password from " + *source.file);
    return line;
  }
  if (!::isatty(STDIN_FILENO)) {
    auto line = readLine(std::cin);
    if (!line) rc = fail("no password on standard input");
    return line;
  }
  auto first = askTerminal(prompt);
  if (!first) {
    rc = fail("cannot read the password from the terminal");
    return std::nullopt;
  }
  if (!confirm) return first;
  auto again = askTerminal("The same again: ");
  if (!again || *again != *first) {
    rc = fail("the two passwords differ; the password stays as it was");
    return std::nullopt;
  }
  return first;
}

void forget(std::string& secret) {
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

int cmdUnlock(const Args& args) {
  PasswordSource source;
  int rc = kOk;
  if (!parseSource(args, source, rc)) return rc;
  Connection* c = Connection::getRunning();
  if (!c) return fail(kNotRunning);
  auto password = readPassword(source, "Password: ", false, rc);
  if (!password) return rc;
  auto rep = c->call(Unlock{*password});
  forget(*password);
  if (!rep) return fail("the desktop did not answer");
  if (rep->rc) return fail("wrong password; the desktop stays locked");
  print(JsonWriter().beginObject().member("locked", false).endObject());
  return kOk;
}

int cmdPasswd(const Args& args) {
  PasswordSource source;
  int rc = kOk;
  if (!parseSource(args, source, rc)) return rc;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  auto password = readPassword(source, "New password: ", true, rc);
  if (!password) return rc;
  if (password->empty()) return usage("the password must not be empty");
  auto changed = prefix->setLockupPassword(*password);
  forget(*password);
  if (!changed) return fail(changed.error().message);
  print(JsonWriter().beginObject().member("changed", true).endObject());
  return kOk;
}

// One positional argument is let through so that a password given as one is
// refused with the hint above rather than as a mere count.
const Register registered[] = {
    {{.name = "unlock",
      .run = cmdUnlock,
      .usage = "[--password-file FILE]",
      .summary = "Ends a lock-up. The password is typed at the terminal without echo, read from standard input "
                 "when that is not a terminal, or read from FILE; never taken as an argument.",
      .examples = {"velmar unlock", "velmar unlock < password.txt", "velmar unlock --password-file ~/.lockup"},
      .maxArgs = 1,
      .options = {{"--password-file", true}}}},
    {{.name = "passwd",
      .run = cmdPasswd,
      .usage = "[--password-file FILE]",
      .summary = "Changes the lock-up password of this prefix (kept as a salted hash): asked twice at the "
                 "terminal, or read from standard input or FILE. It must not be empty.",
      .examples = {"velmar passwd", "velmar passwd --password-file new-password.txt"},
      .maxArgs = 1,
      .options = {{"--password-file", true}}}},
};

}  // namespace

}  // namespace velmar::cli
