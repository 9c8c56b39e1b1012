// Two programs that talk often get a channel of their own: what goes
// through it must behave as the desktop's path does - in order, across the
// switch and beside requests that still go through the desktop; sends both
// ways at once; either end killed; a destroyed window; a peer writing
// garbage - and leave nothing behind.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChanPeerMessages.h"
#include "DesktopFixture.h"
#include "client/Connection.h"
#include "prefix/Prefix.h"
#include "velmar.h"

using scenario::Desktop;
using namespace std::chrono_literals;

namespace {

using namespace chanpeer;

std::atomic<int> gKillOnBlock{0};
std::vector<ULONG> gNotes;
std::vector<ULONG> gTaken;

MRESULT EXPENTRY MineProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == kAskPlusOne) return MRFROMLONG(LONGFROMMP(mp1) + 1);
  if (msg == kNote) {
    gNotes.push_back(LONGFROMMP(mp1));
    return nullptr;
  }
  if (msg == kBlock) {
    // The sender dies while its send is being served.
    if (int pid = gKillOnBlock.exchange(0)) ::kill(pid, SIGKILL);
    return MRFROMLONG(7);
  }
  if (msg >= WM_USER) {
    gTaken.push_back(msg);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Program {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND mine = 0;
  Program() {
    WinRegisterClass(hab, "Mine", MineProc, 0, 0);
    mine = WinCreateWindow(HWND_OBJECT, "Mine", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
  }
  ~Program() {
    WinDestroyWindow(mine);
    WinDestroyMsgQueue(hmq);
  }
  // Serves this program's messages until `done`, or false after `limit`.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      QMSG q;
      if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab, &q);
      else
        std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

struct Peer {
  int pid = 0;
  std::string title;
  HWND client = 0, client2 = 0;
};

Peer startPeer(Desktop& d, const std::string& title) {
  Peer p;
  p.title = title;
  p.pid = d.runProgram("CHANPEER.EXE", {"record", title});
  HWND frame = 0, frame2 = 0;
  EXPECT_TRUE(d.waitUntil([&] { return (frame = d.hwndOf(title)) && (frame2 = d.hwndOf(title + " 2")); }));
  p.client = WinWindowFromID(frame, FID_CLIENT);
  p.client2 = WinWindowFromID(frame2, FID_CLIENT);
  return p;
}

std::vector<std::string> recorded(const std::string& title) {
  auto prefix = velmar::prefix::Prefix::open();
  std::ifstream in(prefix->runDir() / "probe" / title);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Whether a process has a channel's memory mapped.
bool mapsChannel(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.find("velmar-channel") != std::string::npos;
}

// How many channel memories the desktop itself holds open.
int desktopChannels() {
  auto pid = velmar::client::Connection::get()->hello().serverPid;
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    auto target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.find("velmar-channel") != std::string::npos) ++n;
  }
  return n;
}

bool processGone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  std::getline(stat, all);
  auto close = all.rfind(')');
  return all.empty() || (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z');
}

}  // namespace

// Posts through the desktop before the channel opens, then through the
// channel, with posts to the queue (which always go through the desktop)
// and sends between them: the receiver takes them in the order sent.
TEST(Channel, MessagesKeepTheirOrderAcrossTheSwitchAndBesideTheDesktopsPath) {
  Desktop d;
  Program me;
  Peer peer = startPeer(d, "Order");
  HMQ queue = WinQueryWindowQueue(peer.client);
  ASSERT_NE(queue, 0u);
  constexpr ULONG kCount = 600;
  for (ULONG i = 0; i < kCount; ++i) {
    if (i % 7 == 3) {
      ASSERT_TRUE(WinPostQueueMsg(queue, WM_USER + 2, MPFROMLONG(i), 0));
    } else {
      ASSERT_TRUE(WinPostMsg(i % 2 ? peer.client : peer.client2, WM_USER + 1, MPFROMLONG(i), 0));
    }
    if (i % 50 == 49) {
      ASSERT_EQ(LONGFROMMR(WinSendMsg(peer.client, kAskPlusOne, MPFROMLONG(i), 0)), i + 1);
    }
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(d.waitUntil([&] { return (lines = recorded("Order")).size() >= kCount; }))
      << lines.size() << " of " << kCount;
  for (ULONG i = 0; i < kCount; ++i) {
    std::ostringstream want;
    want << (i % 7 == 3 ? WM_USER + 2 : WM_USER + 1) << ' ' << i;
    ASSERT_EQ(lines[i], want.str()) << "message " << i;
  }
  EXPECT_TRUE(mapsChannel(::getpid())) << "the messages went through a channel";
  EXPECT_TRUE(mapsChannel(peer.pid));
}

// A receiver that takes nothing for a while (stopped): posts beyond what
// its ring holds do not wait for it or fail, they go through the desktop
// behind what waits in the ring, and all arrive in the order sent.
TEST(Channel, PostsBeyondAFullRingGoThroughTheDesktopInOrder) {
  Desktop d;
  Program me;
  Peer peer = startPeer(d, "Full");
  for (ULONG i = 0; i < 4; ++i) ASSERT_EQ(LONGFROMMR(WinSendMsg(peer.client, kAskPlusOne, MPFROMLONG(i), 0)), i + 1);
  ASSERT_TRUE(mapsChannel(peer.pid));
  ASSERT_EQ(::kill(peer.pid, SIGSTOP), 0);
  constexpr ULONG kCount = 3000;  // the ring holds 1024
  bool allTaken = true;
  for (ULONG i = 0; i < kCount && allTaken; ++i)
    allTaken = WinPostMsg(i % 2 ? peer.client : peer.client2, WM_USER + 1, MPFROMLONG(i), 0);
  ::kill(peer.pid, SIGCONT);
  ASSERT_TRUE(allTaken);
  std::vector<std::string> posts;
  ASSERT_TRUE(d.waitUntil([&] {
    posts.clear();
    for (const std::string& line : recorded("Full"))
      if (line.rfind(std::to_string(WM_USER + 1) + " ", 0) == 0) posts.push_back(line);
    return posts.size() >= kCount;
  })) << posts.size() << " of " << kCount;
  for (ULONG i = 0; i < kCount; ++i) ASSERT_EQ(posts[i], std::to_string(WM_USER + 1) + " " + std::to_string(i));
  EXPECT_TRUE(mapsChannel(::getpid())) << "the first posts went through a channel";
}

// Each program sends to the other while the other sends to it: both are
// served while they wait, and both finish.
TEST(Channel, TwoProgramsSendingToEachOtherAtOnceBothFinish) {
  Desktop d;
  Program me;
  Peer peer = startPeer(d, "Mutual");
  constexpr ULONG kCount = 2000;
  ASSERT_TRUE(WinPostMsg(peer.client, kMutual, MPFROMLONG(me.mine), MPFROMLONG(kCount)));
  for (ULONG i = 0; i < kCount; ++i)
    ASSERT_EQ(LONGFROMMR(WinSendMsg(peer.client, kAskPlusOne, MPFROMLONG(i), 0)), i + 1) << "send " << i;
  EXPECT_TRUE(me.pumpUntil([&] { return contains(recorded("Mutual"), "mutual 2000 OK"); }));
  EXPECT_TRUE(mapsChannel(::getpid()));
}

// A send through the channel to a program that is killed while it holds
// the send returns 0, as a send to a program gone returns, and the channel
// goes from the survivor and from the desktop.
TEST(Channel, ASendToAProgramKilledMeanwhileReturnsAndLeavesNothing) {
  Desktop d;
  Program me;
  Peer peer = startPeer(d, "Victim");
  for (ULONG i = 0; i < 4; ++i) ASSERT_EQ(LONGFROMMR(WinSendMsg(peer.client, kAskPlusOne, MPFROMLONG(i), 0)), i + 1);
  ASSERT_TRUE(mapsChannel(::getpid()));
  std::atomic<bool> returned{false};
  MRESULT result = MRFROMLONG(99);
  std::thread sender([&] {
    result = WinSendMsg(peer.client, kHang, 0, 0);
    returned = true;
  });
  ASSERT_TRUE(d.waitUntil([&] { return contains(recorded("Victim"), "hang"); }));
  EXPECT_FALSE(returned);
  ::kill(peer.pid, SIGKILL);
  EXPECT_TRUE(d.waitUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(d.waitUntil([&] { return !mapsChannel(::getpid()) && desktopChannels() == 0; }));
  EXPECT_TRUE(d.waitUntil([&] { return d.hwndOf("Victim") == 0 && d.hwndOf("Victim 2") == 0; }));
  EXPECT_FALSE(WinPostMsg(peer.client, WM_USER, 0, 0));
}

// The other way round: the program that sent dies while its send is served.
// What it posted before arrives; the answer goes nowhere; nothing stays.
TEST(Channel, AProgramKilledWhileItsSendIsServedLeavesNothing) {
  Desktop d;
  Program me;
  Peer peer = startPeer(d, "Sender");
  gKillOnBlock = peer.pid;
  ASSERT_TRUE(WinPostMsg(peer.client, kSendMe, MPFROMLONG(me.mine), 0));
  ASSERT_TRUE(me.pumpUntil([&] { return gKillOnBlock == 0; }));
  EXPECT_EQ(gNotes, (std::vector<ULONG>{0, 1, 2}));
  EXPECT_TRUE(me.pumpUntil([&] { return processGone(peer.pid); }));
  EXPECT_TRUE(me.pumpUntil([&] { return !mapsChannel(::getpid()) && desktopChannels() == 0; }));
  EXPECT_TRUE(d.waitUntil([&] { return d.hwndOf("Sender") == 0; }));
  // And this program goes on: a new peer, a new channel.
  Peer next = startPeer(d, "Next");
  for (ULONG i = 0; i < 5; ++i) EXPECT_EQ(LONGFROMMR(WinSendMsg(next.client, kAskPlusOne, MPFROMLONG(i), 0)), i + 1);
  EXPECT_TRUE(mapsChannel(::getpid()));
}

// A window of the other program destroyed: a post to it fails and a send
// returns 0, as through the desktop; its other window still hears.
TEST(Channel, APostToADestroyedWindowFailsAndTheProgramsOtherWindowStillHears) {
  Desktop d;
  Program me;
  Peer peer = startPeer(d, "Twice");
  for (ULONG i = 0; i < 4; ++i) ASSERT_TRUE(WinPostMsg(peer.client2, WM_USER + 7, MPFROMLONG(i), 0));
  ASSERT_TRUE(WinPostMsg(peer.client, kDestroy, 0, 0));
  ASSERT_TRUE(d.waitUntil([&] { return !WinIsWindow(me.hab, peer.client2); }));
  EXPECT_FALSE(WinPostMsg(peer.client2, WM_USER + 8, 0, 0));
  EXPECT_EQ(WinSendMsg(peer.client2, kAskPlusOne, MPFROMLONG(1), 0), nullptr);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(peer.client, kAskPlusOne, MPFROMLONG(41), 0)), 42u);
  EXPECT_TRUE(mapsChannel(::getpid()));
  auto lines = recorded("Twice");
  EXPECT_FALSE(contains(lines, std::to_string(WM_USER + 8) + " 0"));
}

// A program that writes nonsense into its channel's memory - entries of
// every kind to windows that are and are not the receiver's, answers to
// sends never made, then counts beyond the ring - hurts only itself.
TEST(Channel, AProgramThatWritesGarbageIntoTheChannelCannotHurtTheReceiver) {
  Desktop d;
  Program me;
  int pid = d.runProgram("CHANPEER.EXE", {"garbage", std::to_string(me.mine)});
  ASSERT_TRUE(me.pumpUntil([&] { return processGone(pid); }));
  ASSERT_TRUE(contains(recorded("garbage"), "scribbled")) << "the garbage went into a channel";
  EXPECT_EQ(std::count(gTaken.begin(), gTaken.end(), WM_USER + 60), 4) << "what it posted before arrived";
  EXPECT_GT(std::count(gTaken.begin(), gTaken.end(), WM_USER + 61), 0) << "garbage that was a post to it arrived";
  EXPECT_TRUE(me.pumpUntil([&] { return !mapsChannel(::getpid()) && desktopChannels() == 0; }));
  // The receiver still works, with the desktop and with another program.
  Peer peer = startPeer(d, "After");
  for (ULONG i = 0; i < 5; ++i) EXPECT_EQ(LONGFROMMR(WinSendMsg(peer.client, kAskPlusOne, MPFROMLONG(i), 0)), i + 1);
  // Only its own window heard anything, and only what could be posted.
  for (ULONG msg : gTaken) EXPECT_TRUE(msg == WM_USER + 60 || msg == WM_USER + 61) << msg;
  EXPECT_TRUE(me.pumpUntil([&] { return desktopChannels() == 1; }));
}

// Several threads of one program share its channel to another: each one's
// posts arrive in the order it made them, every send is answered, whichever
// thread reads the socket meanwhile (also run in the ThreadSanitizer build).
TEST(ChannelRace, ThreadsOfOneProgramShareItsChannelAndKeepEachOnesOrder) {
  Desktop d;
  Program me;
  Peer peer = startPeer(d, "Shared");
  constexpr ULONG kThreads = 4, kEach = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (ULONG t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (ULONG i = 0; i < kEach; ++i) {
        if (!WinPostMsg(peer.client, WM_USER + 1, MPFROMLONG(t * 10000 + i), 0)) ++wrong;
        if (i % 3 == 0 && LONGFROMMR(WinSendMsg(peer.client, kAskPlusOne, MPFROMLONG(i), 0)) != i + 1) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  std::vector<std::string> lines;
  ASSERT_TRUE(d.waitUntil([&] { return (lines = recorded("Shared")).size() >= kThreads * kEach; }));
  std::vector<long> last(kThreads, -1);
  for (const std::string& line : lines) {
    unsigned long msg = 0, mp1 = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lu %lu", &msg, &mp1), 2) << line;
    ULONG t = mp1 / 10000, i = mp1 % 10000;
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(static_cast<long>(i), last[t] + 1) << "thread " << t;
    last[t] = i;
  }
  EXPECT_TRUE(mapsChannel(::getpid()));
}

// Threads of one program wait at its desktop connection at the same time:
// one for its queue, the others for the answers to their requests to the
// desktop and to another program. Each answer reaches the thread that asked
// for it and no other, and every post reaches the waiting queue, whoever
// read the socket (also run in the ThreadSanitizer build).
std::atomic<int> gTicks{0};
MRESULT EXPENTRY TickProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_USER + 7) {
    ++gTicks;
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST(ConnectionRace, ThreadsWaitingAtOnceEachGetTheirOwnAnswers) {
  Desktop d;
  Program me;
  Peer peer = startPeer(d, "Answers");
  const HWND frames[2] = {d.hwndOf("Answers"), d.hwndOf("Answers 2")};
  const HWND clients[2] = {peer.client, peer.client2};
  ASSERT_TRUE(frames[0] && frames[1] && clients[0] && clients[1] && clients[0] != clients[1]);

  std::atomic<HWND> ticker{0};
  std::thread waiting([&] {
    HMQ q = WinCreateMsgQueue(me.hab, 0);
    WinRegisterClass(me.hab, "Ticks", TickProc, 0, 0);
    ticker = WinCreateWindow(HWND_OBJECT, "Ticks", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    QMSG m;
    while (WinGetMsg(me.hab, &m, 0, 0, 0)) WinDispatchMsg(me.hab, &m);
    WinDestroyWindow(ticker);
    WinDestroyMsgQueue(q);
  });
  ASSERT_TRUE(d.waitUntil([&] { return ticker.load() != 0; }));

  constexpr int kThreads = 4, kEach = 200;
  gTicks = 0;
  std::atomic<int> wrong{0};
  std::vector<std::thread> asking;
  for (int t = 0; t < kThreads; ++t)
    asking.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int which = (t + i) % 2;
        if (WinWindowFromID(frames[which], FID_CLIENT) != clients[which]) ++wrong;
        if (i % 4 == 0 && LONGFROMMR(WinSendMsg(clients[which], kAskPlusOne, MPFROMLONG(i), 0)) != static_cast<ULONG>(i) + 1) ++wrong;
        if (!WinPostMsg(ticker, WM_USER + 7, 0, 0)) ++wrong;
      }
    });
  for (auto& t : asking) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(d.waitUntil([&] { return gTicks == kThreads * kEach; })) << gTicks << " posts arrived";
  WinPostMsg(ticker, WM_QUIT, 0, 0);
  waiting.join();
}

// A program has at most eight channels; messages to a ninth program go
// through the desktop, as they did before there were channels.
TEST(Channel, AProgramHasAtMostEightChannelsAndTalksToMoreThroughTheDesktop) {
  Desktop d;
  Program me;
  std::vector<Peer> peers;
  for (int i = 0; i < 9; ++i) peers.push_back(startPeer(d, "Peer " + std::to_string(i)));
  for (ULONG round = 0; round < 5; ++round)
    for (const Peer& p : peers) ASSERT_TRUE(WinPostMsg(p.client, WM_USER + 1, MPFROMLONG(round), 0));
  for (const Peer& p : peers) EXPECT_EQ(LONGFROMMR(WinSendMsg(p.client, kAskPlusOne, MPFROMLONG(5), 0)), 6u) << p.title;
  for (const Peer& p : peers) {
    std::vector<std::string> lines;
    EXPECT_TRUE(d.waitUntil([&] { return (lines = recorded(p.title)).size() >= 5; })) << p.title;
    for (ULONG round = 0; round < 5 && round < lines.size(); ++round)
      EXPECT_EQ(lines[round], std::to_string(WM_USER + 1) + " " + std::to_string(round)) << p.title;
  }
  std::ifstream maps("/proc/self/maps");
  int mapped = 0;
  for (std::string line; std::getline(maps, line);) mapped += line.find("velmar-channel") != std::string::npos;
  EXPECT_EQ(mapped, 8);
  EXPECT_EQ(desktopChannels(), 8);
  EXPECT_FALSE(mapsChannel(peers.back().pid));
}
