// Filling the standard controls against the desktop's round trip: 441
// items into a list box and into a sorted combo box, and a 1 MiB text into
// the viewer, each in rounds of its own with, in every round, requests to
// the desktop and raw Unix-socket round trips taken back to back (a fill is
// a burst, so its floor is a round trip that finds its peer awake). The
// items live in the control, in the program, so a fill of any length should
// cost about one trip (the one repaint it asks for), not one per item.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "client/connection/Connection.h"
#include "velmar.h"

namespace {

MRESULT EXPENTRY QuietProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// Lets the paints that the fills asked for happen, so that each round starts alike.
void drain(HAB hab) {
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}

}  // namespace

int main() {
  bench::RawEcho echo;  // before any thread exists

  char templ[] = "/tmp/vlm-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bench::binDir() + "/velmar";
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
  // The floor of a round: requests to the desktop one after the other.
  auto desktopBurst = [&] {
    std::vector<double> us;
    for (int i = 0; i < 70; ++i) {
      auto t0 = bench::Clock::now();
      c->call(velmar::protocol::QueryActive{});
      if (i >= 20) us.push_back(bench::micros(bench::Clock::now() - t0));
    }
    return bench::percentile(us, 0.5);
  };
  // `rounds` rounds of the fill beside both floors; the figures against the
  // desktop's request, which is the unit a fill is counted in.
  auto measure = [&](const std::string& what, int rounds, double goal, auto&& once) {
    std::vector<double> raw, trip, work;
    for (int r = -rounds / 10 - 1; r < rounds; ++r) {
      double rawUs = bench::burstRoundTrip(echo), tripUs = desktopBurst();
      auto t0 = bench::Clock::now();
      once();
      double us = bench::micros(bench::Clock::now() - t0);
      if (r < 0) continue;
      raw.push_back(rawUs);
      trip.push_back(tripUs);
      work.push_back(us);
    }
    bench::emit(bench::figureOf(what, "requests to the desktop back to back", work, trip, goal));
    return std::make_pair(trip, raw);
  };
  auto fill = [&](HWND h, SHORT where) {
    WinSendMsg(h, LM_DELETEALL, nullptr, nullptr);
    for (const std::string& n : names) WinSendMsg(h, LM_INSERTITEM, MPFROMSHORT(where), MPFROMP(n.c_str()));
    WinSendMsg(h, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
  };
  // The paint of what was filled, done once after each fill, is counted in it.
  auto [trip, raw] = measure("441 items into a list box, and its paint", 100, 20, [&] {
    fill(list, LIT_END);
    drain(hab);
  });
  bench::emit(bench::figureOf("a request to the desktop, back to back", "raw round trips back to back", trip, raw, 0));
  measure("441 items sorted into a combo box's list", 100, 20, [&] {
    fill(combo, LIT_SORTASCENDING);
    drain(hab);
  });
  std::string text;
  while (text.size() < (1u << 20)) text += "a line of the readme text\twith a tab in it\r\n";
  measure("1 MiB imported into the viewer, and its paint", 20, 0, [&] {
    WinSetWindowText(mle, "");
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, text.data(), MPFROMLONG(text.size()));
    IPT ipt = 0;
    ULONG n = static_cast<ULONG>(text.size());
    WinSendMsg(mle, MLM_IMPORT, &ipt, &n);
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, nullptr, nullptr);
    drain(hab);
  });
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  (void)!std::system((velmar + " down >/dev/null").c_str());
  (void)!std::system((std::string("rm -rf ") + templ).c_str());
  return 0;
}
