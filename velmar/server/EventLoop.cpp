#include "server/EventLoop.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>

namespace velmar::server {

namespace {

// Waits as poll() does, but until `awakeUntil` looks without sleeping,
// giving the CPU to whatever else is ready there in between (the program
// whose answer is awaited may have been woken on this very CPU).
int pollAwakeUntil(std::vector<pollfd>& fds, int timeoutMs, EventLoop::Clock::time_point awakeUntil) {
  while (EventLoop::Clock::now() < awakeUntil) {
    if (int n = ::poll(fds.data(), fds.size(), 0)) return n;
    ::sched_yield();
  }
  return ::poll(fds.data(), fds.size(), timeoutMs);
}

}  // namespace

EventLoop::SourceId EventLoop::add(Source source) {
  SourceId id = next_++;
  sources_.push_back({id, std::move(source)});
  return id;
}

void EventLoop::remove(SourceId id) {
  std::erase_if(sources_, [id](const Entry& e) { return e.id == id; });
}

bool EventLoop::turn(std::uint64_t nowMs, int maxWaitMs, Clock::time_point awakeUntil) {
  fds_.clear();
  polled_.clear();
  std::optional<std::uint64_t> wake;
  for (const Entry& e : sources_) {
    if (e.source.dueMs)
      if (auto due = e.source.dueMs(); due && (!wake || *due < *wake)) wake = due;
    if (e.source.fd < 0) continue;
    short events = POLLIN;
    if (e.source.wantsWrite && e.source.wantsWrite()) events |= POLLOUT;
    fds_.push_back({e.source.fd, events, 0});
    polled_.push_back(e.id);
  }
  int timeout = maxWaitMs;
  if (wake) timeout = static_cast<int>(std::min<std::uint64_t>(*wake > nowMs ? *wake - nowMs : 0, maxWaitMs));
  if (pollAwakeUntil(fds_, timeout, awakeUntil) < 0 && errno != EINTR) return false;

  // A callback may add or remove sources: each is looked up by its id.
  ready_.clear();
  std::size_t polled = 0;
  for (const Entry& e : sources_) {
    short revents = 0;
    if (polled < polled_.size() && polled_[polled] == e.id) revents = fds_[polled++].revents;
    bool due = e.source.dueMs && e.source.dueMs();
    if (revents || due) ready_.emplace_back(e.id, revents);
  }
  for (const auto& [readyId, revents] : ready_) {
    const SourceId id = readyId;  // a lambda may not capture a structured binding before C++20's fix
    auto it = std::find_if(sources_.begin(), sources_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == sources_.end()) continue;
    auto callback = it->source.ready;  // the source may remove itself
    callback(revents);
  }
  return true;
}

}  // namespace velmar::server
