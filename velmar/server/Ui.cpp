// The desktop's side of menus and alarms: the copies of menus the owning
// programs keep current, so that the renderer can draw them and the
// `velmar` command can list them, and the record of alarms sounded.
#include <chrono>

#include "server/Server.h"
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

void Server::handle(Client& c, const SetMenuState& req, std::uint32_t) {
  Window* w = desktop_.find(req.hwnd);
  // Only the menu's own process speaks for it.
  if (!w || w->pid != c.pid) return;
  w->menu = req.state;
}

std::optional<MenuStateReply> Server::handle(Client&, const QueryMenuState& req, std::uint32_t) {
  MenuStateReply rep;
  const Window* w = desktop_.find(req.hwnd);
  if (!w) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  rep.state = w->menu;
  return rep;
}

std::optional<Status> Server::handle(Client& c, const Alarm& req, std::uint32_t) {
  if (req.type > WA_ERROR) return Status{ERROR_INVALID_PARAMETER};
  if (alarms_.size() >= kMaxAlarms) alarms_.pop_front();
  alarms_.push_back(AlarmRecord{wallClockMs(), c.pid, req.type});
  return Status{NO_ERROR};
}

std::optional<AlarmListReply> Server::handle(Client&, const QueryAlarms& req, std::uint32_t) {
  AlarmListReply rep;
  rep.alarms.assign(alarms_.begin(), alarms_.end());
  if (req.clear) alarms_.clear();
  return rep;
}

}  // namespace velmar::server
