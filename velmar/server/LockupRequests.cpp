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
  // The keys down now have gone down for a program; the keyboard goes on
  // following them through the lock, so that the ones released meanwhile
  // can go up for a program after it.
  heldAtLock_.clear();
  for (unsigned k = 0; k < 256; ++k)
    if (keyboard_.isDown(static_cast<keyboard::KeyId>(k))) heldAtLock_.push_back(static_cast<keyboard::KeyId>(k));
  // What was typed before the lock and still waits is not handed out after
  // an unlock, perhaps much later: the lock ends it. The keyboard still
  // sees it, as it saw the keys.
  std::deque<PendingInput> waiting;
  waiting.swap(input_);
  for (const PendingInput& p : waiting) {
    if (p.record.device == kKeyboard)
      keyboard_.press({static_cast<keyboard::KeyId>(p.record.key), static_cast<keyboard::Action>(p.record.action)});
    completeInjection(p);
  }
  std::deque<MouseOut> clicks;
  clicks.swap(mouseOut_);
  for (const MouseOut& o : clicks) completeInjection(o.input);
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
        keyboard_.press({static_cast<keyboard::KeyId>(r.key), static_cast<keyboard::Action>(r.action)});
    changed |= lockup_.key(m.mp1, m.mp2);
  }
  if (changed) ++screenGeneration_;
}

void Server::collectLockup() {
  bool wasLocked = lockup_.locked();
  if (!lockup_.collect(nowMs())) return;
  if (wasLocked && !lockup_.locked()) releaseKeysHeldAtLock();
  ++screenGeneration_;
}

void Server::releaseKeysHeldAtLock() {
  // Ahead of what is typed after the unlock, asked for by nobody.
  for (auto k = heldAtLock_.rbegin(); k != heldAtLock_.rend(); ++k) {
    if (keyboard_.isDown(*k)) continue;  // held all through: its own release follows
    PendingInput up;
    up.record = InputRecord{kKeyboard, *k, static_cast<std::uint32_t>(keyboard::Action::Up)};
    input_.push_front(up);
  }
  heldAtLock_.clear();
  pumpInput();
}

}  // namespace velmar::server
