#include "server/Hooks.h"

#include <algorithm>

#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

std::optional<Status> Hooks::handle(Client& c, const SetHook& req, std::uint32_t) {
  if (req.type != HK_INPUT || req.modulePath.empty() || req.procName.empty())
    return Status{ERROR_INVALID_PARAMETER};
  hooks_.push_back(HookInfo{next_++, req.type, c.pid, req.modulePath, req.procName});
  broadcast();
  return Status{NO_ERROR};
}

std::optional<Status> Hooks::handle(Client& c, const ReleaseHook& req, std::uint32_t) {
  auto it = std::find_if(hooks_.begin(), hooks_.end(), [&](const HookInfo& h) {
    return h.pid == c.pid && h.type == req.type && h.modulePath == req.modulePath && h.procName == req.procName;
  });
  if (it == hooks_.end()) return Status{ERROR_INVALID_PARAMETER};
  hooks_.erase(it);
  broadcast();
  return Status{NO_ERROR};
}

void Hooks::removeClient(const Client& c) {
  std::uint32_t pid = c.pid;
  if (std::erase_if(hooks_, [pid](const HookInfo& h) { return h.pid == pid; }) == 0) return;
  // Told as if the ending program were gone from the table already.
  broadcast(c.id);
}

void Hooks::broadcast(std::uint64_t except) {
  HooksEvent ev{hooks_};
  server_.forEachClient([&](Client& other) {
    if (other.id != except && other.hello) server_.sendEvent(other.id, ev);
  });
}

}  // namespace velmar::server
