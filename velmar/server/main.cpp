// velmar-desktop: the desktop server of one prefix. Programs start it on
// demand; it refuses to run twice for the same prefix.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "prefix/Prefix.h"
#include "protocol/Channel.h"
#include "server/Server.h"

namespace fs = std::filesystem;

namespace {

fs::path ownDirectory() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

enum class Lock { Taken, Serving, Failed };

// Whether a desktop serves on the socket and is not going down: asked as a
// program would, with a greeting and a status request.
bool servesOn(const std::string& socketPath) {
  using namespace velmar::protocol;
  auto fd = connectUnix(socketPath);
  if (!fd) return false;
  timeval patience{1, 0};
  ::setsockopt(fd->get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  Hello hello;
  hello.program = "velmar-desktop";
  if (!sendFrame(fd->get(), encodeFrame(static_cast<std::uint16_t>(Kind::Hello), 1, hello))) return false;
  if (!sendFrame(fd->get(), encodeFrame(static_cast<std::uint16_t>(Kind::QueryStatus), 2, QueryStatus{})))
    return false;
  FrameAssembler in;
  for (;;) {
    while (auto frame = in.next()) {
      if (frame->header.kind != (static_cast<std::uint16_t>(Kind::QueryStatus) | kReplyBit)) continue;
      StatusReply st;
      return decode(frame->payload, st) && !st.shuttingDown;
    }
    if (receiveInto(fd->get(), in) <= 0) return false;
  }
}

// A server started while another holds the lock leaves it to that one if
// it serves. One that is still starting will serve soon; one that is going
// down lets the lock go soon, and this server takes over, so that the
// program that started it finds a desktop.
//
// A desktop that ends in order removes its lock file (so that a file left
// behind tells of one that did not). A server that opened the file just
// before that holds a lock on a file no longer there, so after taking the
// lock it checks that the file is still the one at the path, and else opens
// the path again.
Lock takeLock(int& lock, const std::string& lockPath, const std::string& socketPath) {
  constexpr auto kPatience = std::chrono::seconds(30);
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      struct stat held {}, named {};
      if (::fstat(lock, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        return Lock::Taken;
      ::close(lock);
      lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (lock < 0) return Lock::Failed;
      continue;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return Lock::Failed;
    if (servesOn(socketPath) || std::chrono::steady_clock::now() > deadline) return Lock::Serving;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto prefix = velmar::prefix::Prefix::open();
  if (!prefix) {
    std::fprintf(stderr, "velmar-desktop: %s\n", prefix.error().message.c_str());
    return 1;
  }
  fs::path run = prefix->runDir();
  // One desktop per prefix: whoever holds the lock serves.
  std::string lockPath = (run / "desktop.lock").string();
  std::string socketPath = (run / "desktop.sock").string();
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    std::fprintf(stderr, "velmar-desktop: cannot open %s: %s\n", lockPath.c_str(), std::strerror(errno));
    return 1;
  }
  switch (takeLock(lock, lockPath, socketPath)) {
    case Lock::Taken: break;
    case Lock::Serving: return 0;
    case Lock::Failed:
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
  options.socketPath = socketPath;
  bool noShell = argc > 1 && std::string(argv[1]) == "--no-shell";
  if (!noShell) options.shellProgram = (ownDirectory() / "DESKTOP.EXE").string();
  options.screen.cx = settings.screenCx;
  options.screen.cy = settings.screenCy;
  options.bootDrive = settings.bootDrive;
  // The shell's objects live in the prefix; VELMAR_REFUSE_OBJECTS (class
  // names such as "DKFolder,DKProgram") makes the shell refuse to create
  // them, so that tests can see a program's answer to a refusal.
  options.objectsFile = (prefix->root() / "shell" / "objects").string();
  if (const char* refuse = std::getenv("VELMAR_REFUSE_OBJECTS")) {
    std::string list = refuse;
    for (std::size_t at = 0; at <= list.size();) {
      std::size_t end = std::min(list.find(',', at), list.size());
      if (end > at) options.refuseObjectClasses.push_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  // VELMAR_HOLD_FRAMES (a file): while it exists, the render thread holds
  // each frame it has taken, so that tests can see the desktop serve on.
  if (const char* hold = std::getenv("VELMAR_HOLD_FRAMES")) options.holdFramesWhile = hold;
  const velmar::prefix::Prefix& p = *prefix;
  options.checkPassword = [&p](const std::string& password) { return p.checkLockupPassword(password); };

  velmar::server::Server server(std::move(options));
  int rc = server.run();
  // Ended in order: no pid is left behind for the next desktop to report.
  ::unlink(lockPath.c_str());
  return rc;
}
