// Filling the standard controls against the desktop's round trip: 441
// items into a list box and into a sorted combo box, and a 1 MiB text into
// the viewer, each beside a raw Unix-socket round trip and one request to
// the desktop, measured in the same run. The items live in the control, in
// the program, so a fill of any length should cost about one trip (the
// one repaint it asks for), not one per item.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "client/connection/Connection.h"
#include "velmar.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double measure(int rounds, F&& once) {
  std::vector<double> us;
  for (int i = 0; i < rounds / 10 + 1; ++i) once();  // warm up
  for (int i = 0; i < rounds; ++i) {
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
  double us = measure(3000, [&] {
    char b = 1;
    (void)!::write(sv[0], &b, 1);
    (void)!::read(sv[0], &b, 1);
  });
  ::close(sv[0]);
  ::waitpid(child, nullptr, 0);
  return us;
}

std::string bin() {
  char buf[4096];
  long n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  std::string self(buf);
  return self.substr(0, self.rfind('/'));
}

MRESULT EXPENTRY QuietProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// Lets the paints that the fills asked for happen, so that each round starts alike.
void drain(HAB hab) {
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}

}  // namespace

int main() {
  double raw = rawPingPong();

  char templ[] = "/tmp/vlm-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bin() + "/velmar";
  if (std::system((velmar + " up >/dev/null").c_str()) != 0) return 1;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchClient", QuietProc, 0, 0);
  ULONG fcf = FCF_TITLEBAR | FCF_BORDER;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "BenchClient", "Controls bench", 0, 0, 0, &client);
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 500, 400, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
  HWND list = WinCreateWindow(client, WC_LISTBOX, nullptr, WS_VISIBLE, 10, 10, 160, 300, client, HWND_TOP, 1, nullptr, nullptr);
  HWND combo = WinCreateWindow(client, WC_COMBOBOX, nullptr, WS_VISIBLE | CBS_DROPDOWN, 200, 10, 160, 300, client,
                               HWND_TOP, 2, nullptr, nullptr);
  HWND mle = WinCreateWindow(client, WC_MLE, nullptr, WS_VISIBLE | MLS_READONLY | MLS_VSCROLL | MLS_HSCROLL, 10, 320,
                             450, 60, client, HWND_TOP, 3, nullptr, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < 441; ++i) names.push_back("shift-ctrl-key " + std::to_string((i * 7919) % 441));

  auto* c = velmar::client::Connection::get();
  double trip = measure(3000, [&] { c->call(velmar::protocol::QueryActive{}); });
  auto fill = [&](HWND h, SHORT where) {
    WinSendMsg(h, LM_DELETEALL, nullptr, nullptr);
    for (const std::string& n : names) WinSendMsg(h, LM_INSERTITEM, MPFROMSHORT(where), MPFROMP(n.c_str()));
    WinSendMsg(h, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
  };
  double listFill = measure(200, [&] {
    fill(list, LIT_END);
    drain(hab);
  });
  double comboFill = measure(200, [&] {
    fill(combo, LIT_SORTASCENDING);
    drain(hab);
  });
  std::string text;
  while (text.size() < (1u << 20)) text += "a line of the readme text\twith a tab in it\r\n";
  double import = measure(20, [&] {
    WinSetWindowText(mle, "");
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, text.data(), MPFROMLONG(text.size()));
    IPT ipt = 0;
    ULONG n = static_cast<ULONG>(text.size());
    WinSendMsg(mle, MLM_IMPORT, &ipt, &n);
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, nullptr, nullptr);
    drain(hab);
  });
  // The paint of what was filled, done once after each fill, is counted in it.
  std::printf("raw unix-socket round trip                 %9.1f us\n", raw);
  std::printf("desktop round trip (one request)           %9.1f us  ratio %.2f\n", trip, trip / raw);
  std::printf("441 items into a list box, and its paint   %9.1f us  = %.1f desktop round trips\n", listFill,
              listFill / trip);
  std::printf("441 items sorted into a combo box's list   %9.1f us  = %.1f desktop round trips\n", comboFill,
              comboFill / trip);
  std::printf("1 MiB imported into the viewer, and paint  %9.1f us  = %.1f desktop round trips\n", import,
              import / trip);
  std::printf("target: a fill of 441 items within 20 round trips' worth (not one per item)\n");
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  (void)!std::system((velmar + " down >/dev/null").c_str());
  (void)!std::system((std::string("rm -rf ") + templ).c_str());
  return 0;
}
