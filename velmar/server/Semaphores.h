// Event semaphores of the desktop: named ones ("\SEM32\...") shared by every
// process, and unnamed ones used within one. Each process holds references;
// a semaphore goes when its last reference does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmar::server {

class Semaphores {
 public:
  // Completes a waiting DosWaitEventSem with a return code.
  struct Waiter {
    std::uint64_t client = 0;
    std::uint32_t serial = 0;
    std::uint64_t deadlineMs = 0;  // 0: no deadline
  };
  using Wake = std::function<void(const Waiter&, std::uint32_t rc)>;

  explicit Semaphores(Wake wake) : wake_(std::move(wake)) {}

  std::uint32_t create(std::uint32_t pid, const std::string& name, bool posted, std::uint32_t& hev);
  std::uint32_t open(std::uint32_t pid, const std::string& name, std::uint32_t hevIn, std::uint32_t& hev);
  std::uint32_t close(std::uint32_t pid, std::uint32_t hev);
  std::uint32_t post(std::uint32_t pid, std::uint32_t hev);
  std::uint32_t reset(std::uint32_t pid, std::uint32_t hev, std::uint32_t& count);
  std::uint32_t query(std::uint32_t pid, std::uint32_t hev, std::uint32_t& count);
  // Returns NO_ERROR when the semaphore is posted now; otherwise the waiter
  // is kept and completed later, unless the result is an error.
  std::uint32_t wait(std::uint32_t pid, std::uint32_t hev, std::uint32_t timeoutMs, std::uint64_t nowMs,
                     const Waiter& waiter, bool& pending);
  // Ends the waits whose time is up; returns the earliest deadline left (0: none).
  std::uint64_t expire(std::uint64_t nowMs);
  // Drops a process's references and waits.
  void removeProcess(std::uint32_t pid, std::uint64_t client);
  bool nameExists(const std::string& name) const;

  // Canonical form of a semaphore name, or "" when it is not a valid one.
  static std::string canonicalName(const std::string& name);

 private:
  struct Sem {
    std::string name;
    bool posted = false;
    std::uint32_t postCount = 0;
    std::map<std::uint32_t, std::uint32_t> refs;  // pid -> open count
    std::vector<Waiter> waiters;
  };
  Sem* usable(std::uint32_t pid, std::uint32_t hev);

  Wake wake_;
  std::map<std::uint32_t, Sem> sems_;
  std::uint32_t next_ = 0x300001u;
};

}  // namespace velmar::server
