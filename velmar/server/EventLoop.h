// The server's one event loop. Every source it waits on - the listening
// socket, the children's ends, the lock-up's worker, the render thread, each
// program's socket - registers itself here with what to do when it is ready;
// a source without a descriptor is a timer. One turn waits for the first of
// them and runs the callbacks of those that are ready, in the order they
// registered. The callbacks run on the server's thread, the only one that
// touches the desktop's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <poll.h>

namespace velmar::server {

class EventLoop {
 public:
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
  };
  std::vector<Entry> sources_;
  SourceId next_ = 1;
  // Rebuilt every turn, kept to spare the allocation.
  std::vector<pollfd> fds_;
  std::vector<SourceId> polled_;
  std::vector<std::pair<SourceId, short>> ready_;
};

}  // namespace velmar::server
