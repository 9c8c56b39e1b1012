// The lock-up: while the desktop is locked, what is typed goes into the lock
// screen's password prompt and nowhere else, and passwords (typed there or
// sent by `velmar unlock`) are checked on a thread of their own, so that the
// slow hash never holds up the desktop. Tries are taken one at a time, in
// the order they came, whoever sent them: a wrong one is answered only after
// a delay that doubles with each wrong try in a row, and the next try is not
// checked before that delay has run out, so that guesses sent together wait
// each other's delays rather than being checked together.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/Channel.h"

namespace velmar::server {

// A password in memory: one heap block that moves with it, never copied
// on the way, and wiped when it goes.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text) : bytes_(text.begin(), text.end()) {}
  Secret(Secret&& other) noexcept = default;
  Secret& operator=(Secret&& other) noexcept {
    wipe();
    bytes_ = std::move(other.bytes_);
    return *this;
  }
  ~Secret() { wipe(); }

  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  void wipe();

 private:
  std::vector<char> bytes_;
};

// Wipes a string's whole buffer, not only what it holds now, and empties it.
void forget(std::string& secret);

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

  // Checks a password off the caller's thread, once the tries before it are
  // answered. The answer runs in collect(): a right one at once (the desktop
  // is unlocked by then), a wrong one after the delay its try earned. The
  // password is wiped from memory once checked.
  void tryPassword(std::uint64_t who, std::string_view password, Answer answer);

  // A WM_CHAR typed at the lock screen: characters go into the prompt,
  // Backspace takes one back, Esc empties it, Enter tries it. While the
  // screen's try is being checked keys are not taken; during a wrong try's
  // delay they are, and a try made then waits its turn. True when the
  // prompt changed.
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
    Secret password;
  };
  struct Try {
    std::uint64_t serial = 0;
    std::uint64_t who = 0;
    Secret password;  // until it is handed to the checking thread
    Answer answer;
    bool handedOver = false;
    bool checked = false;
    bool right = false;
    std::uint64_t dueMs = 0;
  };

  void work();
  // Hands the first try to the checking thread, unless it has it already.
  void checkFirst();
  void checked(std::uint64_t serial, bool right, std::uint64_t nowMs);
  void finish(Try& t);
  void screenWrong(std::uint64_t waitMs);
  void screenAnswer(bool right);

  Check check_;
  bool locked_ = false;
  LockPrompt prompt_;
  std::string buffer_;  // what has been typed at the prompt
  bool screenBusy_ = false;
  std::map<std::uint64_t, unsigned> failures_;  // wrong tries in a row, by who
  unsigned clientFailures_ = 0;                 // of all clients together
  std::deque<Try> tries_;                       // in the order they came; the first is the one checked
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
