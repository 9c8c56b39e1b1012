// The server's event loop without a desktop: which sources a turn runs, in
// what order, and what a callback may do to the others.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Channel.h"
#include "server/EventLoop.h"

using velmar::protocol::UniqueFd;
using velmar::server::EventLoop;

namespace {

// A descriptor that polls readable once it has been rung.
struct Bell {
  UniqueFd fd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  void ring() {
    std::uint64_t one = 1;
    ASSERT_EQ(::write(fd.get(), &one, sizeof one), static_cast<long>(sizeof one));
  }
};

// Long enough never to be reached by a turn that has something to run.
constexpr int kPatienceMs = 10000;

TEST(EventLoop, ATurnRunsTheReadySourcesInTheOrderTheyRegistered) {
  EventLoop loop;
  Bell a, b, quiet;
  std::vector<std::string> ran;
  loop.add({b.fd.get(), [&](short) { ran.push_back("b"); }, {}, {}});
  loop.add({quiet.fd.get(), [&](short) { ran.push_back("quiet"); }, {}, {}});
  loop.add({a.fd.get(), [&](short) { ran.push_back("a"); }, {}, {}});
  a.ring();
  b.ring();
  ASSERT_TRUE(loop.turn(0, kPatienceMs, {}));
  EXPECT_EQ(ran, (std::vector<std::string>{"b", "a"}));
}

TEST(EventLoop, ASourceRemovedByAnEarlierCallbackOfTheTurnDoesNotRun) {
  EventLoop loop;
  Bell first, second;
  bool secondRan = false;
  EventLoop::SourceId later = 0;
  loop.add({first.fd.get(), [&](short) { loop.remove(later); }, {}, {}});
  later = loop.add({second.fd.get(), [&](short) { secondRan = true; }, {}, {}});
  first.ring();
  second.ring();
  ASSERT_TRUE(loop.turn(0, kPatienceMs, {}));
  EXPECT_FALSE(secondRan);
}

TEST(EventLoop, ACallbackMayRemoveItself) {
  EventLoop loop;
  Bell bell;
  int runs = 0;
  EventLoop::SourceId self = 0;
  self = loop.add({bell.fd.get(), [&](short) {
                     ++runs;
                     loop.remove(self);
                   },
                   {}, {}});
  bell.ring();
  ASSERT_TRUE(loop.turn(0, kPatienceMs, {}));
  Bell other;  // something to end the next turn
  loop.add({other.fd.get(), [](short) {}, {}, {}});
  other.ring();
  ASSERT_TRUE(loop.turn(0, kPatienceMs, {}));
  EXPECT_EQ(runs, 1);
}

TEST(EventLoop, ASourceThatWantsToWriteHearsThatItCan) {
  EventLoop loop;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  short seen = 0;
  loop.add({writeEnd.get(), [&](short revents) { seen = revents; }, [] { return true; }, {}});
  ASSERT_TRUE(loop.turn(0, kPatienceMs, {}));
  EXPECT_TRUE(seen & POLLOUT);
}

TEST(EventLoop, ATimerRunsWhenDueAndNotBefore) {
  EventLoop loop;
  std::uint64_t dueAt = 1000;
  int runs = 0;
  EventLoop::Source timer;
  timer.dueMs = [&]() -> std::optional<std::uint64_t> { return dueAt; };
  timer.ready = [&](short revents) {
    EXPECT_EQ(revents, 0);
    ++runs;
  };
  loop.add(std::move(timer));
  // At 1000 the timer is due: the turn does not wait for the patience.
  ASSERT_TRUE(loop.turn(1000, kPatienceMs, {}));
  EXPECT_EQ(runs, 1);
  // A timer with nothing due is not run, and a source that is ready ends the turn.
  EventLoop idle;
  bool idleRan = false;
  EventLoop::Source none;
  none.dueMs = []() -> std::optional<std::uint64_t> { return std::nullopt; };
  none.ready = [&](short) { idleRan = true; };
  idle.add(std::move(none));
  Bell bell;
  idle.add({bell.fd.get(), [](short) {}, {}, {}});
  bell.ring();
  ASSERT_TRUE(idle.turn(0, kPatienceMs, {}));
  EXPECT_FALSE(idleRan);
}

}  // namespace
