// The desktop server: one per prefix. It owns what the window system shares
// between processes and serves the programs over a Unix socket from a single
// thread, so every request sees the desktop in one consistent state. Only
// the screen is composed elsewhere, on the render thread, from pictures of
// the desktop this thread hands over (RenderThread).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keyboard/Keyboard.h"
#include "protocol/Channel.h"
#include "protocol/Protocol.h"
#include "server/Channels.h"
#include "server/Desktop.h"
#include "server/LockScreen.h"
#include "server/Mouse.h"
#include "server/Paint.h"
#include "server/RenderThread.h"
#include "server/Scene.h"
#include "server/Semaphores.h"
#include "server/ShellObjects.h"
#include "server/Snapshot.h"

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
  void listenOn(protocol::UniqueFd listener) { listener_ = std::move(listener); }
  std::vector<std::uint64_t> acceptClients();
  // False when the peer was dropped.
  bool receive(std::uint64_t client);
  // Answers the viewers' frames and the screenshots asked for, as the
  // serving loop does between requests; then waits until the render thread
  // has done what it was given, and answers that too (the fuzz target's).
  void serveFramesToTheEnd();

 private:
  struct Queue {
    std::uint32_t hmq = 0;
    std::uint64_t client = 0;
    std::uint32_t pid = 0;
    std::uint32_t tid = 0;
    bool cancelShutdown = false;
  };
  struct Outgoing {
    protocol::Bytes frame;
    protocol::UniqueFd fd;
    std::size_t sent = 0;
  };
  struct Client {
    std::uint64_t id = 0;
    protocol::UniqueFd fd;
    std::uint32_t pid = 0;
    bool hello = false;
    std::string program;
    protocol::FrameAssembler in;
    std::deque<Outgoing> out;
    std::size_t outBytes = 0;
    std::uint32_t snapshotSlot = protocol::snapshot::kClients;
    std::uint32_t lastSerial = 0;  // of its last numbered request handled
  };
  struct PendingSend {
    std::uint64_t sender = 0;
    std::uint32_t serial = 0;
    std::uint64_t target = 0;
  };
  struct PendingInput {
    std::uint64_t client = 0;  // who injected it, answered when it is done
    std::uint32_t serial = 0;
    bool last = false;
    protocol::InputRecord record;
  };
  struct InFlight {
    std::uint32_t serial = 0;
    std::uint64_t client = 0;
    std::uint64_t deadlineMs = 0;
    PendingInput input;
    // How long after the input went out the server looks for the program's
    // answer awake, before it sleeps. A hook's answer comes within tens of
    // microseconds; sleeping and being woken for it costs as much again
    // where an idle CPU halts, and the next key waits behind it. A program
    // that takes longer is busy, and is waited for asleep.
    static constexpr auto kAnswerLook = std::chrono::microseconds(50);
    // Set when the server first waits after the input went out; the write
    // that wakes the program may itself take a good part of the time.
    std::chrono::steady_clock::time_point lookUntil{};
  };
  struct SharedArea {
    protocol::UniqueFd fd;
    std::uint32_t size = 0;
    bool moduleData = false;  // lives as long as the desktop
    std::set<std::uint32_t> pids;
  };

  // ---- connection plumbing
  void readClient(Client& c);
  void writeClient(Client& c);
  // Writes what waits for every program, as far as the sockets take it.
  void writeWaiting();
  // The programs read from since the last writeWaiting().
  std::vector<std::uint64_t> spoke_;
  // Programs that something was queued for since their queue was last empty
  // (or since the last writeWaiting()).
  std::vector<std::uint64_t> fresh_;
  // Writes at once what waits for programs other than the one whose request
  // was just handled.
  void writeToOthers(std::uint64_t speaker);
  void drop(std::uint64_t id, const char* why);
  void dispatch(Client& c, protocol::Frame& frame);
  template <class Req>
  void dispatchOne(Client& c, protocol::Frame& frame);
  template <class Rec>
  void send(Client& c, std::uint16_t kind, std::uint32_t serial, const Rec& rec, protocol::UniqueFd fd = {});
  template <class Req, class Rep>
  void reply(std::uint64_t client, std::uint32_t serial, const Rep& rep);
  template <class Ev>
  void sendEvent(std::uint64_t client, const Ev& ev);
  Client* client(std::uint64_t id);
  Queue* queueOfWindow(std::uint32_t hwnd);
  std::uint64_t nowMs() const;
  void notifyWindow(const Window& w, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2);
  void broadcastHooks();
  void endProcess(Client& c);

  // ---- channels between two programs (Channels.cpp)
  std::optional<protocol::ChannelReply> handle(Client&, const protocol::OpenChannel&, std::uint32_t);
  // After a request of `c` was handled and what it made for others written:
  // the fences of its channels move.
  void channelsAfterRequest(Client& c, std::uint32_t serial);
  // Everything waiting for `c` is on its socket: the fences into it move.
  void channelsDrained(Client& c);
  // Before the speaker's request makes the desktop write to `to`: entries
  // the speaker wrote to `to` before the request are taken first.
  void drainBeforeWriting(Client& to);
  void closeChannels(std::uint64_t client);
  ChannelTable channels_;
  std::uint64_t speaker_ = 0;  // whose request is being handled
  std::uint32_t speakerSerial_ = 0;

  // ---- requests; a handler returns no reply when it answers later
  std::optional<protocol::HelloReply> handle(Client&, const protocol::Hello&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::CreateQueue&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::DestroyQueue&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::CancelShutdown&, std::uint32_t);
  std::optional<protocol::CreateWindowReply> handle(Client&, const protocol::CreateWindow&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::DestroyWindow&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetWindowPos&, std::uint32_t);
  std::optional<protocol::WindowPosReply> handle(Client&, const protocol::QueryWindowPos&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetActive&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetFocus&, std::uint32_t);
  std::optional<protocol::ActiveReply> handle(Client&, const protocol::QueryActive&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::QueryWindow&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::WindowFromId&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetWindowText&, std::uint32_t);
  std::optional<protocol::WindowInfoReply> handle(Client&, const protocol::QueryWindowInfo&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetRestore&, std::uint32_t);
  std::optional<protocol::CountReply> handle(Client&, const protocol::QueryRestore&, std::uint32_t);
  std::optional<protocol::WindowListReply> handle(Client&, const protocol::ListWindows&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::PostMsg&, std::uint32_t);
  std::optional<protocol::SendReply> handle(Client&, const protocol::SendMsg&, std::uint32_t);
  void handle(Client&, const protocol::SendReturn&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::InjectInput&, std::uint32_t);
  void handle(Client&, const protocol::InputDone&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetHook&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::ReleaseHook&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::AddSwitchEntry&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::ChangeSwitchEntry&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::RemoveSwitchEntry&, std::uint32_t);
  std::optional<protocol::SwitchListReply> handle(Client&, const protocol::QuerySwitchList&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::QuerySwitchHandle&, std::uint32_t);
  std::optional<protocol::SwitchEntryReply> handle(Client&, const protocol::QuerySwitchEntry&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SwitchToProgram&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::Lockup&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::Unlock&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::Shutdown&, std::uint32_t);
  std::optional<protocol::StatusReply> handle(Client&, const protocol::QueryStatus&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::CreateEventSem&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::OpenEventSem&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::CloseEventSem&, std::uint32_t);
  std::optional<protocol::SharedMemReply> handle(Client&, const protocol::AllocSharedMem&, std::uint32_t);
  std::optional<protocol::SharedMemReply> handle(Client&, const protocol::GetSharedMem&, std::uint32_t);
  // menus and alarms (Ui.cpp)
  void handle(Client&, const protocol::SetMenuState&, std::uint32_t);
  std::optional<protocol::MenuStateReply> handle(Client&, const protocol::QueryMenuState&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetFrameIcon&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::Alarm&, std::uint32_t);
  std::optional<protocol::AlarmListReply> handle(Client&, const protocol::QueryAlarms&, std::uint32_t);

  // ---- enabling, capture, parents and mapping (WindowRequests.cpp)
  std::optional<protocol::CreateWindowsReply> handle(Client&, const protocol::CreateWindows&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetWindowBits&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetCapture&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::QueryCapture&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetParent&, std::uint32_t);
  std::optional<protocol::OffsetReply> handle(Client&, const protocol::MapWindowPoints&, std::uint32_t);
  std::optional<protocol::PointerPosReply> handle(Client&, const protocol::QueryPointerPos&, std::uint32_t);
  std::optional<protocol::ControlInfoReply> handle(Client&, const protocol::DescribeControl&, std::uint32_t);
  void handle(Client&, const protocol::ControlDescribed&, std::uint32_t);
  // A question to a control whose process went, or did not answer it.
  void abandonDescribes(std::uint64_t client, std::uint64_t token = 0);
  // The window holding the mouse by WinSetCapture, while it exists.
  std::uint32_t explicitCapture();
  // ---- the shell's objects (ObjectRequests.cpp)
  std::optional<protocol::HandleReply> handle(Client&, const protocol::CreateObject&, std::uint32_t);
  std::optional<protocol::ObjectListReply> handle(Client&, const protocol::QueryObjects&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::OpenObject&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::DestroyObject&, std::uint32_t);
  // Posts to the shell's desktop window; false when there is none.
  bool postToShell(std::uint32_t msg, std::uint64_t mp1);
  // The objects, read from their file at the first request that needs them.
  ShellObjects& objects();

  // ---- drawing, painting, screenshots and the mouse (PaintRequests.cpp, MouseInput.cpp)
  void handle(Client&, const protocol::DrawBatch&, std::uint32_t);
  std::optional<protocol::PaintReply> handle(Client&, const protocol::BeginPaint&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::InvalidateRect&, std::uint32_t);
  std::optional<protocol::DrawsReply> handle(Client&, const protocol::QueryDraws&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetPointer&, std::uint32_t);
  // Sends WM_PAINT to the windows that became invalid since the last call.
  void paintChanges();
  // The same, after a request that can move, show, hide or restack windows.
  void paintChangesAfter(protocol::Kind kind);
  void postToWindow(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2);
  // WM_PAINT for a window newly invalid, naming its invalid area.
  void postPaint(std::uint32_t hwnd);
  // Turns a mouse event into window messages and the desktop's own actions.
  void mouseInput(const PendingInput& p);
  void pressButton(std::uint32_t button, std::int32_t x, std::int32_t y, std::vector<MouseMessage>& out);
  void releaseButton(std::uint32_t button, std::int32_t x, std::int32_t y, std::vector<MouseMessage>& out);
  void takeBorder(const Window& frame, std::int32_t x, std::int32_t y);
  void sizeFrameTo(std::int32_t x, std::int32_t y);
  // Hands out the next mouse message; false when none waits.
  bool sendMouseMessage();
  struct MouseOut {
    MouseMessage message;
    PendingInput input;  // answered when this message is done
  };

  // ---- the live viewer's frames and screenshots (ViewRequests.cpp)
  std::optional<protocol::FrameReply> handle(Client&, const protocol::QueryFrame&, std::uint32_t);
  std::optional<protocol::ScreenshotReply> handle(Client&, const protocol::Screenshot&, std::uint32_t);
  // Counts a change of the screen after a request that may have made one.
  void screenMayHaveChanged(protocol::Kind kind);
  // Sends what the render thread has finished, and hands it the frames
  // and screenshots that are due, with a picture of the desktop, when it
  // is free; never waits for it.
  void answerFrameWaiters();
  void deliverFrames(std::vector<RenderThread::Answer>& answers);
  // A screenshot waits for the render thread with a picture of the desktop as it is now.
  void queueShot(RenderThread::ShotAsk shot);
  // A viewer gone: the render thread forgets which frame it had.
  void forgetViewer(std::uint64_t client);
  struct FrameWaiter {
    std::uint64_t client = 0;
    std::uint32_t serial = 0;
    bool pointer = true;
    std::uint64_t since = 0;  // the generation the viewer has
    bool mayWait = true;      // else answered with the next frame, changed or not
  };

  // ---- the system input queue: one message out at a time
  void pumpInput();
  void finishInput(std::uint32_t serial);
  void completeInjection(const PendingInput& input);

  // ---- the lock-up (LockScreen.cpp, LockupRequests.cpp)
  // Input that arrives while the desktop is locked: keys go to the lock
  // screen's prompt, clicks nowhere; never into the system input queue.
  void lockedInput(const protocol::InjectInput& req);
  // Runs the password answers that are due.
  void collectLockup();
  // After an unlock: the keys that were down when the lock came and came up
  // during it go up for the program that has the focus, as the keyboard
  // would have said, so that none stays down for it.
  void releaseKeysHeldAtLock();

  // ---- shut-down
  void postQuitToQueues();
  void advanceShutdown();
  void spawnShell();
  // Reaps the children whose end the signal descriptor reports.
  void reapChildren(int signals);

  Options options_;
  std::chrono::steady_clock::time_point start_;
  Desktop desktop_;
  SnapshotWriter snapshot_;
  Semaphores semaphores_;
  keyboard::Keyboard keyboard_;
  std::vector<keyboard::KeyId> heldAtLock_;  // keys down when the desktop was locked
  protocol::UniqueFd listener_;
  std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
  std::map<std::uint32_t, Queue> queues_;
  std::vector<protocol::HookInfo> hooks_;
  std::map<std::uint64_t, PendingSend> sends_;
  std::map<std::uint64_t, PendingSend> describes_;  // questions to controls, by token
  std::map<std::string, SharedArea> shared_;
  std::deque<PendingInput> input_;
  std::optional<InFlight> inFlight_;
  std::uint64_t nextClient_ = 1;
  std::uint32_t nextQueue_ = 0x10001u;
  std::uint32_t nextHook_ = 1;
  std::uint32_t nextInput_ = 1;
  std::uint64_t nextToken_ = 1;
  bool shuttingDown_ = false;
  bool finished_ = false;
  std::uint64_t shutdownSinceMs_ = 0;
  int shellPid_ = -1;

  // ---- menus and alarms (Ui.cpp)
  std::deque<protocol::AlarmRecord> alarms_;
  Paints paints_;
  MouseState mouse_;
  std::deque<MouseOut> mouseOut_;

  // ---- the live viewer's frames and screenshots (ViewRequests.cpp)
  std::uint64_t screenGeneration_ = 1;
  std::vector<FrameWaiter> frameWaiters_;
  std::vector<RenderThread::ShotAsk> shotWaiters_;
  std::set<std::uint64_t> viewers_;           // clients that asked for frames
  std::vector<std::uint64_t> goneViewers_;    // ... and have gone since the last job
  SceneTaker scenes_;

  // ---- the shell's objects (ObjectRequests.cpp)
  ShellObjects objects_;
  bool objectsLoaded_ = false;
  // ---- the lock-up: after options_, whose password check it keeps
  LockScreen lockup_;
  std::vector<std::string> fontFiles_;
  // The render thread, started when the first frame or screenshot is asked
  // for; last, so that it ends first.
  std::optional<RenderThread> render_;
};

}  // namespace velmar::server
