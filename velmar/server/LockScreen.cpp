/*
 * Password tries pass from the desktop's thread through jobs_ to one worker thread, which runs the
 * check and puts the outcome in done_. A byte in a pipe then makes readyFd() readable, and
 * collect() matches outcomes to pending_ by serial, sets the delays and runs the answers. Only the
 * two queues and stop_ are shared under mutex_; lock state, prompt and failure counts belong to
 * the calling thread.
 */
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

// clear() alone would leave the characters in memory, and an ordinary memset before it could be
// optimized away.
void forget(std::string& secret) {
  if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

LockScreen::LockScreen(Check check) : check_(std::move(check)) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_[0].reset(fds[0]);
    wake_[1].reset(fds[1]);
  }
  // Started last, since work() writes to the pipe set up above.
  worker_ = std::thread([this] { work(); });
}

LockScreen::~LockScreen() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
  // After the join nobody else touches jobs_, so no lock is needed; tries still queued are dropped
  // unanswered.
  for (Job& j : jobs_) forget(j.password);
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

void LockScreen::tryPassword(std::uint64_t who, std::string password, Answer answer) {
  std::uint64_t serial = nextSerial_++;
  pending_[serial] = Pending{who, std::move(answer)};
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({serial, std::move(password)});
  }
  forget(password);
  cv_.notify_one();
}

void LockScreen::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    bool right = check_ && check_(job.password);
    forget(job.password);
    {
      std::lock_guard lock(mutex_);
      // Stored before the byte is written, so a wake-up finds its result.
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
    tryPassword(kScreen, std::move(buffer_), [this](bool right) { screenAnswer(right); });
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

void LockScreen::screenAnswer(bool right) {
  screenBusy_ = false;
  prompt_.typed = 0;
  prompt_.message = right ? "" : "Wrong password. Type it again.";
}

void LockScreen::finish(Pending& p) {
  if (p.right && locked_) {
    locked_ = false;
    forget(buffer_);
    prompt_ = {};
    screenBusy_ = false;
  }
  if (p.answer) p.answer(p.right || !locked_);
}

bool LockScreen::collect(std::uint64_t nowMs) {
  char drain[64];
  // Drained before done_ is taken: a result arriving in between costs at most an extra wake-up and
  // is not lost.
  while (::read(wake_[0].get(), drain, sizeof drain) > 0) {
  }
  std::deque<std::pair<std::uint64_t, bool>> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(done_);
  }
  for (auto [serial, right] : done) {
    auto it = pending_.find(serial);
    if (it == pending_.end()) continue;
    Pending& p = it->second;
    p.checked = true;
    p.right = right;
    if (right) {
      failures_.clear();
      clientFailures_ = 0;
      p.dueMs = nowMs;
      continue;
    }
    unsigned n = ++failures_[p.who];
    // Clients also share a count, so a new id doesn't start over: after two failures by one
    // client, another's first counts as the third and waits 2000 ms.
    if (p.who != kScreen) n = std::max(n, ++clientFailures_);
    p.dueMs = nowMs + delayMs(n);
  }
  bool wasLocked = locked_;
  const LockPrompt before = prompt_;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!it->second.checked || it->second.dueMs > nowMs) {
      ++it;
      continue;
    }
    // Taken out of the map first, so the answer may itself start a new try.
    Pending p = std::move(it->second);
    it = pending_.erase(it);
    finish(p);
  }
  return wasLocked != locked_ || before.typed != prompt_.typed || before.message != prompt_.message;
}

// Unchecked tries have no due time yet; the pipe announces those.
std::optional<std::uint64_t> LockScreen::nextDueMs() const {
  std::optional<std::uint64_t> next;
  for (const auto& [serial, p] : pending_)
    if (p.checked && (!next || p.dueMs < *next)) next = p.dueMs;
  return next;
}

}  // namespace velmar::server
