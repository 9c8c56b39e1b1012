// The keyboard definitions dialog: opening it until it is shown with every
// list filled (441 key names, 44 actions, 32 ring slots, the switch list's
// titles, about 120 controls), and a key button pressed until the key list's
// selection has moved, each beside raw Unix-socket round trips between two
// processes taken back to back in the same round: the dialog's requests
// follow one another as a burst does, so the floor is a round trip that
// finds its echo awake, not one after a pause.
//
// This process plays the main program: it loads ZORVHOOK.DLL, publishes a
// frame of its own with HotSetHwnd, and runs the dialog procedure of the
// library on its own thread, as ZORVANK.EXE does.
//
//   keydlg_bench [ROUNDS]   (default 30)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DesktopFixture.h"
#include "HOTSTORE.H"
#include "ZORVHOOK.H"
#include "velmar.h"

namespace {

// The key list's selection once the dialog has handled what it was sent.
LONG KeySelection(HWND hwndDlg) {
  return LONGFROMMR(WinSendDlgItemMsg(hwndDlg, DID_KEYNAMES, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
}

// Lets the dialog take what it posted to itself (the ring's refill).
void Drain(HAB hab) {
  QMSG qmsg;
  while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  bench::RawEcho echo;  // before any thread exists
  scenario::Desktop desktop;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HMODULE hmod = 0;
  CHAR szFailed[64];
  if (DosLoadModule(szFailed, sizeof szFailed, "ZORVHOOK", &hmod) != NO_ERROR) {
    std::fprintf(stderr, "keydlg_bench: cannot load ZORVHOOK.DLL\n");
    return 1;
  }
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU;
  HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, nullptr, "Bench", 0, 0, 0, nullptr);
  HotSetHwnd(hwndFrame, hab, hmod);
  for (int i = 0; i < 8; i++) desktop.startSample("Session " + std::to_string(i));

  std::vector<double> open, painted, press, raw, rawFree;
  LONG lCtrlF5 = -1;
  for (int r = 0; r < rounds; r++) {
    raw.push_back(bench::burstRoundTrip(echo, 200, true));
    rawFree.push_back(bench::burstRoundTrip(echo));
    auto t0 = bench::Clock::now();
    HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, KeyDlg, hmod, DLG_KEYDEFS, nullptr);
    // Shown: the desktop has the dialog visible with its lists filled,
    // which this query answers.
    SWP swp;
    WinQueryWindowPos(hwndDlg, &swp);
    open.push_back(bench::micros(bench::Clock::now() - t0));
    // Painted: every control has drawn itself once.
    Drain(hab);
    painted.push_back(bench::micros(bench::Clock::now() - t0));
    if (!hwndDlg || !(swp.fl & SWP_SHOW)) {
      std::fprintf(stderr, "keydlg_bench: the dialog did not open\n");
      return 1;
    }

    WinSendDlgItemMsg(hwndDlg, DID_CTRL, BM_SETCHECK, MPFROMSHORT(1), 0);
    WinSendDlgItemMsg(hwndDlg, DID_NOSHIFT, BM_SETCHECK, MPFROMSHORT(0), 0);
    HWND hwndF5 = WinWindowFromID(hwndDlg, DID_KEYBUTTONBASE + KeyIndexFromName("f5"));
    t0 = bench::Clock::now();
    WinSendMsg(hwndF5, BM_CLICK, MPFROMSHORT(FALSE), 0);
    Drain(hab);
    lCtrlF5 = KeySelection(hwndDlg);
    press.push_back(bench::micros(bench::Clock::now() - t0));

    // Cancel without a change: closes at once.
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    Drain(hab);
    WinDestroyWindow(hwndDlg);
  }
  // Where the time goes: what this process does for one opening (open,
  // paint, cancel and close), counted over a few of them; each request to
  // the desktop is a write and a read.
  auto openOnce = [&] {
    HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, KeyDlg, hmod, DLG_KEYDEFS, nullptr);
    Drain(hab);
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    Drain(hab);
    WinDestroyWindow(hwndDlg);
  };
  bench::Counters per = bench::perMessage({::getpid()}, 5, openOnce);
  std::printf("one opening, painted and closed: %.0f context switches and %.0f system calls of this process, "
              "%.0f us on a CPU\n",
              per.switches, per.syscalls, per.cpu.empty() ? 0.0 : per.cpu[0]);
  const std::string burst = "raw round trips back to back, on one CPU";
  bench::emit(bench::figureOf("keyboard definitions dialog opened until shown, lists filled", burst, open, raw, 250));
  bench::emit(bench::figureOf("the same until every control has painted once", burst, painted, raw, 250));
  bench::emit(bench::figureOf("the same until every control has painted once", "raw round trips back to back, placed freely",
                              painted, rawFree, 0));
  bench::emit(bench::figureOf("a key button pressed until the key list moved", burst, press, raw, 0));
  if (lCtrlF5 != KeyIndexFromName("ctrl-f5")) {
    std::fprintf(stderr, "keydlg_bench: the key button selected item %ld, not ctrl-f5\n", static_cast<long>(lCtrlF5));
    return 1;
  }
  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
