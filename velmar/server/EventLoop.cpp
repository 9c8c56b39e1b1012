#include "server/EventLoop.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmar::server {

namespace {

static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT && EPOLLERR == POLLERR && EPOLLHUP == POLLHUP,
              "a callback hears what poll() would have said");

// Waits as epoll_wait() does, but until `awakeUntil` looks without sleeping,
// giving the CPU to whatever else is ready there in between (the program
// whose answer is awaited may have been woken on this very CPU).
int waitAwakeUntil(int epoll, std::vector<epoll_event>& events, int timeoutMs, EventLoop::Clock::time_point awakeUntil) {
  const int most = static_cast<int>(events.size());
  while (EventLoop::Clock::now() < awakeUntil) {
    if (int n = ::epoll_wait(epoll, events.data(), most, 0)) return n;
    ::sched_yield();
  }
  return ::epoll_wait(epoll, events.data(), most, timeoutMs);
}

}  // namespace

EventLoop::EventLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

EventLoop::~EventLoop() {
  for (const Entry& e : sources_)
    if (e.ownsWatched) ::close(e.watched);
  if (epoll_ >= 0) ::close(epoll_);
}

EventLoop::SourceId EventLoop::add(Source source) {
  SourceId id = next_++;
  Entry e{id, std::move(source)};
  if (e.source.fd >= 0) {
    // Without a descriptor to spare, the source's own is watched.
    e.watched = ::fcntl(e.source.fd, F_DUPFD_CLOEXEC, 0);
    e.ownsWatched = e.watched >= 0;
    if (!e.ownsWatched) e.watched = e.source.fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, e.watched, &ev) == 0) e.events = EPOLLIN;
  }
  sources_.push_back(std::move(e));
  return id;
}

void EventLoop::remove(SourceId id) {
  std::erase_if(sources_, [this, id](const Entry& e) {
    if (e.id != id) return false;
    // Closing the loop's own descriptor of it ends the watch as well.
    if (e.ownsWatched) ::close(e.watched);
    else if (e.events) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, e.watched, nullptr);
    return true;
  });
}

bool EventLoop::turn(std::uint64_t nowMs, int maxWaitMs, Clock::time_point awakeUntil) {
  std::optional<std::uint64_t> wake;
  for (Entry& e : sources_) {
    if (e.source.dueMs)
      if (auto due = e.source.dueMs(); due && (!wake || *due < *wake)) wake = due;
    if (e.events == 0) continue;
    std::uint32_t events = EPOLLIN;
    if (e.source.wantsWrite && e.source.wantsWrite()) events |= EPOLLOUT;
    if (events == e.events) continue;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = e.id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, e.watched, &ev) == 0) e.events = events;
  }
  int timeout = maxWaitMs;
  if (wake) timeout = static_cast<int>(std::min<std::uint64_t>(*wake > nowMs ? *wake - nowMs : 0, maxWaitMs));
  events_.resize(std::max<std::size_t>(sources_.size(), 1));
  int n = waitAwakeUntil(epoll_, events_, timeout, awakeUntil);
  if (n < 0 && errno != EINTR) return false;
  n = std::max(n, 0);

  // In the order the sources registered, which is the order of their ids.
  // A callback may add or remove sources: each is looked up by its id.
  std::sort(events_.begin(), events_.begin() + n,
            [](const epoll_event& a, const epoll_event& b) { return a.data.u64 < b.data.u64; });
  ready_.clear();
  int k = 0;
  for (const Entry& e : sources_) {
    while (k < n && events_[k].data.u64 < e.id) ++k;
    short revents = k < n && events_[k].data.u64 == e.id ? static_cast<short>(events_[k].events) : 0;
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
