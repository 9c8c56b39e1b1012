#include "server/LockScreen.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "velmar/win.h"

namespace velmar::server {

namespace {

constexpr std::size_t kLongestPassword = 128;
constexpr std::uint64_t kFirstDelayMs = 500;
constexpr std::uint64_t kLongestDelayMs = 16000;

}  // namespace

void forget(std::string& secret) {
  // Grown to its capacity, so that what a shorter text left there goes too.
  secret.resize(secret.capacity());
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void Secret::wipe() {
  if (!bytes_.empty()) ::explicit_bzero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

LockScreen::LockScreen(Check check) : check_(std::move(check)) {
  // Never grown, so never moved: what is typed stays in one block.
  buffer_.reserve(kLongestPassword);
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_[0].reset(fds[0]);
    wake_[1].reset(fds[1]);
  }
  worker_ = std::thread([this] { work(); });
}

LockScreen::~LockScreen() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
  forget(buffer_);
}

std::uint64_t LockScreen::delayMs(unsigned failures) {
  if (failures == 0) return 0;
  // Bounds the shift for large counts. One failure gives 500 ms, two 1000, six 16000; a seventh
  // would give 32000 and is held at 16000.
  unsigned doublings = std::min(failures - 1, 16u);
  return std::min(kFirstDelayMs << doublings, kLongestDelayMs);
}

void LockScreen::lock() {
  locked_ = true;
  forget(buffer_);
  prompt_ = {};
}

void LockScreen::tryPassword(std::uint64_t who, std::string_view password, Answer answer) {
  Try t;
  t.serial = nextSerial_++;
  t.who = who;
  t.password = Secret(password);
  t.answer = std::move(answer);
  tries_.push_back(std::move(t));
  checkFirst();
}

void LockScreen::checkFirst() {
  if (tries_.empty() || tries_.front().handedOver) return;
  Try& first = tries_.front();
  first.handedOver = true;
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back();
    jobs_.back().serial = first.serial;
    jobs_.back().password = std::move(first.password);
  }
  cv_.notify_one();
}

void LockScreen::work() {
  // The check takes a string: one made large enough once, so that the
  // password is never copied into a block that is then let go unwiped.
  std::string password;
  password.reserve(kLongestPassword + 1);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    password.assign(job.password.view());
    job.password.wipe();
    bool right = check_ && check_(password);
    forget(password);
    {
      std::lock_guard lock(mutex_);
      done_.emplace_back(job.serial, right);
    }
    char one = 1;
    (void)!::write(wake_[1].get(), &one, 1);
  }
}

bool LockScreen::key(std::uint32_t mp1, std::uint32_t mp2) {
  const std::uint32_t flags = mp1 & 0xFFFF;
  if (!locked_ || (flags & KC_KEYUP) || screenBusy_) return false;
  const std::uint32_t vk = (flags & KC_VIRTUALKEY) ? (mp2 >> 16) : 0;
  const char ch = (flags & KC_CHAR) ? static_cast<char>(mp2 & 0xFF) : 0;
  if (vk == VK_ENTER || vk == VK_NEWLINE || ch == '\r') {
    if (buffer_.empty()) return false;
    screenBusy_ = true;
    prompt_.typed = 0;
    prompt_.message = "Checking the password...";
    tryPassword(kScreen, buffer_, [this](bool right) { screenAnswer(right); });
    forget(buffer_);
    return true;
  }
  if (vk == VK_BACKSPACE) {
    if (buffer_.empty()) return false;
    buffer_.pop_back();
  } else if (vk == VK_ESC) {
    if (buffer_.empty()) return false;
    forget(buffer_);
  } else if (ch >= 0x20 && ch != 0x7F && !(flags & (KC_CTRL | KC_ALT)) && buffer_.size() < kLongestPassword) {
    buffer_.push_back(ch);
  } else {
    return false;
  }
  prompt_.typed = buffer_.size();
  prompt_.message.clear();
  return true;
}

void LockScreen::screenWrong(std::uint64_t waitMs) {
  // Said at once. The prompt takes keys again: a try made before the wait
  // is over waits its turn.
  std::string wait = waitMs % 1000 == 0 ? std::to_string(waitMs / 1000) : std::to_string(waitMs / 1000) + "." +
                                                                             std::to_string(waitMs % 1000 / 100);
  screenBusy_ = false;
  prompt_.typed = buffer_.size();
  prompt_.message = "Wrong password. Wait " + wait + (waitMs == 1000 ? " second" : " seconds") +
                    " before the next try.";
}

void LockScreen::screenAnswer(bool right) {
  // A wrong try's wait is over: unless a new try is on its way, or typed,
  // the prompt says it may be made.
  if (right || screenBusy_ || !buffer_.empty()) return;
  prompt_.typed = 0;
  prompt_.message = "Wrong password. Type it again.";
}

void LockScreen::checked(std::uint64_t serial, bool right, std::uint64_t nowMs) {
  // Only the first try is ever with the checking thread.
  if (tries_.empty() || tries_.front().serial != serial) return;
  Try& t = tries_.front();
  t.checked = true;
  t.right = right;
  if (right) {
    failures_.clear();
    clientFailures_ = 0;
    t.dueMs = nowMs;
    return;
  }
  unsigned n = ++failures_[t.who];
  if (t.who != kScreen) n = std::max(n, ++clientFailures_);
  t.dueMs = nowMs + delayMs(n);
  if (t.who == kScreen) screenWrong(delayMs(n));
}

void LockScreen::finish(Try& t) {
  if (t.right && locked_) {
    locked_ = false;
    forget(buffer_);
    prompt_ = {};
    screenBusy_ = false;
  }
  if (t.answer) t.answer(t.right || !locked_);
}

bool LockScreen::collect(std::uint64_t nowMs) {
  char drain[64];
  while (::read(wake_[0].get(), drain, sizeof drain) > 0) {
  }
  std::deque<std::pair<std::uint64_t, bool>> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(done_);
  }
  bool wasLocked = locked_;
  const LockPrompt before = prompt_;
  for (auto [serial, right] : done) checked(serial, right, nowMs);
  while (!tries_.empty() && tries_.front().checked && tries_.front().dueMs <= nowMs) {
    Try t = std::move(tries_.front());
    tries_.pop_front();
    finish(t);
    if (locked_) continue;
    // Unlocked: the tries still waiting are answered so, unchecked, as a try
    // that comes to an unlocked desktop is.
    std::deque<Try> waiting;
    waiting.swap(tries_);
    for (Try& w : waiting) {
      w.password.wipe();
      finish(w);
    }
  }
  checkFirst();
  return wasLocked != locked_ || before.typed != prompt_.typed || before.message != prompt_.message;
}

std::optional<std::uint64_t> LockScreen::nextDueMs() const {
  if (tries_.empty() || !tries_.front().checked) return std::nullopt;
  return tries_.front().dueMs;
}

}  // namespace velmar::server
