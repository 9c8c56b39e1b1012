// The desktop's session: a program's greeting, which tells it what it must
// know of the desktop; the desktop's state as `velmar status` shows it; and
// the shut-down, which ends the programs first, then the shell, then the
// server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Protocol.h"
#include "server/Client.h"
#include "server/Desktop.h"

namespace velmar::server {

class Server;

class Session {
 public:
  Session(Server& server, const Screen& screen, char bootDrive)
      : server_(server), screen_(screen), bootDrive_(bootDrive) {}

  std::optional<protocol::HelloReply> handle(Client&, const protocol::Hello&, std::uint32_t);
  std::optional<protocol::StatusReply> handle(Client&, const protocol::QueryStatus&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::Shutdown&, std::uint32_t);

  // Looked up once when the desktop starts, and handed to every program
  // with its greeting.
  void findFonts();
  // Moves the shut-down on, once a turn; true when the desktop has ended.
  bool advanceShutdown();

 private:
  Server& server_;
  Screen screen_;
  char bootDrive_;
  std::vector<std::string> fontFiles_;
  bool shuttingDown_ = false;
  bool finished_ = false;
  std::uint64_t shutdownSinceMs_ = 0;
};

}  // namespace velmar::server
