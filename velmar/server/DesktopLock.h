// The lock-up: while the desktop is locked, the screen shows only the lock
// screen's prompt, keys go to the prompt and no input reaches any program.
// The password is checked on the lock screen's worker thread (LockScreen),
// which answers through a source of the loop.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/Protocol.h"
#include "server/Client.h"
#include "server/EventLoop.h"
#include "server/LockScreen.h"

namespace velmar::server {

class Server;

class DesktopLock {
 public:
  DesktopLock(Server& server, LockScreen::Check checkPassword) : server_(server), screen_(std::move(checkPassword)) {}

  std::optional<protocol::Status> handle(Client&, const protocol::Lockup&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::Unlock&, std::uint32_t);

  bool locked() const { return screen_.locked(); }
  const LockPrompt& prompt() const { return screen_.prompt(); }
  // Input that arrives while the desktop is locked: keys go to the lock
  // screen's prompt, clicks nowhere; never into the system input queue.
  void input(const protocol::InjectInput& req);
  // A password check that ended, or a wrong password's delay that ran out.
  void watch(EventLoop& loop);

 private:
  void collect();

  Server& server_;
  LockScreen screen_;
};

}  // namespace velmar::server
