// Opening a dialog of the keyboard definitions dialog's size (about 130
// windows, lists of 441, 44 and 32 items) until it is shown, beside raw
// Unix-socket round trips between two processes taken back to back in the
// same round (the dialog's requests are a burst). The goal: at most 250
// round trips' worth, that is no more than one blocking round trip per
// window created and none per list item.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "velmar.h"

namespace {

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

ULONG countWindows(HWND hwnd) {
  ULONG n = 1;
  for (HWND child = WinQueryWindow(hwnd, QW_TOP); child; child = WinQueryWindow(child, QW_NEXT))
    n += countWindows(child);
  return n;
}

}  // namespace

// --buttons measures the dialog with buttons in the lists' places, for a
// comparison with the lists' own cost.
int main(int argc, char** argv) {
  bool buttons = argc > 1 && std::string(argv[1]) == "--buttons";
  bench::RawEcho echo;

  char templ[] = "/tmp/vlm-dlgbench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bench::binDir() + "/velmar";
  run(velmar + " up >/dev/null");
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  // The lists are list boxes where the list box class is there, else buttons.
  HWND probe = WinCreateWindow(HWND_OBJECT, WC_LISTBOX, "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
  ULONG idTemplate = probe && !buttons ? 1 : 2;
  if (probe) WinDestroyWindow(probe);

  std::vector<double> us, raws, rawsFree;
  ULONG windows = 0;
  for (int i = 0; i < 32; ++i) {
    double raw = bench::burstRoundTrip(echo, 200, true), rawFree = bench::burstRoundTrip(echo);
    auto t0 = bench::Clock::now();
    HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, BenchDlg, 0, idTemplate, nullptr);
    double t = bench::micros(bench::Clock::now() - t0);
    if (!dlg) {
      std::fprintf(stderr, "the dialog could not be made\n");
      return 1;
    }
    if (!windows) windows = countWindows(dlg);
    WinDestroyWindow(dlg);
    // What the desktop sent meanwhile (paints) is taken before the next round.
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    if (i < 2) continue;
    us.push_back(t);
    raws.push_back(raw);
    rawsFree.push_back(rawFree);
  }
  std::string what = "a dialog of " + std::to_string(windows) + " windows opened until shown" +
                     (idTemplate == 1 ? ", lists of 441, 44, 32" : " (lists as buttons)");
  bench::emit(bench::figureOf(what, "raw round trips back to back, on one CPU", us, raws, 250));
  bench::emit(bench::figureOf(what, "raw round trips back to back, placed freely", us, rawsFree, 0));
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  run(velmar + " down >/dev/null");
  return 0;
}
