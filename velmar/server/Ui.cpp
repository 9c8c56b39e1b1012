// The desktop's side of menus, message boxes and alarms: the copies the
// owning programs keep current, so that the renderer can draw them and the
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

// A box whose window went without saying so (its process ended) gives its
// owner back.
template <class Owners>
void releaseGoneBoxes(Desktop& desktop, Owners& owners) {
  for (auto it = owners.begin(); it != owners.end();) {
    if (desktop.find(it->first)) {
      ++it;
      continue;
    }
    if (Window* owner = desktop.find(it->second.owner); owner && !it->second.wasDisabled) owner->style &= ~WS_DISABLED;
    it = owners.erase(it);
  }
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

std::optional<Status> Server::handle(Client& c, const SetMessageBox& req, std::uint32_t) {
  releaseGoneBoxes(desktop_, boxOwners_);
  Window* w = desktop_.find(req.hwnd);
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  if (req.present) {
    w->messageBox = req.info;
    Window* owner = desktop_.find(req.info.owner);
    if (owner && !boxOwners_.count(req.hwnd)) {
      boxOwners_[req.hwnd] = {owner->hwnd, (owner->style & WS_DISABLED) != 0};
      owner->style |= WS_DISABLED;
    }
    return Status{NO_ERROR};
  }
  w->messageBox.reset();
  if (auto it = boxOwners_.find(req.hwnd); it != boxOwners_.end()) {
    if (Window* owner = desktop_.find(it->second.owner); owner && !it->second.wasDisabled) owner->style &= ~WS_DISABLED;
    boxOwners_.erase(it);
  }
  return Status{NO_ERROR};
}

std::optional<MessageBoxListReply> Server::handle(Client&, const ListMessageBoxes&, std::uint32_t) {
  releaseGoneBoxes(desktop_, boxOwners_);
  MessageBoxListReply rep;
  for (const WindowInfo& info : desktop_.list(HWND_DESKTOP)) {
    const Window* w = desktop_.find(info.hwnd);
    if (w && w->messageBox) rep.boxes.push_back(MessageBoxEntry{w->hwnd, w->pid, *w->messageBox});
  }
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
