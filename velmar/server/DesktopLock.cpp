#include "server/DesktopLock.h"

#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

std::optional<Status> DesktopLock::handle(Client&, const Lockup&, std::uint32_t) {
  if (screen_.locked()) return Status{NO_ERROR};
  screen_.lock();
  server_.input().dropWaiting();
  server_.screenChanged();
  return Status{NO_ERROR};
}

std::optional<Status> DesktopLock::handle(Client& c, const Unlock& req, std::uint32_t serial) {
  if (!screen_.locked()) return Status{NO_ERROR};
  std::uint64_t id = c.id;
  screen_.tryPassword(id, req.password, [this, id, serial](bool unlocked) {
    server_.reply<Unlock>(id, serial, Status{unlocked ? NO_ERROR : static_cast<std::uint32_t>(ERROR_ACCESS_DENIED)});
  });
  return std::nullopt;
}

void DesktopLock::input(const InjectInput& req) {
  bool changed = false;
  for (const InputRecord& r : req.events) {
    if (r.device != kKeyboard) continue;
    // The keyboard still tracks Shift and Caps Lock, so the prompt gets the
    // characters as typed.
    keyboard::CharMessage m = server_.input().keyboard().press(
        {static_cast<keyboard::KeyId>(r.key), static_cast<keyboard::Action>(r.action)});
    changed |= screen_.key(m.mp1, m.mp2);
  }
  if (changed) server_.screenChanged();
}

void DesktopLock::watch(EventLoop& loop) {
  loop.add({screen_.readyFd(), [this](short) { collect(); }, {}, [this] { return screen_.nextDueMs(); }});
}

void DesktopLock::collect() {
  bool wasLocked = screen_.locked();
  if (!screen_.collect(server_.nowMs())) return;
  if (wasLocked && !screen_.locked()) server_.input().releaseKeysHeldAtLock();
  server_.screenChanged();
}

}  // namespace velmar::server
