// The desktop's message paths against the floor under them: a raw Unix
// socket ping-pong between two processes, measured in the same run. Prints
// the median of each and its ratio to the raw round trip.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "client/Connection.h"
#include "velmar.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3000;
constexpr ULONG kPing = 0x1235;
constexpr ULONG kPong = 0x1236;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double measure(F&& once) {
  std::vector<double> us;
  for (int i = 0; i < 200; ++i) once();  // warm up
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = Clock::now();
    once();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return median(us);
}

// Before any thread exists: a child that echoes one byte for ever.
double rawPingPong() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(1);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(sv[0]);
    char b;
    while (::read(sv[1], &b, 1) == 1) (void)!::write(sv[1], &b, 1);
    ::_exit(0);
  }
  ::close(sv[1]);
  double us = measure([&] {
    char b = 1;
    (void)!::write(sv[0], &b, 1);
    (void)!::read(sv[0], &b, 1);
  });
  ::close(sv[0]);
  ::waitpid(child, nullptr, 0);
  return us;
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string bin() {
  char buf[4096];
  long n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  std::string self(buf);
  return self.substr(0, self.rfind('/'));
}

HWND windowTitled(const char* title) {
  SWBLOCK* block = static_cast<SWBLOCK*>(std::calloc(1, 4 + 100 * 256));
  ULONG n = WinQuerySwitchList(0, block, 4 + 100 * 256);
  HWND found = 0;
  for (ULONG i = 0; i < n; ++i)
    if (std::string(block->aswentry[i].swctl.szSwtitle) == title) found = block->aswentry[i].swctl.hwnd;
  std::free(block);
  return found;
}

HWND waitForWindow(const char* title) {
  for (int i = 0; i < 2000; ++i) {
    if (HWND h = windowTitled(title)) return h;
    ::usleep(5000);
  }
  std::fprintf(stderr, "no window %s\n", title);
  std::exit(1);
}

MRESULT EXPENTRY QuietProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

}  // namespace

int main() {
  double raw = rawPingPong();

  char templ[] = "/tmp/vlm-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bin() + "/velmar";
  run(velmar + " up >/dev/null");
  run(velmar + " run PROBE.EXE window ECHO >/dev/null");
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchWindow", QuietProc, 0, 0);
  HWND mine = WinCreateWindow(HWND_OBJECT, "BenchWindow", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
  HWND echo = WinWindowFromID(waitForWindow("ECHO"), FID_CLIENT);

  double post = measure([&] {
    WinPostMsg(echo, kPing, MPFROMHWND(mine), 0);
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0) && q.msg != kPong) WinDispatchMsg(hab, &q);
  });
  double send = measure([&] { WinSendMsg(echo, 0x1234, MPFROMLONG(1), 0); });

  std::string module = bin() + "/TESTHOOK.DLL";
  run(velmar + " run PROBE.EXE hook " + module + " PassHook HOOKED >/dev/null");
  HWND hooked = waitForWindow("HOOKED");
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(hooked, FID_CLIENT));
  auto* c = velmar::client::Connection::get();
  velmar::protocol::InjectInput press;
  press.events = {{velmar::protocol::kKeyboard, 0x2D, 0}};
  velmar::protocol::InjectInput release;
  release.events = {{velmar::protocol::kKeyboard, 0x2D, 2}};
  double key = measure([&] {
    c->call(press);
    c->call(release);
  }) / 2;

  std::printf("raw unix-socket round trip          %8.1f us\n", raw);
  std::printf("WinPostMsg there and back (2 posts) %8.1f us  ratio %.2f (post to receipt ~ %.2f)\n", post, post / raw,
              post / 2 / raw);
  std::printf("WinSendMsg round trip               %8.1f us  ratio %.2f\n", send, send / raw);
  std::printf("key injection to hook call and back %8.1f us  ratio %.2f\n", key, key / raw);
  std::printf("target: each within 3 times the raw round trip\n");
  WinDestroyWindow(mine);
  WinDestroyMsgQueue(hmq);
  run(velmar + " down >/dev/null");
  run(std::string("rm -rf ") + templ);
  return 0;
}
