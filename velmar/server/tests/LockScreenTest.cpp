#include "server/LockScreen.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmar/win.h"

namespace velmar::server {
namespace {

// WM_CHAR parameters as the desktop's keyboard makes them.
std::pair<std::uint32_t, std::uint32_t> character(char ch) { return {KC_CHAR, static_cast<std::uint8_t>(ch)}; }
// The virtual key travels in the upper 16 bits of the second parameter, whereas a character sits
// in the lowest byte. Without KC_KEYUP it counts as a press.
std::pair<std::uint32_t, std::uint32_t> virtualKey(std::uint32_t vk) {
  return {KC_VIRTUALKEY, vk << 16};
}

// The time is the test's own clock when the callback ran, so it can be compared exactly.
struct Recorder {
  std::vector<std::pair<std::uint64_t, bool>> answers;  // (when, unlocked)
};

class LockScreenTest : public ::testing::Test {
 protected:
  // A plain comparison replaces the slow hash; it still runs on the checking thread.
  LockScreen lock_{[](const std::string& p) { return p == "velmar"; }};
  // Milliseconds, moved by hand, so that the delays cost no real time.
  std::uint64_t now_ = 1000;

  // Waits until the checking thread has finished what it was given.
  void waitForChecks() {
    // The limit of 5 seconds is real time and turns a missing result into a failure. A failed
    // ASSERT leaves this helper only; the calling test goes on.
    pollfd p{lock_.readyFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the check did not finish";
  }
  void type(const std::string& text) {
    for (char ch : text) {
      auto [mp1, mp2] = character(ch);
      lock_.key(mp1, mp2);
    }
  }
  // Passes on the prompt's answer: true when it acted on the key, false when it ignored it, as
  // with Enter on an empty prompt.
  bool press(std::uint32_t vk) {
    auto [mp1, mp2] = virtualKey(vk);
    return lock_.key(mp1, mp2);
  }
};

TEST(LockScreenDelay, DoublesWithEachWrongTryUpToALimit) {
  // From 500 ms for one failure the delay doubles: 8000 for five, 16000 for six. Seven would give
  // 32000 and is held at the limit. The huge count checks that the doubling cannot overflow.
  const std::pair<unsigned, std::uint64_t> cases[] = {{0, 0},     {1, 500},    {2, 1000},  {3, 2000},
                                                      {5, 8000},  {6, 16000},  {7, 16000}, {4000000000u, 16000}};
  for (auto [failures, ms] : cases) EXPECT_EQ(LockScreen::delayMs(failures), ms) << failures;
}

// The hash is slow by design; the desktop's one thread only hands it over.
TEST(LockScreenCheck, RunsOffTheCallersThread) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread::id checkedOn;
  // The check blocks until the test releases it, further down. Run inside tryPassword, it would
  // wait there for ever.
  LockScreen lock([&](const std::string& p) {
    checkedOn = std::this_thread::get_id();
    released.wait();
    return p == "velmar";
  });
  lock.lock();
  bool answered = false;
  lock.tryPassword(1, "velmar", [&](bool unlocked) { answered = unlocked; });
  lock.collect(0);
  EXPECT_FALSE(answered) << "the caller waited for the hash";
  release.set_value();
  pollfd p{lock.readyFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  lock.collect(0);
  EXPECT_TRUE(answered);
  EXPECT_NE(checkedOn, std::this_thread::get_id());
}

TEST_F(LockScreenTest, AWrongPasswordIsAnsweredOnlyAfterItsDelayAndARightOneAtOnce) {
  lock_.lock();
  Recorder r;
  auto record = [&](bool unlocked) { r.answers.emplace_back(now_, unlocked); };
  lock_.tryPassword(7, "wrong", record);
  waitForChecks();
  lock_.collect(now_);
  EXPECT_TRUE(r.answers.empty()) << "answered before the delay";
  // The due time is a point on the caller's clock, not a span: 1000 + 500 = 1500. At 1499 the
  // answer is still held, at 1500 it is given.
  ASSERT_EQ(lock_.nextDueMs(), now_ + 500);
  now_ += 499;
  lock_.collect(now_);
  EXPECT_TRUE(r.answers.empty());
  now_ += 1;
  lock_.collect(now_);
  ASSERT_EQ(r.answers.size(), 1u);
  EXPECT_FALSE(r.answers[0].second);
  EXPECT_TRUE(lock_.locked());

  // The same client's second wrong try waits twice as long.
  lock_.tryPassword(7, "wronger", record);
  waitForChecks();
  lock_.collect(now_);
  EXPECT_EQ(lock_.nextDueMs(), now_ + 1000);
  now_ += 1000;
  lock_.collect(now_);
  ASSERT_EQ(r.answers.size(), 2u);

  // Another connection does not start over: tries of all clients count.
  lock_.tryPassword(8, "guess", record);
  waitForChecks();
  lock_.collect(now_);
  EXPECT_EQ(lock_.nextDueMs(), now_ + 2000);
  now_ += 2000;
  lock_.collect(now_);

  lock_.tryPassword(8, "velmar", record);
  waitForChecks();
  EXPECT_TRUE(lock_.collect(now_));
  ASSERT_EQ(r.answers.size(), 4u);
  EXPECT_TRUE(r.answers[3].second);
  EXPECT_EQ(r.answers[3].first, now_) << "a right password waits for nothing";
  EXPECT_FALSE(lock_.locked());

  // Unlocked, the count starts again at the first delay.
  lock_.lock();
  // Had the three earlier failures still counted, this fourth one would wait 4000 ms instead of
  // 500.
  lock_.tryPassword(7, "wrong", record);
  waitForChecks();
  lock_.collect(now_);
  EXPECT_EQ(lock_.nextDueMs(), now_ + 500);
}

// The edits turn "velmaX" into "velma" and then "velmar"; the unlocking at the end proves that the
// text was right and not just its length.
TEST_F(LockScreenTest, ThePromptTakesCharactersBackspaceEscAndEnter) {
  lock_.lock();
  type("velmaX");
  EXPECT_EQ(lock_.prompt().typed, 6u);
  EXPECT_TRUE(press(VK_BACKSPACE));
  EXPECT_EQ(lock_.prompt().typed, 5u);
  type("r");
  // Key releases, Ctrl or Alt with a key, and modifiers alone type nothing.
  EXPECT_FALSE(lock_.key(KC_CHAR | KC_KEYUP, 'x'));
  EXPECT_FALSE(lock_.key(KC_CHAR | KC_CTRL, 'x'));
  EXPECT_FALSE(lock_.key(KC_SCANCODE, 0));
  EXPECT_EQ(lock_.prompt().typed, 6u);

  EXPECT_TRUE(press(VK_ENTER));
  // Enter takes the text out of the prompt at once, before the result is known.
  EXPECT_EQ(lock_.prompt().typed, 0u);
  EXPECT_NE(lock_.prompt().message.find("Checking"), std::string::npos);
  // While the try is checked, typing goes nowhere.
  type("abc");
  EXPECT_EQ(lock_.prompt().typed, 0u);
  waitForChecks();
  EXPECT_TRUE(lock_.collect(now_));
  EXPECT_FALSE(lock_.locked());
}

// Guesses sent together, the right one last, once unlocked as soon as the
// right one was checked: each try now waits for the one before it and its
// delay, so the right one is answered only after every wrong one's delay.
TEST_F(LockScreenTest, TriesSentTogetherAreTakenOneAtATimeEachAfterTheDelayBeforeIt) {
  lock_.lock();
  Recorder r;
  const std::uint64_t start = now_;
  for (std::uint64_t who : {7, 8, 9}) lock_.tryPassword(who, "guess", [&](bool u) { r.answers.emplace_back(now_, u); });
  lock_.tryPassword(10, "velmar", [&](bool u) { r.answers.emplace_back(now_, u); });
  for (int round = 0; round < 12 && r.answers.size() < 4; ++round) {
    if (!lock_.nextDueMs()) waitForChecks();  // the try whose turn it is is being checked
    lock_.collect(now_);
    if (auto due = lock_.nextDueMs()) {
      now_ = std::max(now_, *due);
      lock_.collect(now_);
    }
  }
  ASSERT_EQ(r.answers.size(), 4u);
  const std::uint64_t delays[] = {LockScreen::delayMs(1), LockScreen::delayMs(2), LockScreen::delayMs(3)};
  EXPECT_EQ(r.answers[0], std::make_pair(start + delays[0], false));
  EXPECT_EQ(r.answers[1], std::make_pair(start + delays[0] + delays[1], false));
  EXPECT_EQ(r.answers[2], std::make_pair(start + delays[0] + delays[1] + delays[2], false));
  EXPECT_EQ(r.answers[3], std::make_pair(start + delays[0] + delays[1] + delays[2], true));
  EXPECT_FALSE(lock_.locked());
}

// Once a right password has unlocked, tries still waiting their turn are
// answered as unlocked without being checked, as at an unlocked desktop.
TEST(LockScreenQueue, TriesWaitingWhenTheRightOneUnlocksAreAnsweredAtOnceUnchecked) {
  std::vector<std::string> checked;
  LockScreen lock([&](const std::string& p) {
    checked.push_back(p);
    return p == "velmar";
  });
  lock.lock();
  std::vector<bool> answers;
  lock.tryPassword(1, "velmar", [&](bool u) { answers.push_back(u); });
  lock.tryPassword(2, "late", [&](bool u) { answers.push_back(u); });
  pollfd p{lock.readyFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  lock.collect(0);
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_EQ(checked, (std::vector<std::string>{"velmar"}));
  EXPECT_FALSE(lock.nextDueMs());
}

TEST_F(LockScreenTest, AWrongPasswordAtTheScreenSaysSoWithItsWaitAndEscEmptiesThePrompt) {
  lock_.lock();
  type("nope");
  EXPECT_TRUE(press(VK_ESC));
  EXPECT_EQ(lock_.prompt().typed, 0u);
  EXPECT_FALSE(press(VK_ENTER)) << "an empty prompt is not tried";
  type("nope");
  press(VK_ENTER);
  waitForChecks();
  EXPECT_TRUE(lock_.collect(now_));
  // Said as soon as it is checked, with the wait before the next try.
  EXPECT_EQ(lock_.prompt().message, "Wrong password. Wait 0.5 seconds before the next try.");
  now_ += LockScreen::delayMs(1);
  EXPECT_TRUE(lock_.collect(now_));
  EXPECT_EQ(lock_.prompt().message, "Wrong password. Type it again.");
  EXPECT_TRUE(lock_.locked());

  // A second wrong try: what is typed during its wait is kept, and the try
  // made with it waits its turn.
  type("nope");
  press(VK_ENTER);
  waitForChecks();
  lock_.collect(now_);
  EXPECT_EQ(lock_.prompt().message, "Wrong password. Wait 1 second before the next try.");
  type("velmar");
  EXPECT_EQ(lock_.prompt().typed, 6u);
  press(VK_NEWLINE);
  EXPECT_NE(lock_.prompt().message.find("Checking"), std::string::npos);
  lock_.collect(now_ + LockScreen::delayMs(2) - 1);
  EXPECT_TRUE(lock_.locked());
  now_ += LockScreen::delayMs(2);
  lock_.collect(now_);  // the wait is over: the waiting try is checked
  waitForChecks();
  lock_.collect(now_);
  EXPECT_FALSE(lock_.locked());
}

}  // namespace
}  // namespace velmar::server
