// The lock-up: while the desktop is locked, what is typed goes into the lock
// screen's password prompt and nowhere else, and passwords (typed there or
// sent by `velmar unlock`) are checked on a thread of their own, so that the
// slow hash never holds up the desktop. A wrong password is answered only
// after a delay that doubles with each wrong try in a row.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "protocol/Channel.h"

namespace velmar::server {

// What the lock screen shows.
struct LockPrompt {
  std::size_t typed = 0;  // characters typed so far, shown as dots
  std::string message;    // under the prompt: checking, or wrong
};

class LockScreen {
 public:
  using Check = std::function<bool(const std::string&)>;
  using Answer = std::function<void(bool right)>;
  // Who tries: the screen's prompt, or a client of the desktop by its id.
  static constexpr std::uint64_t kScreen = 0;

  explicit LockScreen(Check check);
  ~LockScreen();
  LockScreen(const LockScreen&) = delete;
  LockScreen& operator=(const LockScreen&) = delete;

  bool locked() const { return locked_; }
  void lock();

  // Checks a password off the caller's thread. The answer runs in collect():
  // a right one at once (the desktop is unlocked by then), a wrong one after
  // the delay its try earned.
  void tryPassword(std::uint64_t who, std::string password, Answer answer);

  // A WM_CHAR typed at the lock screen: characters go into the prompt,
  // Backspace takes one back, Esc empties it, Enter tries it. While a try is
  // being checked (or waits out its delay) keys are not taken. True when
  // the prompt changed.
  bool key(std::uint32_t mp1, std::uint32_t mp2);
  const LockPrompt& prompt() const { return prompt_; }

  // Readable when a check has finished; collect() then.
  int readyFd() const { return wake_[0].get(); }
  // Runs the answers that are due; true when what the screen shows changed.
  bool collect(std::uint64_t nowMs);
  // When the next answer is due, if one waits for its time.
  std::optional<std::uint64_t> nextDueMs() const;

  // The delay before a wrong try is answered, after n wrong tries in a row.
  static std::uint64_t delayMs(unsigned failures);

 private:
  struct Job {
    std::uint64_t serial = 0;
    std::string password;
  };
  struct Pending {
    std::uint64_t who = 0;
    Answer answer;
    bool checked = false;
    bool right = false;
    std::uint64_t dueMs = 0;
  };

  void work();
  void finish(Pending& p);
  void screenAnswer(bool right);

  Check check_;
  bool locked_ = false;
  LockPrompt prompt_;
  std::string buffer_;  // what has been typed at the prompt
  bool screenBusy_ = false;
  std::map<std::uint64_t, unsigned> failures_;  // wrong tries in a row, by who
  unsigned clientFailures_ = 0;                 // of all clients together
  std::map<std::uint64_t, Pending> pending_;    // by serial, in order of the tries
  std::uint64_t nextSerial_ = 1;

  // Shared with the checking thread.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::deque<std::pair<std::uint64_t, bool>> done_;
  bool stop_ = false;
  protocol::UniqueFd wake_[2];
  std::thread worker_;
};

}  // namespace velmar::server
