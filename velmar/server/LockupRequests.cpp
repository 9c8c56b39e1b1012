// The lock-up requests, and input that arrives while the desktop is locked.
#include <algorithm>

#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

std::optional<Status> Server::handle(Client&, const protocol::Lockup&, std::uint32_t) {
  if (lockup_.locked()) return Status{NO_ERROR};
  lockup_.lock();
  input_.dropWaiting();
  ++screenGeneration_;
  return Status{NO_ERROR};
}

std::optional<Status> Server::handle(Client& c, const Unlock& req, std::uint32_t serial) {
  if (!lockup_.locked()) return Status{NO_ERROR};
  std::uint64_t id = c.id;
  lockup_.tryPassword(id, req.password, [this, id, serial](bool unlocked) {
    reply<Unlock>(id, serial, Status{unlocked ? NO_ERROR : static_cast<std::uint32_t>(ERROR_ACCESS_DENIED)});
  });
  return std::nullopt;
}

void Server::lockedInput(const InjectInput& req) {
  bool changed = false;
  for (const InputRecord& r : req.events) {
    if (r.device != kKeyboard) continue;
    // The keyboard still tracks Shift and Caps Lock, so the prompt gets the
    // characters as typed.
    keyboard::CharMessage m =
        input_.keyboard().press({static_cast<keyboard::KeyId>(r.key), static_cast<keyboard::Action>(r.action)});
    changed |= lockup_.key(m.mp1, m.mp2);
  }
  if (changed) ++screenGeneration_;
}

void Server::collectLockup() {
  bool wasLocked = lockup_.locked();
  if (!lockup_.collect(nowMs())) return;
  if (wasLocked && !lockup_.locked()) input_.keyboard().releaseAll();
  ++screenGeneration_;
}

}  // namespace velmar::server
