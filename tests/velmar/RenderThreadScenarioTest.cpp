// The screen is composed on the desktop's render thread: while it is held
// inside a frame (the desktop's VELMAR_HOLD_FRAMES test switch), the
// programs are served as ever - a message sent to another program is
// answered, windows come and go, a program killed leaves nothing behind -
// and once it goes on, the frame and a screenshot come.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "draw/Png.h"
#include "viewing/DesktopLink.h"
#include "velmar.h"

using scenario::Desktop;
using namespace std::chrono_literals;
using velmar::protocol::Frame;
using velmar::protocol::FrameReply;
using velmar::protocol::Kind;
using velmar::protocol::kReplyBit;

namespace {

constexpr ULONG kAskPlusOne = 0x1234;  // PROBE.EXE's window answers mp1 + 1

constexpr std::uint16_t replyKind(Kind k) { return static_cast<std::uint16_t>(static_cast<std::uint16_t>(k) | kReplyBit); }

// The next reply on the link within `timeout`; what the desktop broadcasts is skipped.
std::optional<Frame> nextReply(velmar::viewing::DesktopLink& link, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (auto f = link.next())
      if (f->header.kind & kReplyBit) return f;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    pollfd p{link.fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    if (!link.receive()) return std::nullopt;
  }
}

// The switch file: while it exists, the render thread holds the frame it took.
struct Hold {
  std::filesystem::path path;
  Hold() {
    char dir[] = "/tmp/vlm-hold-XXXXXX";
    path = std::filesystem::path(::mkdtemp(dir)) / "hold";
    ::setenv("VELMAR_HOLD_FRAMES", path.c_str(), 1);
  }
  ~Hold() {
    ::unsetenv("VELMAR_HOLD_FRAMES");
    std::filesystem::remove_all(path.parent_path());
  }
  void set() const { std::fclose(std::fopen(path.c_str(), "w")); }
  void release() const { std::filesystem::remove(path); }
  bool held() const { return std::filesystem::exists(path.string() + ".held"); }
};

HWND frameTitled(const Desktop& d, const char* title) { return d.hwndOf(title); }

}  // namespace

TEST(RenderThreadHeld, ProgramsAreServedWhileAFrameIsHeldAndTheFrameComesAfter) {
  Hold hold;  // before the desktop starts, which takes the switch from its environment
  Desktop d;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  d.runProgram("PROBE.EXE", {"window", "ECHO"});
  HWND echo = 0;
  ASSERT_TRUE(d.waitUntil([&] { return (echo = WinWindowFromID(frameTitled(d, "ECHO"), FID_CLIENT)) != 0; }));
  int gonePid = d.runProgram("PROBE.EXE", {"window", "DOOMED"});
  ASSERT_TRUE(d.waitUntil([&] { return frameTitled(d, "DOOMED") != 0; }));

  hold.set();
  auto link = velmar::viewing::DesktopLink::connect();
  ASSERT_TRUE(link) << link.error().message;
  link->send(velmar::protocol::QueryFrame{0, 1});
  ASSERT_TRUE(d.waitUntil([&] { return hold.held(); }, 10s)) << "the render thread never took the frame";

  // A message to another program, answered while the frame is held; waited
  // for on a thread of its own, so that a desktop that does not answer
  // fails the test rather than hanging it.
  std::promise<long> answered;
  auto answer = answered.get_future();
  std::thread sender([&] {
    HAB own = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(own, 0);
    answered.set_value(LONGFROMMR(WinSendMsg(echo, kAskPlusOne, MPFROMLONG(41), 0)));
    WinDestroyMsgQueue(q);
    WinTerminate(own);
  });
  bool inTime = answer.wait_for(10s) == std::future_status::ready;
  if (!inTime) hold.release();  // lets a stuck desktop go, so that the thread ends
  sender.join();
  ASSERT_TRUE(inTime) << "a send waited behind the held frame";
  EXPECT_EQ(answer.get(), 42);

  // Windows come and go meanwhile; a program killed leaves nothing behind.
  std::uint32_t meanwhile = d.startSample("Meanwhile");
  EXPECT_TRUE(meanwhile);
  ASSERT_EQ(::kill(gonePid, SIGKILL), 0);
  EXPECT_TRUE(d.waitUntil([&] { return frameTitled(d, "DOOMED") == 0; }));
  EXPECT_TRUE(hold.held());
  EXPECT_FALSE(nextReply(*link, 0ms)) << "the held frame was answered";

  hold.release();
  auto f = nextReply(*link, 10s);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->header.kind, replyKind(Kind::QueryFrame));
  FrameReply rep;
  ASSERT_TRUE(velmar::protocol::decode(f->payload, rep));
  EXPECT_EQ(rep.rc, 0u);
  EXPECT_EQ(rep.partial, 0u);
  EXPECT_TRUE(f->fd);

  // The screenshot shows the desktop as it is now: the new window, not the killed one.
  auto shot = d.velmar({"shot", (d.prefix() / "after.png").string()});
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  EXPECT_TRUE(std::filesystem::exists(d.prefix() / "after.png"));
  auto windows = d.velmar({"windows"}).json();
  bool doomed = false, sample = false;
  for (const auto& w : windows) {
    doomed |= w.value("title", "") == "DOOMED";
    sample |= w.value("title", "") == "Meanwhile";
  }
  EXPECT_FALSE(doomed);
  EXPECT_TRUE(sample);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// A screenshot is made on the render thread too: while that is held, the
// desktop answers; the shot comes once it goes on.
TEST(RenderThreadHeld, AHeldScreenshotHoldsUpNoProgram) {
  Hold hold;
  Desktop d;
  ASSERT_TRUE(d.startSample("Shown"));
  hold.set();
  auto out = d.prefix() / "held.png";
  auto shooting = std::async(std::launch::async, [&] { return d.velmar({"shot", out.string()}); });
  ASSERT_TRUE(d.waitUntil([&] { return hold.held(); }, 10s));
  auto status = d.velmar({"status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_TRUE(d.startSample("Later"));
  EXPECT_EQ(shooting.wait_for(0s), std::future_status::timeout);
  hold.release();
  auto shot = shooting.get();
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  EXPECT_GT(std::filesystem::file_size(out), 0u);
}

// A frame composed from a picture taken just before the desktop was locked
// does not go out after the lock: the viewer gets the lock screen instead,
// whole, and nothing of the windows.
TEST(RenderThreadHeld, AFrameOfTheDesktopTakenBeforeALockGoesNoMore) {
  Hold hold;
  Desktop d;
  ASSERT_TRUE(d.startSample("Private"));
  auto link = velmar::viewing::DesktopLink::connect();
  ASSERT_TRUE(link) << link.error().message;
  hold.set();
  link->send(velmar::protocol::QueryFrame{0, 0});
  ASSERT_TRUE(d.waitUntil([&] { return hold.held(); }, 10s));
  auto lock = d.velmar({"run", "--wait", "PROBE.EXE", "lock"});
  ASSERT_EQ(lock.exitCode, 0) << lock.err;
  ASSERT_EQ(d.velmar({"wait", "desktop", "is", "locked"}).exitCode, 0);
  hold.release();

  auto f = nextReply(*link, 10s);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->header.kind, replyKind(Kind::QueryFrame));
  FrameReply rep;
  ASSERT_TRUE(velmar::protocol::decode(f->payload, rep));
  ASSERT_EQ(rep.rc, 0u);
  ASSERT_EQ(rep.partial, 0u);
  ASSERT_EQ(rep.size, static_cast<std::uint32_t>(rep.cx * rep.cy * 4));
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(rep.cx) * rep.cy);
  ASSERT_EQ(::pread(f->fd.get(), frame.data(), rep.size, 0), static_cast<long>(rep.size));
  // The same as a screenshot of the locked desktop, which shows the lock screen alone.
  auto png = d.prefix() / "locked.png";
  ASSERT_EQ(d.velmar({"shot", png.string(), "--no-pointer"}).exitCode, 0);
  std::ifstream in(png, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto locked = velmar::draw::decodePng(bytes);
  ASSERT_TRUE(locked);
  ASSERT_EQ(locked->pixels().size(), frame.size());
  EXPECT_TRUE(locked->pixels() == frame) << "the frame is not the lock screen";
}
