// velmar-desktop: the desktop server of one prefix. Programs start it on
// demand; it refuses to run twice for the same prefix.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "prefix/Prefix.h"
#include "server/Server.h"

namespace fs = std::filesystem;

namespace {

fs::path ownDirectory() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  auto prefix = velmar::prefix::Prefix::open();
  if (!prefix) {
    std::fprintf(stderr, "velmar-desktop: %s\n", prefix.error().message.c_str());
    return 1;
  }
  fs::path run = prefix->runDir();
  // One desktop per prefix: whoever holds the lock serves; a second copy
  // started at the same moment finds it taken and leaves quietly.
  std::string lockPath = (run / "desktop.lock").string();
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0 && errno == EWOULDBLOCK) return 0;
    std::fprintf(stderr, "velmar-desktop: cannot lock %s: %s\n", lockPath.c_str(), std::strerror(errno));
    return 1;
  }
  // A desktop that shut down in order removed its lock file; a pid still in
  // it is that of a desktop that was killed or crashed.
  char previous[32] = {};
  if (::pread(lock, previous, sizeof previous - 1, 0) > 0) {
    std::fprintf(stderr,
                 "velmar-desktop: the previous desktop (pid %ld) ended abnormally: it was killed or crashed "
                 "without shutting down in order; its programs' windows are gone\n",
                 std::strtol(previous, nullptr, 10));
  }
  std::string pidText = std::to_string(::getpid()) + "\n";
  if (::ftruncate(lock, 0) == 0) (void)!::write(lock, pidText.data(), pidText.size());

  const auto& settings = prefix->settings();
  velmar::server::Options options;
  options.socketPath = (run / "desktop.sock").string();
  bool noShell = argc > 1 && std::string(argv[1]) == "--no-shell";
  if (!noShell) options.shellProgram = (ownDirectory() / "DESKTOP.EXE").string();
  options.screen.cx = settings.screenCx;
  options.screen.cy = settings.screenCy;
  options.bootDrive = settings.bootDrive;
  const velmar::prefix::Prefix& p = *prefix;
  options.checkPassword = [&p](const std::string& password) { return p.checkLockupPassword(password); };

  velmar::server::Server server(std::move(options));
  int rc = server.run();
  ::unlink(lockPath.c_str());
  return rc;
}
