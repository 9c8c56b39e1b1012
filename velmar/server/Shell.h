// The desktop's side of the shell: its process, which the server starts and
// reaps, and its objects (folders and programs, kept in the prefix):
// WinCreateObject's requests, the list that the shell draws and `velmar
// objects` prints, and opening an object, which the shell does as it would
// on a double-click.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Protocol.h"
#include "server/Client.h"
#include "server/EventLoop.h"
#include "server/ShellObjects.h"

namespace velmar::server {

class Server;

class Shell {
 public:
  struct Settings {
    std::string program;  // empty: no shell
    // Where the objects are kept (empty: in memory only), and the classes
    // the shell refuses to create (a test switch).
    std::string objectsFile;
    std::vector<std::string> refuseClasses;
  };
  Shell(Server& server, Settings settings) : server_(server), settings_(std::move(settings)) {}

  std::optional<protocol::HandleReply> handle(Client&, const protocol::CreateObject&, std::uint32_t);
  std::optional<protocol::ObjectListReply> handle(Client&, const protocol::QueryObjects&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::OpenObject&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::DestroyObject&, std::uint32_t);
  void removeClient(const Client& c);

  // Starts the shell's process, its end watched on the loop.
  void start(EventLoop& loop);
  // Asks the shell's process to end.
  void stop();
  bool running() const { return pid_ > 0; }
  bool is(std::uint32_t pid) const { return static_cast<int>(pid) == pid_; }

 private:
  // The objects, read from their file at the first request that needs them.
  ShellObjects& objects();
  // Posts to the shell's desktop window; false when there is none.
  bool post(std::uint32_t msg, std::uint64_t mp1);
  void watchChildren(EventLoop& loop);
  // Reaps the children whose end the signal descriptor reports.
  void reapChildren();

  Server& server_;
  Settings settings_;
  int pid_ = -1;
  protocol::UniqueFd childEnded_;
  ShellObjects objects_;
  bool objectsLoaded_ = false;
};

}  // namespace velmar::server
