/*
 * Keeps the alarms that programs sound in a bounded in-memory queue, stamped with wall-clock time
 * and process id, and copies them oldest first into a reply on request.
 */
#include "server/Alarms.h"

#include <chrono>

#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// Enough to see what a session sounded; the oldest go first.
constexpr std::size_t kMaxAlarms = 1000;

std::uint64_t wallClockMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::optional<Status> Alarms::handle(Client& c, const Alarm& req, std::uint32_t) {
  if (req.type > WA_ERROR) return Status{ERROR_INVALID_PARAMETER};
  // Dropping one before adding one keeps the queue at 1000 records or fewer.
  if (alarms_.size() >= kMaxAlarms) alarms_.pop_front();
  alarms_.push_back(AlarmRecord{wallClockMs(), c.pid, req.type});
  return Status{NO_ERROR};
}

std::optional<AlarmListReply> Alarms::handle(Client&, const QueryAlarms& req, std::uint32_t) {
  AlarmListReply rep;
  rep.alarms.assign(alarms_.begin(), alarms_.end());
  // The reply holds its own copy by now.
  if (req.clear) alarms_.clear();
  return rep;
}

}  // namespace velmar::server
