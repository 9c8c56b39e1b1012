// velmar-bridge: the host's own X desktop as part of the Velmar desktop of
// the current prefix. A program of the desktop: each host window has a
// stand-in window here, with its title, state and switch entry, so that
// the desktop's programs find and drive it; the keys the desktop's hot keys
// are bound to are grabbed on the host and handed to the desktop's input.
//
//   velmar-bridge x11 [--ready-fd N]
//
// With --ready-fd the bridge writes one line to descriptor N once its
// stand-ins are there: "ok DISPLAY", "already PID DISPLAY" when a bridge of
// this desktop runs already, or "error MESSAGE". SIGTERM or SIGINT stop it
// in order; whatever way it ends, the desktop removes its stand-ins and the
// host its grabs.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bridge/HostThread.h"
#include "bridge/StandIns.h"
#include "common/ArgumentWords.h"
#include "prefix/Prefix.h"
#include "viewing/SingleInstance.h"
#include "velmar.h"

extern char** environ;

namespace velmar::bridge {
namespace {

struct Bridge {
  Mailbox mailbox;
  StandIns standIns{mailbox};
  viewing::ReadyReport* ready = nullptr;
  std::string display;
};
Bridge* gBridge = nullptr;

// Lockup System pressed on the host: the host's own lock-up, as the
// settings name it, or the error alarm when they name none.
void lockHost() {
  auto prefix = prefix::Prefix::open();
  std::vector<std::string> words = splitArgumentWords(prefix ? prefix->settings().hostLockCommand : "");
  if (words.empty()) {
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    return;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The command does not inherit the bridge's blocked signals.
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attrs, &none);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], nullptr, &attrs, argv.data(), environ);
  posix_spawnattr_destroy(&attrs);
  if (rc != 0) {
    std::fprintf(stderr, "velmar-bridge: cannot run the host's lock command %s: %s\n", argv[0], std::strerror(rc));
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    return;
  }
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

MRESULT EXPENTRY BridgeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != UM_HOSTCHANGED) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  if (auto changes = gBridge->mailbox.takeChanges()) {
    gBridge->standIns.follow(*changes);
    gBridge->mailbox.activeFollowed(gBridge->standIns.hostActive());
    if (gBridge->ready) {
      gBridge->ready->say("ok " + gBridge->display);
      gBridge->ready = nullptr;
    }
  }
  for (int n = gBridge->mailbox.takeLockups(); n > 0; --n) lockHost();
  return nullptr;
}

int run(int readyFd) {
  viewing::ReadyReport ready(readyFd, "bridge");
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "velmar-bridge: %s\n", message.c_str());
    ready.say("error " + message);
    return 1;
  };
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  viewing::InstanceLock lock((prefix->runDir() / "bridge.lock").string());
  if (!lock.take()) {
    std::string holder = lock.holder();
    if (holder.empty()) return fail("another bridge of this desktop is starting");
    ready.say("already " + holder);
    return 0;
  }
  auto host = X11Host::open();
  if (!host) return fail(host.error().message);
  auto link = viewing::DesktopLink::connect("velmar-bridge");
  if (!link) return fail(link.error().message);

  // The signals that stop the bridge are read by the host thread alone.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  prefix::Fd signals(::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return fail("cannot make a message queue on the desktop");
  WinRegisterClass(hab, "VelmarBridge", BridgeProc, 0, 0);
  HWND hwnd = WinCreateWindow(HWND_OBJECT, "VelmarBridge", "velmar bridge", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                              nullptr);
  if (!hwnd) return fail("cannot make the bridge's window on the desktop");
  std::string display = (*host)->displayName();
  lock.record(std::to_string(::getpid()) + " " + display);

  {
    Bridge bridge;
    bridge.ready = &ready;
    bridge.display = display;
    gBridge = &bridge;
    HostThread hostThread(std::move(*host), std::move(*link), bridge.mailbox, hwnd, signals.get());
    std::thread thread([&] { hostThread.run(); });
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
    bridge.mailbox.ask({HostRequest::Kind::Stop, 0, 0});
    thread.join();
    gBridge = nullptr;
  }
  WinDestroyWindow(hwnd);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}

}  // namespace
}  // namespace velmar::bridge

int main(int argc, char** argv) {
  auto usage = [] {
    std::fprintf(stderr, "usage: velmar-bridge x11 [--ready-fd N]\n");
    return 2;
  };
  if (argc < 2 || std::strcmp(argv[1], "x11") != 0) return usage();
  int readyFd = -1;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ready-fd") != 0 || i + 1 >= argc) return usage();
    char* end = nullptr;
    long fd = std::strtol(argv[++i], &end, 10);
    if (!end || *end || fd < 0) return usage();
    readyFd = static_cast<int>(fd);
  }
  return velmar::bridge::run(readyFd);
}
