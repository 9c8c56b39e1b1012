// What controls ask of their windows, called by the test itself as a
// program of a private desktop: enabling, the mouse capture, timers,
// mapping points, parents, presentation parameters, text kept by the window
// itself, and the colour table of a presentation space.
#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "velmar.h"

using scenario::Desktop;

namespace {

struct Seen {
  HWND hwnd;
  ULONG msg;
  SHORT x, y;
};
std::vector<Seen> gSeen;

bool isMouse(ULONG msg) { return msg >= WM_MOUSEMOVE && msg <= WM_BUTTON3DBLCLK; }

MRESULT EXPENTRY RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (isMouse(msg) && msg != WM_MOUSEMOVE) gSeen.push_back({hwnd, msg, (SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1)});
  if (msg == WM_CHAR || msg == WM_ENABLE || msg == WM_PRESPARAMCHANGED) gSeen.push_back({hwnd, msg, 0, 0});
  if (msg == WM_COMMAND) gSeen.push_back({hwnd, msg, (SHORT)SHORT1FROMMP(mp1), 0});
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A window that keeps its text itself, as an entry field does.
std::string gOwnText = "kept";
MRESULT EXPENTRY OwnTextProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* wp = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
  if (msg == WM_SETWINDOWPARAMS && (wp->fsStatus & WPM_TEXT)) {
    gOwnText.assign(wp->pszText, wp->cchText);
    return MRFROMLONG(TRUE);
  }
  if (msg == WM_QUERYWINDOWPARAMS) {
    if (wp->fsStatus & WPM_TEXT) std::snprintf(wp->pszText, wp->cchText, "%s", gOwnText.c_str());
    if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = static_cast<ULONG>(gOwnText.size());
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Program {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  Program() {
    WinRegisterClass(hab, "Recording", RecordingProc, 0, 0);
    WinRegisterClass(hab, "OwnText", OwnTextProc, 0, 0);
  }
  ~Program() {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  // A plain top-level window of the recording class at a known place.
  HWND window(LONG x, LONG y, LONG cx, LONG cy) {
    return WinCreateWindow(HWND_DESKTOP, "Recording", "", WS_VISIBLE, x, y, cx, cy, 0, HWND_TOP, 1, nullptr, nullptr);
  }
  void pumpOnce() {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  }
};

// Runs a `velmar` command that waits for its input to be taken, dispatching
// this program's messages meanwhile.
scenario::CommandResult drive(Program& p, const Desktop& d, std::vector<std::string> args) {
  auto done = std::async(std::launch::async, [&d, args] { return d.velmar(args); });
  d.waitUntil([&] {
    p.pumpOnce();
    return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  });
  p.pumpOnce();
  return done.get();
}

std::vector<ULONG> messagesOf(HWND hwnd) {
  std::vector<ULONG> out;
  for (const Seen& s : gSeen)
    if (s.hwnd == hwnd) out.push_back(s.msg);
  return out;
}

}  // namespace

TEST(WindowBasics, ADisabledWindowTakesNeitherMouseNorKeys) {
  Desktop d;
  Program p;
  HWND w = p.window(100, 100, 200, 100);
  ASSERT_TRUE(w);
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, w));
  EXPECT_TRUE(WinIsWindowEnabled(w));

  ASSERT_TRUE(WinEnableWindow(w, FALSE));
  EXPECT_FALSE(WinIsWindowEnabled(w));
  EXPECT_TRUE(WinQueryWindowULong(w, QWL_STYLE) & WS_DISABLED);
  drive(p, d, {"click", "150", "150"});
  drive(p, d, {"key", "a"});
  std::vector<ULONG> disabled = messagesOf(w);
  EXPECT_EQ(disabled, std::vector<ULONG>{WM_ENABLE});

  gSeen.clear();
  ASSERT_TRUE(WinEnableWindow(w, TRUE));
  drive(p, d, {"click", "150", "150"});
  drive(p, d, {"key", "a"});
  std::vector<ULONG> got = messagesOf(w);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), WM_ENABLE);
  EXPECT_NE(std::find(got.begin(), got.end(), WM_BUTTON1DOWN), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), WM_CHAR), got.end());
}

TEST(WindowBasics, TheCaptureTakesEveryMouseMessageInItsOwnCoordinates) {
  Desktop d;
  Program p;
  HWND a = p.window(100, 100, 100, 100);
  HWND b = p.window(400, 100, 100, 100);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, a));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), a);
  // A press on b, outside a, is a's, 350 pixels to the right of its origin.
  drive(p, d, {"click", "450", "120"});
  ASSERT_GE(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].hwnd, a);
  EXPECT_EQ(gSeen[0].msg, static_cast<ULONG>(WM_BUTTON1DOWN));
  EXPECT_EQ(gSeen[0].x, 350);
  EXPECT_EQ(gSeen[0].y, 20);
  EXPECT_EQ(gSeen[1].hwnd, a);
  EXPECT_EQ(gSeen[1].msg, static_cast<ULONG>(WM_BUTTON1UP));
  EXPECT_TRUE(messagesOf(b).empty());

  gSeen.clear();
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, HWND_DESKTOP));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
  drive(p, d, {"click", "450", "120"});
  EXPECT_TRUE(messagesOf(a).empty());
  EXPECT_FALSE(messagesOf(b).empty());

  // A window that goes lets the mouse go with it.
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, a));
  WinDestroyWindow(a);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

TEST(WindowBasics, ATimerWaitingInTheQueuePostsNoSecondMessage) {
  Desktop d;
  Program p;
  HWND fast = p.window(0, 0, 10, 10);
  HWND slow = p.window(20, 0, 10, 10);
  ASSERT_EQ(WinStartTimer(p.hab, fast, 7, 5), 7u);
  ASSERT_EQ(WinStartTimer(p.hab, slow, 8, 80), 8u);
  // Nothing is taken from the queue until the slow timer has run out: by
  // then the fast one has run out many times, yet waits there once.
  QMSG q;
  ASSERT_TRUE(d.waitUntil([&] { return WinPeekMsg(p.hab, &q, slow, WM_TIMER, WM_TIMER, PM_NOREMOVE) != 0; }));
  EXPECT_EQ(LONGFROMMP(q.mp1), 8u);
  EXPECT_TRUE(WinStopTimer(p.hab, fast, 7));
  EXPECT_FALSE(WinStopTimer(p.hab, fast, 7));
  int waiting = 0;
  while (WinPeekMsg(p.hab, &q, fast, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    EXPECT_EQ(LONGFROMMP(q.mp1), 7u);
    ++waiting;
  }
  EXPECT_EQ(waiting, 1);
  // A timer without a window gets an id of its own.
  EXPECT_NE(WinStartTimer(p.hab, 0, 0, 1000), 0u);
}

TEST(WindowBasics, MappingParentsAndObjectWindows) {
  Desktop d;
  Program p;
  HWND outer = p.window(100, 200, 300, 300);
  HWND inner = WinCreateWindow(outer, "Recording", "", WS_VISIBLE, 10, 20, 50, 50, outer, HWND_TOP, 5, nullptr, nullptr);
  ASSERT_TRUE(outer && inner);
  POINTL pts[2] = {{0, 0}, {5, 6}};
  ASSERT_TRUE(WinMapWindowPoints(inner, HWND_DESKTOP, pts, 2));
  EXPECT_EQ(pts[0].x, 110);
  EXPECT_EQ(pts[0].y, 220);
  EXPECT_EQ(pts[1].x, 115);
  EXPECT_EQ(pts[1].y, 226);
  ASSERT_TRUE(WinMapWindowPoints(HWND_DESKTOP, inner, pts, 1));
  EXPECT_EQ(pts[0].x, 0);
  EXPECT_FALSE(WinMapWindowPoints(0x12345, inner, pts, 1));

  // Put away among the object windows, it is no longer among outer's
  // children and takes the focus no more; back again, it is.
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, inner));
  ASSERT_TRUE(WinSetParent(inner, HWND_OBJECT, FALSE));
  EXPECT_EQ(WinQueryWindow(inner, QW_PARENT), static_cast<HWND>(HWND_OBJECT));
  EXPECT_EQ(WinWindowFromID(outer, 5), 0u);
  EXPECT_NE(WinQueryFocus(HWND_DESKTOP), inner);
  ASSERT_TRUE(WinSetParent(inner, outer, TRUE));
  EXPECT_EQ(WinWindowFromID(outer, 5), inner);
  // A window cannot go inside itself.
  EXPECT_FALSE(WinSetParent(outer, inner, FALSE));
}

TEST(WindowBasics, PresentationParametersAreInheritedUnlessAskedNotTo) {
  Desktop d;
  Program p;
  HWND outer = p.window(0, 0, 100, 100);
  const char font[] = "10.System Monospaced";
  std::vector<unsigned char> block(sizeof(ULONG) + 2 * sizeof(ULONG) + sizeof font);
  auto* pp = reinterpret_cast<PRESPARAMS*>(block.data());
  pp->cb = 2 * sizeof(ULONG) + sizeof font;
  pp->aparam[0].id = PP_FONTNAMESIZE;
  pp->aparam[0].cb = sizeof font;
  std::memcpy(pp->aparam[0].ab, font, sizeof font);
  HWND inner = WinCreateWindow(outer, "Recording", "", WS_VISIBLE, 0, 0, 10, 10, outer, HWND_TOP, 5, nullptr, pp);
  HWND plain = WinCreateWindow(inner, "Recording", "", WS_VISIBLE, 0, 0, 5, 5, inner, HWND_TOP, 6, nullptr, nullptr);
  ASSERT_TRUE(inner && plain);

  char buf[64] = {};
  ULONG found = 0;
  EXPECT_EQ(WinQueryPresParam(plain, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, 0), sizeof font);
  EXPECT_STREQ(buf, font);
  EXPECT_EQ(found, static_cast<ULONG>(PP_FONTNAMESIZE));
  EXPECT_EQ(WinQueryPresParam(plain, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, QPF_NOINHERIT), 0u);
  EXPECT_EQ(WinQueryPresParam(outer, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, 0), 0u);

  ASSERT_TRUE(WinSetPresParam(plain, PP_FONTNAMESIZE, 7, (PVOID) "8.Helv"));
  EXPECT_EQ(WinQueryPresParam(plain, PP_FONTNAMESIZE, 0, nullptr, sizeof buf, buf, QPF_NOINHERIT), 7u);
  EXPECT_STREQ(buf, "8.Helv");
  EXPECT_EQ(messagesOf(plain), std::vector<ULONG>{WM_PRESPARAMCHANGED});
}

TEST(WindowBasics, TextGoesThroughTheWindowThatKeepsIt) {
  Desktop d;
  Program p;
  HWND dlg = p.window(0, 0, 100, 100);
  HWND own = WinCreateWindow(dlg, "OwnText", "", WS_VISIBLE, 0, 0, 10, 10, dlg, HWND_TOP, 12, nullptr, nullptr);
  HWND plain = WinCreateWindow(dlg, "Recording", "start", WS_VISIBLE, 0, 0, 10, 10, dlg, HWND_TOP, 13, nullptr, nullptr);
  ASSERT_TRUE(own && plain);
  char buf[32];
  EXPECT_EQ(WinQueryDlgItemText(dlg, 12, sizeof buf, buf), 4u);
  EXPECT_STREQ(buf, "kept");
  ASSERT_TRUE(WinSetDlgItemText(dlg, 12, "changed"));
  EXPECT_EQ(gOwnText, "changed");
  EXPECT_EQ(WinQueryDlgItemTextLength(dlg, 12), 7);

  ASSERT_TRUE(WinSetDlgItemText(dlg, 13, "next"));
  EXPECT_EQ(WinQueryDlgItemText(dlg, 13, 3, buf), 2u);  // cut to the buffer
  EXPECT_STREQ(buf, "ne");
  ASSERT_TRUE(WinSetDlgItemShort(dlg, 13, static_cast<USHORT>(-12), TRUE));
  SHORT v = 0;
  EXPECT_TRUE(WinQueryDlgItemShort(dlg, 13, &v, TRUE));
  EXPECT_EQ(v, -12);
  EXPECT_FALSE(WinQueryDlgItemShort(dlg, 13, &v, FALSE));
  // An id the window does not have.
  EXPECT_EQ(WinQueryDlgItemText(dlg, 99, sizeof buf, buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(WinSendDlgItemMsg(dlg, 99, WM_USER, 0, 0), nullptr);
}

TEST(WindowBasics, TheColourTableOfASpaceDecidesWhatItsIndicesShow) {
  Desktop d;
  Program p;
  HWND w = p.window(0, 0, 40, 40);
  HPS hps = WinGetPS(w);
  ASSERT_TRUE(hps);
  EXPECT_EQ(GpiQueryColor(hps), CLR_DEFAULT);
  ASSERT_TRUE(GpiSetColor(hps, CLR_RED));
  EXPECT_EQ(GpiQueryColor(hps), CLR_RED);
  LONG table[] = {0x123456, 0x654321};
  ASSERT_TRUE(GpiCreateLogColorTable(hps, 0, LCOLF_CONSECRGB, 1, 2, table));
  EXPECT_FALSE(GpiCreateLogColorTable(hps, 0, 9, 0, 0, nullptr));
  RECTL r[3] = {{0, 0, 10, 10}, {10, 0, 20, 10}, {20, 0, 30, 10}};
  WinFillRect(hps, &r[0], CLR_BLUE);  // index 1: the table's first entry
  WinFillRect(hps, &r[1], CLR_RED);   // index 2: its second
  ASSERT_TRUE(GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr));
  WinFillRect(hps, &r[2], 0x000001);  // RGB as it is, even below 16
  WinReleasePS(hps);
  auto colours = [&] {
    std::vector<std::string> out;
    nlohmann::json draws = d.velmar({"draws", std::to_string(w)}).json();
    for (const auto& op : draws["ops"]) out.push_back(op["color"]);
    return out;
  };
  // The drawing goes to the desktop unanswered: wait for it to arrive.
  const std::vector<std::string> want{"#123456", "#654321", "#000001"};
  EXPECT_TRUE(d.waitUntil([&] { return colours() == want; })) << d.velmar({"draws", std::to_string(w)}).out;

  // Erasing covers the whole window with the background, whatever was there.
  hps = WinGetPS(w);
  ASSERT_TRUE(GpiErase(hps));
  WinReleasePS(hps);
  nlohmann::json ops;
  EXPECT_TRUE(d.waitUntil([&] {
    ops = d.velmar({"draws", std::to_string(w)}).json()["ops"];
    return ops.size() == 1;
  })) << ops.dump();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]["cx"], 40);
  EXPECT_EQ(ops[0]["cy"], 40);
  EXPECT_FALSE(GpiErase(0x1234));
}

TEST(WindowBasics, DrawingWithTheUpdateOffShowsOnlyOnceItIsBackOn) {
  Desktop d;
  Program p;
  HWND w = p.window(0, 0, 40, 40);
  ASSERT_TRUE(WinEnableWindowUpdate(w, FALSE));
  HPS hps = WinGetPS(w);
  RECTL r{0, 0, 10, 10};
  WinFillRect(hps, &r, CLR_RED);
  WinReleasePS(hps);
  // A fill with the update on arrives after the one made while it was off.
  ASSERT_TRUE(WinEnableWindowUpdate(w, TRUE));
  hps = WinGetPS(w);
  RECTL other{20, 20, 30, 30};
  WinFillRect(hps, &other, CLR_BLUE);
  WinReleasePS(hps);
  auto colours = [&] {
    std::vector<std::string> out;
    nlohmann::json draws = d.velmar({"draws", std::to_string(w)}).json();
    for (const auto& op : draws["ops"]) out.push_back(op["color"]);
    return out;
  };
  ASSERT_TRUE(d.waitUntil([&] { return !colours().empty(); }));
  EXPECT_EQ(colours(), std::vector<std::string>{"#0000ff"});
  EXPECT_FALSE(WinEnableWindowUpdate(0x12345, TRUE));
}

TEST(WindowBasics, ThePointerAndItsPlace) {
  Desktop d;
  Program p;
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
  ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
  ASSERT_EQ(d.velmar({"move", "123", "45"}).exitCode, 0);
  POINTL at{};
  ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &at));
  EXPECT_EQ(at.x, 123);
  EXPECT_EQ(at.y, 45);
}

TEST(WindowBasics, DialogCallsRefuseWhatIsNoDialog) {
  Desktop d;
  Program p;
  HWND w = p.window(0, 0, 40, 40);
  // No template 999 in this program: nothing opens, and the modal call says so.
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, w, nullptr, 0, 999, nullptr), 0u);
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, w, nullptr, 0, 999, nullptr), static_cast<ULONG>(DID_ERROR));
  EXPECT_TRUE(WinIsWindowEnabled(w)) << "the owner is not left disabled";
  // A plain window is no dialog.
  EXPECT_FALSE(WinDismissDlg(w, 1));
  EXPECT_EQ(WinProcessDlg(w), static_cast<ULONG>(DID_ERROR));
  EXPECT_EQ(WinEnumDlgItem(w, 0, 99), 0u);
  EXPECT_EQ(WinDefDlgProc(w, WM_COMMAND, MPFROMSHORT(1), nullptr), nullptr);
  EXPECT_TRUE(WinIsWindow(0, w)) << "default dialog processing of a plain window does not end it";
}

TEST(WindowBasics, AButtonWithoutPointerFocusLeavesTheFocusWhereItWas) {
  Desktop d;
  Program p;
  HWND w = p.window(100, 100, 300, 100);
  HWND takes = WinCreateWindow(w, WC_BUTTON, "Takes", WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 100, 30, w, HWND_TOP, 1,
                               nullptr, nullptr);
  HWND leaves = WinCreateWindow(w, WC_BUTTON, "Leaves", WS_VISIBLE | BS_PUSHBUTTON | BS_NOPOINTERFOCUS, 150, 10, 100,
                                30, w, HWND_TOP, 2, nullptr, nullptr);
  ASSERT_TRUE(takes && leaves);
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, w));
  drive(p, d, {"click", "300", "125"});  // on "Leaves"
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), w);
  drive(p, d, {"click", "160", "125"});  // on "Takes"
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), takes);
  // Both were clicked: each posted its command to its owner.
  std::vector<int> commands;
  d.waitUntil([&] {
    p.pumpOnce();
    commands.clear();
    for (const Seen& s : gSeen)
      if (s.msg == WM_COMMAND) commands.push_back(s.x);
    return commands.size() >= 2;
  });
  EXPECT_EQ(commands, (std::vector<int>{2, 1}));
}
