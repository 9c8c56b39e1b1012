// Opening a dialog of the keyboard definitions dialog's size (about 130
// windows, lists of 441, 44 and 32 items) until it is shown, beside a raw
// Unix socket round trip between two processes measured in the same run.
// The goal: at most 250 round trips' worth, that is no more than one
// blocking round trip per window created and none per list item.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "velmar.h"

#ifndef LM_INSERTITEM
#define LM_INSERTITEM 0x0161
#endif

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Before any thread exists: a child that echoes one byte for ever.
double rawRoundTrip() {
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
  std::vector<double> us;
  for (int i = 0; i < 3200; ++i) {
    auto t0 = Clock::now();
    char b = 1;
    (void)!::write(sv[0], &b, 1);
    (void)!::read(sv[0], &b, 1);
    if (i >= 200) us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  ::close(sv[0]);
  ::waitpid(child, nullptr, 0);
  return median(us);
}

// The three lists filled as the keyboard definitions dialog fills them.
MRESULT EXPENTRY BenchDlg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    char line[32];
    const std::pair<ULONG, int> lists[] = {{412, 441}, {414, 44}, {415, 32}};
    for (auto [id, n] : lists)
      for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "item %03d", i);
        WinSendDlgItemMsg(hwnd, id, LM_INSERTITEM, MPFROMSHORT(-1), MPFROMP(line));
      }
    return MRFROMLONG(FALSE);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string bin() {
  char buf[4096];
  long n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  std::string self(buf);
  return self.substr(0, self.rfind('/'));
}

ULONG countWindows(HWND hwnd) {
  ULONG n = 1;
  for (HWND child = WinQueryWindow(hwnd, QW_TOP); child; child = WinQueryWindow(child, QW_NEXT))
    n += countWindows(child);
  return n;
}

}  // namespace

int main() {
  double raw = rawRoundTrip();

  char templ[] = "/tmp/vlm-dlgbench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bin() + "/velmar";
  run(velmar + " up >/dev/null");
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  // The lists are list boxes where the list box class is there, else buttons.
  HWND probe = WinCreateWindow(HWND_OBJECT, WC_LISTBOX, "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
  ULONG idTemplate = probe ? 1 : 2;
  if (probe) WinDestroyWindow(probe);

  std::vector<double> us;
  ULONG windows = 0;
  for (int i = 0; i < 32; ++i) {
    auto t0 = Clock::now();
    HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, BenchDlg, 0, idTemplate, nullptr);
    double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (!dlg) {
      std::fprintf(stderr, "the dialog could not be made\n");
      return 1;
    }
    if (!windows) windows = countWindows(dlg);
    WinDestroyWindow(dlg);
    // What the desktop sent meanwhile (paints) is taken before the next round.
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    if (i >= 2) us.push_back(t);
  }
  double open = median(us);
  std::printf("raw socket round trip:          %8.1f us\n", raw);
  std::printf("open a dialog of %3lu windows%s: %8.1f us = %6.1f round trips (goal: at most 250)\n",
              static_cast<unsigned long>(windows), idTemplate == 1 ? ", lists of 441, 44, 32" : " (lists as buttons)",
              open, open / raw);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  run(velmar + " down >/dev/null");
  return 0;
}
