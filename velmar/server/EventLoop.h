// The server's one event loop. Every source it waits on - the listening
// socket, the children's ends, the lock-up's worker, the render thread, each
// program's socket - registers itself here with what to do when it is ready;
// a source without a descriptor is a timer. One turn waits for the first of
// them and runs the callbacks of those that are ready, in the order they
// registered. The callbacks run on the server's thread, the only one that
// touches the desktop's state. The kernel keeps the descriptors watched from
// one turn to the next (epoll), so that a wake-up costs the same with fifty
// programs on the desktop as with one, and a turn hears only of the sources
// that are ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>

namespace velmar::server {

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  using Clock = std::chrono::steady_clock;
  using SourceId = std::uint64_t;
  struct Source {
    int fd = -1;                        // none: a timer only
    std::function<void(short)> ready;   // with what poll() reported (0 for a timer)
    std::function<bool()> wantsWrite;   // asked each turn; none: reading only
    // When it must run next, in the server's milliseconds, whether or not
    // its descriptor is ready; none while nothing is due.
    std::function<std::optional<std::uint64_t>()> dueMs;
  };

  SourceId add(Source source);
  // Safe from inside a callback: a source removed during a turn is not run.
  void remove(SourceId id);

  // Waits until a source is ready or due, at most `maxWaitMs`, looking
  // without sleeping until `awakeUntil`, and runs what is ready. False when
  // waiting itself failed.
  bool turn(std::uint64_t nowMs, int maxWaitMs, Clock::time_point awakeUntil);

 private:
  struct Entry {
    SourceId id;
    Source source;
    // The loop's own duplicate of the source's descriptor, which is what
    // the kernel watches: a descriptor its owner closed and that was given
    // out again can never be taken for it.
    int watched = -1;
    bool ownsWatched = false;
    std::uint32_t events = 0;  // what the kernel watches it for; 0: not watched
  };
  int epoll_ = -1;
  std::vector<Entry> sources_;  // in the order they registered, so by id
  SourceId next_ = 1;
  // Kept from turn to turn to spare the allocation.
  std::vector<struct epoll_event> events_;
  std::vector<std::pair<SourceId, short>> ready_;
};

}  // namespace velmar::server
