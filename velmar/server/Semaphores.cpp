#include "server/Semaphores.h"

#include <algorithm>
#include <cctype>

#include "velmar/dos.h"

namespace velmar::server {

std::string Semaphores::canonicalName(const std::string& name) {
  std::string upper;
  upper.reserve(name.size());
  for (unsigned char c : name) upper += static_cast<char>(c == '/' ? '\\' : std::toupper(c));
  static const std::string prefix = "\\SEM32\\";
  if (upper.size() <= prefix.size() || upper.compare(0, prefix.size(), prefix) != 0) return "";
  if (upper.size() > 255) return "";
  return upper;
}

bool Semaphores::nameExists(const std::string& name) const {
  return std::any_of(sems_.begin(), sems_.end(), [&](const auto& kv) { return kv.second.name == name; });
}

std::uint32_t Semaphores::create(std::uint32_t pid, const std::string& name, bool posted, std::uint32_t& hev) {
  std::string canon;
  if (!name.empty()) {
    canon = canonicalName(name);
    if (canon.empty()) return ERROR_INVALID_NAME;
    if (nameExists(canon)) return ERROR_DUPLICATE_NAME;
  }
  hev = next_++;
  Sem& s = sems_[hev];
  s.name = canon;
  s.posted = posted;
  s.refs[pid] = 1;
  return NO_ERROR;
}

std::uint32_t Semaphores::open(std::uint32_t pid, const std::string& name, std::uint32_t hevIn,
                               std::uint32_t& hev) {
  if (!name.empty()) {
    std::string canon = canonicalName(name);
    if (canon.empty()) return ERROR_INVALID_NAME;
    for (auto& [h, s] : sems_) {
      if (s.name != canon) continue;
      ++s.refs[pid];
      hev = h;
      return NO_ERROR;
    }
    return ERROR_SEM_NOT_FOUND;
  }
  auto it = sems_.find(hevIn);
  if (it == sems_.end()) return ERROR_INVALID_HANDLE;
  ++it->second.refs[pid];
  hev = hevIn;
  return NO_ERROR;
}

Semaphores::Sem* Semaphores::usable(std::uint32_t pid, std::uint32_t hev) {
  auto it = sems_.find(hev);
  if (it == sems_.end()) return nullptr;
  // Only a process that created or opened the semaphore may use it.
  if (!it->second.refs.count(pid)) return nullptr;
  return &it->second;
}

std::uint32_t Semaphores::close(std::uint32_t pid, std::uint32_t hev) {
  Sem* s = usable(pid, hev);
  if (!s) return ERROR_INVALID_HANDLE;
  if (--s->refs[pid] == 0) s->refs.erase(pid);
  if (s->refs.empty()) {
    for (const Waiter& w : s->waiters) wake_(w, ERROR_INVALID_HANDLE);
    sems_.erase(hev);
  }
  return NO_ERROR;
}

std::uint32_t Semaphores::post(std::uint32_t pid, std::uint32_t hev) {
  Sem* s = usable(pid, hev);
  if (!s) return ERROR_INVALID_HANDLE;
  ++s->postCount;
  if (s->posted) return ERROR_ALREADY_POSTED;
  s->posted = true;
  auto waiters = std::move(s->waiters);
  s->waiters.clear();
  for (const Waiter& w : waiters) wake_(w, NO_ERROR);
  return NO_ERROR;
}

std::uint32_t Semaphores::reset(std::uint32_t pid, std::uint32_t hev, std::uint32_t& count) {
  Sem* s = usable(pid, hev);
  if (!s) return ERROR_INVALID_HANDLE;
  count = s->postCount;
  if (!s->posted) return ERROR_ALREADY_RESET;
  s->posted = false;
  s->postCount = 0;
  return NO_ERROR;
}

std::uint32_t Semaphores::query(std::uint32_t pid, std::uint32_t hev, std::uint32_t& count) {
  Sem* s = usable(pid, hev);
  if (!s) return ERROR_INVALID_HANDLE;
  count = s->postCount;
  return NO_ERROR;
}

std::uint32_t Semaphores::wait(std::uint32_t pid, std::uint32_t hev, std::uint32_t timeoutMs, std::uint64_t nowMs,
                               const Waiter& waiter, bool& pending) {
  pending = false;
  Sem* s = usable(pid, hev);
  if (!s) return ERROR_INVALID_HANDLE;
  if (s->posted) return NO_ERROR;
  if (timeoutMs == 0) return ERROR_TIMEOUT;
  Waiter w = waiter;
  w.deadlineMs = timeoutMs == SEM_INDEFINITE_WAIT ? 0 : nowMs + timeoutMs;
  s->waiters.push_back(w);
  pending = true;
  return NO_ERROR;
}

std::uint64_t Semaphores::expire(std::uint64_t nowMs) {
  std::uint64_t earliest = 0;
  for (auto& [h, s] : sems_) {
    auto late = std::stable_partition(s.waiters.begin(), s.waiters.end(), [nowMs](const Waiter& w) {
      return w.deadlineMs == 0 || w.deadlineMs > nowMs;
    });
    std::vector<Waiter> expired(late, s.waiters.end());
    s.waiters.erase(late, s.waiters.end());
    for (const Waiter& w : expired) wake_(w, ERROR_TIMEOUT);
    for (const Waiter& w : s.waiters)
      if (w.deadlineMs && (!earliest || w.deadlineMs < earliest)) earliest = w.deadlineMs;
  }
  return earliest;
}

void Semaphores::removeProcess(std::uint32_t pid, std::uint64_t client) {
  for (auto it = sems_.begin(); it != sems_.end();) {
    Sem& s = it->second;
    s.waiters.erase(std::remove_if(s.waiters.begin(), s.waiters.end(),
                                   [client](const Waiter& w) { return w.client == client; }),
                    s.waiters.end());
    s.refs.erase(pid);
    if (s.refs.empty()) {
      for (const Waiter& w : s.waiters) wake_(w, ERROR_INVALID_HANDLE);
      it = sems_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace velmar::server
