// The desktop server: one per prefix. It serves the programs over a Unix
// socket from a single thread, so every request sees the desktop in one
// consistent state. What the window system shares between processes lives
// in owners, one for each kind of state, each with the handlers of the
// requests about it (the protocol table names the owner of every request)
// and its own removal of an ended program's part. The server keeps the
// connections, the loop and the dispatch. Only the screen is composed
// elsewhere, on the render thread, from pictures of the desktop this thread
// hands over (RenderThread), and the lock-up's password is checked on its
// worker (LockScreen); neither changes the desktop's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/Channel.h"
#include "protocol/Protocol.h"
#include "server/Alarms.h"
#include "server/Channels.h"
#include "server/Client.h"
#include "server/DesktopLock.h"
#include "server/Display.h"
#include "server/EventLoop.h"
#include "server/Hooks.h"
#include "server/Input.h"
#include "server/Painting.h"
#include "server/Queues.h"
#include "server/Semaphores.h"
#include "server/Sends.h"
#include "server/Session.h"
#include "server/SharedMemory.h"
#include "server/Shell.h"
#include "server/Snapshot.h"
#include "server/Windows.h"

namespace velmar::server {

struct Options {
  std::string socketPath;       // empty: no listening socket (tests, fuzzing)
  std::string shellProgram;     // empty: no shell
  Screen screen;
  char bootDrive = 'C';
  // Where the shell's objects are kept (empty: in memory only), and the
  // classes the shell refuses to create (a test switch).
  std::string objectsFile;
  std::vector<std::string> refuseObjectClasses;
  // Checks the lock-up password; the server never sees the stored secret.
  std::function<bool(const std::string&)> checkPassword;
  // A test switch: while this file exists, the render thread holds each
  // frame it has taken before composing it (RenderThread).
  std::string holdFramesWhile;
};

class Server {
 public:
  explicit Server(Options options);
  ~Server();

  // Serves until the desktop ends; returns the process exit code.
  int run();

  // Adds a peer on an already connected socket (also used by tests).
  std::uint64_t addClient(protocol::UniqueFd fd, std::uint32_t pid);
  // Handles bytes as if they had come from the client (the fuzz target's
  // entry); returns false when the client was dropped.
  bool feed(std::uint64_t client, std::span<const std::uint8_t> bytes);

  // The front door, also for the fuzz target: listen on a socket made
  // elsewhere, take the peers that wait there (each one's credentials
  // checked) and read what a peer has sent, as the serving loop does.
  void listenOn(protocol::UniqueFd listener);
  std::vector<std::uint64_t> acceptClients();
  // False when the peer was dropped.
  bool receive(std::uint64_t client);
  // Answers the viewers' frames and the screenshots asked for, as the
  // serving loop does between requests; then waits until the render thread
  // has done what it was given, and answers that too (the fuzz target's).
  void serveFramesToTheEnd();

  // ---- for the owners: what they answer and tell the programs goes out here,
  // queued for the program and written when the turn ends.
  template <class Rec>
  void send(Client& c, std::uint16_t kind, std::uint32_t serial, const Rec& rec, protocol::UniqueFd fd = {}) {
    protocol::Bytes frame = protocol::encodeFrame(kind, serial, rec, fd ? protocol::kFlagDescriptor : 0);
    queueFrame(c, std::move(frame), std::move(fd));
  }
  // The answer to a request of `client` handled earlier; none when it has gone.
  template <class Req, class Rep>
  void reply(std::uint64_t client, std::uint32_t serial, const Rep& rep) {
    if (Client* c = this->client(client)) send(*c, replyKind(protocol::KindOf<Req>::value), serial, rep);
  }
  template <class Ev>
  void sendEvent(std::uint64_t client, const Ev& ev) {
    if (Client* c = this->client(client)) send(*c, static_cast<std::uint16_t>(protocol::KindOf<Ev>::value), 0, ev);
  }
  static constexpr std::uint16_t replyKind(protocol::Kind kind) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(kind) | protocol::kReplyBit);
  }
  Client* client(std::uint64_t id);
  template <class F>
  void forEachClient(F f) {
    for (auto& [id, c] : clients_) f(*c);
  }
  std::size_t clientCount() const { return clients_.size(); }
  // Drops the program, and everything it made goes.
  void drop(std::uint64_t id, const char* why);
  // Milliseconds since the desktop started.
  std::uint64_t nowMs() const;
  // After a change that came from no request: the windows it uncovered
  // paint, the screen counts a change, the shared picture shows it.
  void settle();
  // The screen shows something else than before.
  void screenChanged() { display_.changed(); }
  SnapshotWriter& snapshot() { return snapshot_; }
  Desktop& desktop() { return windows_.desktop(); }
  Paints& paints() { return painting_.paints(); }

  // The owners, each named in the protocol table beside the requests it handles.
  Session& session() { return session_; }
  Windows& windows() { return windows_; }
  Queues& queues() { return queues_; }
  Sends& sends() { return sends_; }
  Input& input() { return input_; }
  Hooks& hooks() { return hooks_; }
  Semaphores& semaphores() { return semaphores_; }
  SharedMemory& sharedMemory() { return sharedMemory_; }
  Painting& painting() { return painting_; }
  Display& display() { return display_; }
  Shell& shell() { return shell_; }
  DesktopLock& lock() { return lock_; }
  Channels& channels() { return channels_; }
  Alarms& alarms() { return alarms_; }

 private:
  static protocol::UniqueFd listenAt(const std::string& path);
  void readClient(Client& c);
  void writeClient(Client& c);
  // Writes what waits for every program, as far as the sockets take it.
  void writeWaiting();
  // Writes at once what waits for programs other than the one whose request
  // was just handled.
  void writeToOthers(std::uint64_t speaker);
  void queueFrame(Client& c, protocol::Bytes frame, protocol::UniqueFd fd);
  void push(Client& c, protocol::Bytes frame, protocol::UniqueFd fd);
  void dispatch(Client& c, protocol::Frame& frame);
  // Decodes the request and has its owner (the protocol table's column)
  // handle it; a handler returns no reply when it answers later.
  template <class Req, class Owner>
  void dispatchOne(Owner& owner, Client& c, protocol::Frame& frame);
  void endProcess(const Client& c);

  Options options_;
  std::chrono::steady_clock::time_point start_;
  EventLoop loop_;
  protocol::UniqueFd listener_;
  std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
  std::uint64_t nextClient_ = 1;
  // The programs read from since the last writeWaiting().
  std::vector<std::uint64_t> spoke_;
  // Programs that something was queued for since their queue was last empty
  // (or since the last writeWaiting()).
  std::vector<std::uint64_t> fresh_;
  // Whose request is being handled: what it has the desktop write to another
  // program follows what it wrote to that one over their channel before.
  std::uint64_t speaker_ = 0;
  std::uint32_t speakerSerial_ = 0;
  SnapshotWriter snapshot_;

  Windows windows_;
  Session session_;
  Queues queues_;
  Sends sends_;
  Input input_;
  Hooks hooks_;
  Semaphores semaphores_;
  SharedMemory sharedMemory_;
  Painting painting_;
  Shell shell_;
  DesktopLock lock_;
  Channels channels_;
  Alarms alarms_;
  // Last, so that the render thread ends first.
  Display display_;
};

}  // namespace velmar::server
