// Reads a program makes without asking the desktop (window positions, the
// active window, the switch list) must show everything the desktop has done
// for it, its own one-way requests included; and replies must reach the
// thread that waits for them while several threads share the connection.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "client/connection/Connection.h"
#include "velmar.h"

using scenario::Desktop;

namespace {

constexpr ULONG kAskPlusOne = 0x1234;  // PROBE.EXE's window answers mp1 + 1

MRESULT EXPENTRY PlainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

struct Program {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  Program() { WinRegisterClass(hab, "Plain", PlainProc, 0, 0); }
  ~Program() {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  HWND frame(const char* title) {
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    HWND client = 0;
    return WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Plain", title, 0, 0, 1, &client);
  }
};

HSWITCH addEntry(HWND hwnd, const std::string& title) {
  SWCNTRL sw{};
  sw.hwnd = hwnd;
  TID tid = 0;
  WinQueryWindowProcess(hwnd, &sw.idProcess, &tid);
  sw.uchVisibility = SWL_VISIBLE;
  sw.fbJump = SWL_JUMPABLE;
  std::snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "%s", title.c_str());
  return WinAddSwitchEntry(&sw);
}

std::vector<SWENTRY> switchList() {
  ULONG n = WinQuerySwitchList(0, nullptr, 0);
  std::vector<char> block(4 + sizeof(SWENTRY) * (n + 8));
  auto* p = reinterpret_cast<PSWBLOCK>(block.data());
  ULONG got = WinQuerySwitchList(0, p, static_cast<ULONG>(block.size()));
  return {p->aswentry, p->aswentry + got};
}

}  // namespace

// Moves, sizes, z-order changes and activations the program asked for
// without waiting are what its next question sees, however quickly it asks.
TEST(FastPath, OwnRequestsShowInTheNextRead) {
  Desktop d;
  Program p;
  HWND a = p.frame("A");
  HWND b = p.frame("B");
  for (LONG i = 0; i < 200; ++i) {
    ASSERT_TRUE(WinSetWindowPos(a, 0, 10 + i, 20 + 2 * i, 300 + i, 200 - i / 2, SWP_MOVE | SWP_SIZE));
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(a, &swp));
    ASSERT_EQ(swp.x, 10 + i);
    ASSERT_EQ(swp.y, 20 + 2 * i);
    ASSERT_EQ(swp.cx, 300 + i);
    ASSERT_EQ(swp.cy, 200 - i / 2);
    HWND front = i % 2 ? a : b, back = i % 2 ? b : a;
    ASSERT_TRUE(WinSetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE));
    ASSERT_TRUE(WinQueryWindowPos(back, &swp));
    ASSERT_EQ(swp.hwndInsertBehind, front) << "round " << i;
    ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), front) << "round " << i;
  }
  // Restacking a pile: every window's neighbour above, as read, is the
  // desktop's own.
  std::vector<HWND> pile{a, b, p.frame("C"), p.frame("D"), p.frame("E")};
  for (HWND raised : {pile[0], pile[2], pile[4], pile[1]}) {
    ASSERT_TRUE(WinSetWindowPos(raised, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
    for (HWND h : pile) {
      SWP pos{};
      ASSERT_TRUE(WinQueryWindowPos(h, &pos));
      HWND above = WinQueryWindow(h, QW_PREV);
      EXPECT_EQ(pos.hwndInsertBehind, above ? above : HWND_TOP) << "after raising " << raised;
    }
  }
  ASSERT_TRUE(WinSetWindowPos(b, 0, 0, 0, 0, 0, SWP_MINIMIZE));
  SWP swp{};
  ASSERT_TRUE(WinQueryWindowPos(b, &swp));
  EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
  ASSERT_TRUE(WinDestroyWindow(a));
  EXPECT_FALSE(WinQueryWindowPos(a, &swp));
  EXPECT_FALSE(WinSetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_SHOW));
  EXPECT_FALSE(WinPostMsg(a, WM_USER, 0, 0));
}

// What another program did shows as soon as the desktop has answered for
// it; a removed entry cannot be switched to.
// A window's owner and parent, which this program answers for its own
// windows, are the ones the desktop keeps: a frame's controls and client, a
// window made with another owner, one whose owner has gone, one moved to
// another parent.
TEST(FastPath, OwnWindowsOwnersAreTheDesktops) {
  Desktop d;
  Program p;
  HWND frame = p.frame("Owners");
  ASSERT_TRUE(frame);
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  HWND other = p.frame("Other");
  HWND owned = WinCreateWindow(HWND_DESKTOP, "Plain", "owned", 0, 0, 0, 10, 10, other, HWND_TOP, 7, nullptr, nullptr);
  HWND orphan = WinCreateWindow(client, "Plain", "orphan", 0, 0, 0, 10, 10, owned, HWND_TOP, 8, nullptr, nullptr);
  ASSERT_TRUE(client && other && owned && orphan);
  HWND moved = WinCreateWindow(client, "Plain", "moved", 0, 0, 0, 10, 10, 0, HWND_TOP, 9, nullptr, nullptr);
  ASSERT_TRUE(moved && WinSetParent(moved, HWND_OBJECT, FALSE));
  ASSERT_TRUE(WinDestroyWindow(owned));
  auto* c = velmar::client::Connection::get();
  for (HWND h : {frame, client, WinWindowFromID(frame, FID_TITLEBAR), WinWindowFromID(frame, FID_SYSMENU), orphan, moved}) {
    for (LONG cmd : {QW_OWNER, QW_FRAMEOWNER, QW_PARENT}) {
      auto kept = c->call(velmar::protocol::QueryWindow{h, cmd});
      ASSERT_TRUE(kept);
      EXPECT_EQ(WinQueryWindow(h, cmd), kept->handle) << "window " << h << " cmd " << cmd;
    }
  }
  EXPECT_EQ(WinQueryWindow(orphan, QW_OWNER), owned);
  EXPECT_EQ(WinQueryWindow(moved, QW_PARENT), static_cast<HWND>(HWND_OBJECT));
  WinDestroyWindow(moved);
  WinDestroyWindow(orphan);
  WinDestroyWindow(other);
  WinDestroyWindow(frame);
}

TEST(FastPath, OtherProgramsChangesAndTheSwitchList) {
  Desktop d;
  Program p;
  HWND mine = p.frame("Mine");
  std::uint32_t sample = d.startSample("Elsewhere");
  ASSERT_EQ(d.velmar({"activate", std::to_string(sample)}).exitCode, 0);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), sample);
  auto titled = [](const char* t) {
    for (const SWENTRY& e : switchList())
      if (std::strcmp(e.swctl.szSwtitle, t) == 0) return e;
    return SWENTRY{};
  };
  EXPECT_EQ(titled("Elsewhere").swctl.hwnd, sample);

  HSWITCH hs = addEntry(mine, "Mine for now");
  ASSERT_NE(hs, 0u);
  EXPECT_EQ(titled("Mine for now").hswitch, hs);
  ASSERT_EQ(WinSwitchToProgram(hs), NO_ERROR);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), mine);
  ASSERT_EQ(WinRemoveSwitchEntry(hs), NO_ERROR);
  EXPECT_EQ(titled("Mine for now").hswitch, 0u);
  EXPECT_NE(WinSwitchToProgram(hs), NO_ERROR);
}

// A switch list longer than the shared picture holds is still read whole.
TEST(FastPath, ALongSwitchListIsReadWhole) {
  Desktop d;
  Program p;
  HWND f = p.frame("Many");
  ULONG before = WinQuerySwitchList(0, nullptr, 0);
  constexpr int kEntries = 1100;
  for (int i = 0; i < kEntries; ++i) ASSERT_NE(addEntry(f, "Entry " + std::to_string(i)), 0u);
  EXPECT_EQ(WinQuerySwitchList(0, nullptr, 0), before + kEntries);
  auto list = switchList();
  ASSERT_EQ(list.size(), before + kEntries);
  EXPECT_STREQ(list[before + 1050].swctl.szSwtitle, "Entry 1050");
  EXPECT_STREQ(list.back().swctl.szSwtitle, "Entry 1099");
}

// Threads of one program that send and ask at the same time each get their
// own answers, while the main thread waits for its messages.
TEST(FastPath, RepliesReachTheThreadsThatWait) {
  Desktop d;
  Program p;
  HWND own = p.frame("Own");
  d.runProgram("PROBE.EXE", {"window", "ECHO"});
  ASSERT_EQ(d.velmar({"wait", "window titled ECHO exists"}).exitCode, 0);
  HWND echo = WinWindowFromID(d.hwndOf("ECHO"), FID_CLIENT);
  HSWITCH hs = addEntry(own, "Own entry");
  constexpr int kThreads = 4, kRounds = 300;
  std::atomic<int> wrong{0}, finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        LONG ask = t * 100000 + i;
        if (static_cast<LONG>(LONGFROMMR(WinSendMsg(echo, kAskPlusOne, MPFROMLONG(ask), 0))) != ask + 1) ++wrong;
        if (WinQuerySwitchHandle(own, 0) != hs) ++wrong;
      }
      if (++finished == kThreads) WinPostMsg(own, WM_USER + 1, 0, 0);
    });
  }
  // The main thread waits in its queue meanwhile, and must get the post.
  QMSG q;
  while (WinGetMsg(p.hab, &q, 0, 0, 0) && q.msg != WM_USER + 1) WinDispatchMsg(p.hab, &q);
  for (auto& t : threads) t.join();
  EXPECT_EQ(q.msg, static_cast<ULONG>(WM_USER + 1));
  EXPECT_EQ(wrong, 0);
}

// A program that only peeks at its queue, never waiting in it, still gets
// what other programs post to it, round after round.
TEST(FastPath, APeekingProgramGetsItsMessages) {
  constexpr ULONG kPing = 0x1235, kPong = 0x1236;  // PROBE.EXE posts kPong back to the window in mp1
  Desktop d;
  Program p;
  HWND own = p.frame("Peeker");
  d.runProgram("PROBE.EXE", {"window", "ECHO"});
  ASSERT_EQ(d.velmar({"wait", "window titled ECHO exists"}).exitCode, 0);
  HWND echo = WinWindowFromID(d.hwndOf("ECHO"), FID_CLIENT);
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(WinPostMsg(echo, kPing, MPFROMHWND(own), MPFROMLONG(round)));
    bool got = false;
    ASSERT_TRUE(d.waitUntil([&] {
      QMSG q;
      while (!got && WinPeekMsg(p.hab, &q, 0, 0, 0, PM_REMOVE)) {
        if (q.msg == kPong && static_cast<int>(LONGFROMMP(q.mp1)) == round) got = true;
        else WinDispatchMsg(p.hab, &q);
      }
      return got;
    }, std::chrono::seconds(5))) << "round " << round;
  }
}

// A program finds the children of its windows without asking the desktop
// only while none of them is another program's: a child another program
// puts into its frame is found by its id, and not once it has gone.
TEST(FastPath, AnotherProgramsChildIsFoundByItsId) {
  constexpr ULONG kTheirs = 299;
  Desktop d;
  Program p;
  HWND frame = p.frame("Host");
  ASSERT_TRUE(frame);
  EXPECT_EQ(WinWindowFromID(frame, kTheirs), 0u);
  int pid = d.runProgram("PROBE.EXE", {"child", std::to_string(frame), std::to_string(kTheirs), "Theirs"});
  HWND theirs = 0;
  ASSERT_TRUE(d.waitUntil([&] { return (theirs = WinWindowFromID(frame, kTheirs)) != 0; }));
  auto kept = velmar::client::Connection::get()->call(velmar::protocol::WindowFromId{frame, kTheirs});
  ASSERT_TRUE(kept);
  EXPECT_EQ(theirs, kept->handle);
  // The frame's own controls are still its own.
  EXPECT_NE(WinWindowFromID(frame, FID_TITLEBAR), 0u);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(d.waitUntil([&] { return WinWindowFromID(frame, kTheirs) == 0; }));
  EXPECT_FALSE(WinIsWindow(0, theirs));
}

// Focus, activation and enabling go to the desktop without waiting where
// it cannot refuse them, and a window of the program's own is drawn in
// without asking; the next question sees each at once, and what the
// desktop would refuse is still refused.
TEST(FastPath, FocusActivationAndEnablingShowInTheNextRead) {
  Desktop d;
  Program p;
  HWND a = p.frame("A");
  HWND b = p.frame("B");
  HWND ca = WinWindowFromID(a, FID_CLIENT), cb = WinWindowFromID(b, FID_CLIENT);
  ASSERT_TRUE(ca && cb);
  for (int i = 0; i < 100; ++i) {
    HWND frame = i % 2 ? a : b, client = i % 2 ? ca : cb;
    ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, frame));
    ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame) << "round " << i;
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, client));
    ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), client) << "round " << i;
    ASSERT_TRUE(WinEnableWindow(client, i % 3 != 0));
    ASSERT_EQ(WinIsWindowEnabled(client), i % 3 != 0 ? TRUE : FALSE) << "round " << i;
  }
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, 0));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), 0u);
  // An object window takes no activation; a gone window neither that nor the focus.
  HWND object = WinCreateWindow(HWND_OBJECT, "Plain", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  ASSERT_TRUE(object);
  EXPECT_FALSE(WinSetActiveWindow(HWND_DESKTOP, object));
  HPS hps = WinGetPS(cb);
  EXPECT_NE(hps, 0u);
  WinReleasePS(hps);
  ASSERT_TRUE(WinDestroyWindow(cb));
  EXPECT_FALSE(WinSetFocus(HWND_DESKTOP, cb));
  EXPECT_FALSE(WinEnableWindow(cb, FALSE));
  EXPECT_EQ(WinGetPS(cb), 0u);
  ASSERT_TRUE(WinDestroyWindow(b));
  EXPECT_FALSE(WinSetActiveWindow(HWND_DESKTOP, b));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), a);
}

// A window's style is read from the picture while the program's requests
// about other windows are still on their way, but never before the picture
// shows the program's last request about that window itself.
TEST(FastPath, AWindowsStyleShowsItsOwnRequestsWhileOthersAreOnTheirWay) {
  Desktop d;
  Program p;
  HWND a = p.frame("A");
  HWND b = p.frame("B");
  HWND cb = WinWindowFromID(b, FID_CLIENT);
  ASSERT_TRUE(cb);
  for (LONG i = 0; i < 200; ++i) {
    // Requests about A, then about B's client, none of them waited for.
    ASSERT_TRUE(WinSetWindowPos(a, 0, 10 + i, 20, 300, 200, SWP_MOVE));
    const bool shown = i % 2 == 0, enabled = i % 3 != 0;
    ASSERT_TRUE(WinShowWindow(cb, shown));
    ASSERT_TRUE(WinSetWindowPos(a, 0, 0, 0, 300 + i, 200, SWP_SIZE));
    ASSERT_TRUE(WinEnableWindow(cb, enabled));
    ASSERT_TRUE(WinSetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_EQ(WinIsWindowVisible(cb), shown ? TRUE : FALSE) << "round " << i;
    EXPECT_EQ(WinIsWindowEnabled(cb), enabled ? TRUE : FALSE) << "round " << i;
    ULONG style = WinQueryWindowULong(cb, QWL_STYLE);
    EXPECT_EQ((style & WS_VISIBLE) != 0, shown) << "round " << i;
    EXPECT_EQ((style & WS_DISABLED) == 0, enabled) << "round " << i;
  }
  // The style bits themselves, set without waiting, read back at once.
  for (ULONG bits : {0x10u, 0x20u, 0x30u, 0u}) {
    ASSERT_TRUE(WinSetWindowPos(a, 0, 5, 5, 0, 0, SWP_MOVE));
    ASSERT_TRUE(WinSetWindowBits(cb, QWL_STYLE, bits, 0x30u));
    EXPECT_EQ(WinQueryWindowULong(cb, QWL_STYLE) & 0x30u, bits);
  }
}

namespace {

MRESULT EXPENTRY RefusingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) return MRFROMLONG(TRUE);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// Windows made in one request may be made inside windows of the same
// request; one inside a window that was not made is not made either.
TEST(FastPath, OneRequestMakesWindowsInsideItsOwn) {
  namespace proto = velmar::protocol;
  Desktop d;
  Program p;
  auto entry = [&](std::uint32_t parent, std::uint32_t id) {
    proto::CreateWindow w;
    w.hmq = p.hmq;
    w.parent = parent;
    w.className = "Plain";
    w.behind = HWND_BOTTOM;
    w.id = id;
    w.cx = w.cy = 10;
    return w;
  };
  proto::CreateWindows batch;
  batch.windows = {entry(HWND_DESKTOP, 1),
                   entry(proto::kMadeInBatch + 0, 2),
                   entry(proto::kMadeInBatch + 1, 3),
                   entry(proto::kMadeInBatch + 9, 4),  // no such entry
                   entry(proto::kMadeInBatch + 3, 5),  // inside one that failed
                   entry(proto::kMadeInBatch + 5, 6),  // inside a later one
                   entry(proto::kMadeInBatch + 0, 7)};
  auto* c = velmar::client::Connection::get();
  auto rep = c->call(batch);
  ASSERT_TRUE(rep);
  ASSERT_EQ(rep->windows.size(), batch.windows.size());
  auto parentOf = [&](std::uint32_t hwnd) { return c->call(proto::QueryWindow{hwnd, QW_PARENT})->handle; };
  for (std::size_t i : {0u, 1u, 2u, 6u}) ASSERT_EQ(rep->windows[i].rc, 0u) << "entry " << i;
  for (std::size_t i : {3u, 4u, 5u}) EXPECT_NE(rep->windows[i].rc, 0u) << "entry " << i;
  EXPECT_EQ(parentOf(rep->windows[1].hwnd), rep->windows[0].hwnd);
  EXPECT_EQ(parentOf(rep->windows[2].hwnd), rep->windows[1].hwnd);
  EXPECT_EQ(parentOf(rep->windows[6].hwnd), rep->windows[0].hwnd);
}

// The desktop sets handles aside for a program when it asks (at most a few
// dozen at a time), and a window made with one takes exactly that handle;
// a handle it did not set aside for the program, or one taken already, is
// refused.
TEST(FastPath, HandlesSetAsideAreTheProgramsOnlyAndTakenOnce) {
  namespace proto = velmar::protocol;
  Desktop d;
  Program p;
  auto* c = velmar::client::Connection::get();
  proto::CreateWindow top;
  top.hmq = p.hmq;
  top.parent = HWND_DESKTOP;
  top.className = "Plain";
  top.behind = HWND_TOP;
  top.cx = top.cy = 50;
  proto::CreateWindows batch;
  batch.windows = {top};
  batch.spare = 1000;
  auto rep = c->call(batch);
  ASSERT_TRUE(rep);
  ASSERT_EQ(rep->windows.size(), 1u);
  ASSERT_EQ(rep->windows[0].rc, 0u);
  ASSERT_GT(rep->spareCount, 0u);
  EXPECT_LE(rep->spareCount, proto::kMostSpareHandles);
  const std::uint32_t parent = rep->windows[0].hwnd;
  auto inside = [&](std::uint32_t hwnd) {
    proto::CreateWindow w = top;
    w.parent = parent;
    w.hwnd = hwnd;
    w.x = 3;
    w.y = 4;
    return c->call(w);
  };
  auto made = inside(rep->spareFirst + 1);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->rc, 0u);
  EXPECT_EQ(made->hwnd, rep->spareFirst + 1);
  EXPECT_EQ(c->call(proto::QueryWindow{made->hwnd, QW_PARENT})->handle, parent);
  EXPECT_NE(inside(rep->spareFirst + 1)->rc, 0u) << "taken twice";
  EXPECT_NE(inside(rep->spareFirst + rep->spareCount)->rc, 0u) << "never set aside";
  EXPECT_NE(inside(parent)->rc, 0u) << "another window's";
  EXPECT_NE(inside(0x7fffffffu)->rc, 0u) << "not a window handle at all";
}

// Windows made one after another inside one of the program's own take
// handles set aside for it and are not waited for; each is there at once
// for every question and request, for the program and for the desktop.
TEST(FastPath, WindowsMadeInsideTheProgramsOwnAreThereAtOnce) {
  Desktop d;
  Program p;
  HWND frame = p.frame("Parent");
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  ASSERT_TRUE(client);
  std::vector<HWND> made;
  for (ULONG i = 0; i < 100; ++i) {
    HWND w = WinCreateWindow(client, "Plain", "", i % 2 ? WS_VISIBLE : 0, static_cast<LONG>(i), 5, 20, 10, client,
                             HWND_TOP, 100 + i, nullptr, nullptr);
    ASSERT_TRUE(w) << "window " << i;
    // Asked of before anything has waited for the desktop.
    ASSERT_TRUE(WinSetWindowPos(w, 0, 0, 0, 30, 12, SWP_SIZE)) << "window " << i;
    EXPECT_EQ(WinIsWindowVisible(w), i % 2 ? TRUE : FALSE) << "window " << i;
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(w, &swp)) << "window " << i;
    EXPECT_EQ(swp.x, static_cast<LONG>(i));
    EXPECT_EQ(swp.cx, 30);
    ASSERT_TRUE(WinEnableWindow(w, FALSE)) << "window " << i;
    EXPECT_FALSE(WinIsWindowEnabled(w)) << "window " << i;
    EXPECT_EQ(WinWindowFromID(client, 100 + i), w);
    made.push_back(w);
  }
  // The desktop has them all, as made and then changed.
  auto* c = velmar::client::Connection::get();
  auto listed = c->call(velmar::protocol::ListWindows{client});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->windows.size(), made.size());
  for (const auto& w : listed->windows) {
    EXPECT_EQ(w.cx, 30);
    EXPECT_TRUE(w.style & WS_DISABLED);
  }
  for (HWND w : made) ASSERT_TRUE(WinDestroyWindow(w));
  EXPECT_EQ(c->call(velmar::protocol::ListWindows{client})->windows.size(), 0u);
}

// A frame whose client refuses its creation is not made, and nothing of it
// stays on the desktop: the frame and its controls were made in the same
// request.
TEST(FastPath, AFrameWhoseClientRefusesLeavesNothing) {
  Desktop d;
  Program p;
  WinRegisterClass(p.hab, "Refusing", RefusingProc, 0, 0);
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER | FCF_TASKLIST;
  HWND client = 0;
  EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Refusing", "Refused", 0, 0, 1, &client), 0u);
  EXPECT_EQ(client, 0u);
  HWND kept = p.frame("Kept");
  ASSERT_TRUE(kept);
  EXPECT_EQ(d.hwndOf("Refused"), 0u);
  EXPECT_EQ(d.hwndOf("Kept"), kept);
  auto inside = d.velmar({"windows", std::to_string(kept)}).json();
  EXPECT_EQ(inside.size(), 3u) << inside.dump();  // system menu, title bar, client
}
