// The system input queue: keys and mouse events as the keyboard and mouse
// (or `velmar`, or a viewer) give them, handed out one message at a time.
// The next message goes out only when the thread that took the last one
// comes back for more, or after a timeout, so that a hot key that switches
// windows sends the keys after it to the new window. The mouse's part
// (MouseInput.cpp) turns its events into messages for the window under the
// pointer and into the desktop's own handling of frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "keyboard/Keyboard.h"
#include "protocol/Protocol.h"
#include "server/Client.h"
#include "server/EventLoop.h"
#include "server/Mouse.h"

namespace velmar::server {

class Server;
class Desktop;
struct Window;

class Input {
 public:
  explicit Input(Server& server) : server_(server) {}

  std::optional<protocol::Status> handle(Client&, const protocol::InjectInput&, std::uint32_t);
  void handle(Client&, const protocol::InputDone&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetCapture&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::QueryCapture&, std::uint32_t);
  std::optional<protocol::PointerPosReply> handle(Client&, const protocol::QueryPointerPos&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetPointer&, std::uint32_t);
  // What the program injected is dropped; a message it took no longer holds the queue.
  void removeClient(const Client& c);

  // The lock ends what waits: it is not handed out after an unlock, perhaps
  // much later. The keyboard still sees what was typed, and goes on
  // following the keys down now through the lock.
  void dropWaiting();
  // After an unlock: the keys that were down when the lock came and came up
  // during it go up for the program that has the focus, as the keyboard
  // would have said, so that none stays down for it.
  void releaseKeysHeldAtLock();
  keyboard::Keyboard& keyboard() { return keyboard_; }
  MouseState& mouse() { return mouse_; }
  // Messages waiting and in flight.
  std::size_t pending() const { return queue_.size() + (inFlight_ ? 1 : 0); }

  // A program that took a message and does not come back for the next one
  // holds the queue only so long: a timer on the loop.
  void watchTimeout(EventLoop& loop);
  // Until when the loop looks for the answer to the message in flight awake.
  std::chrono::steady_clock::time_point lookAwakeUntil();

 private:
  struct Pending {
    std::uint64_t client = 0;  // who injected it, answered when it is done
    std::uint32_t serial = 0;
    bool last = false;
    protocol::InputRecord record;
  };
  struct InFlight {
    std::uint32_t serial = 0;
    std::uint64_t client = 0;
    std::uint64_t deadlineMs = 0;
    Pending input;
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
  struct MouseOut {
    MouseMessage message;
    Pending input;  // answered when this message is done
  };

  void pump();
  void finish(std::uint32_t serial);
  void complete(const Pending& input);
  // Hands the message to the program of the window's queue and waits for it.
  void handOut(std::uint64_t client, const Pending& input, const protocol::InputEvent& event);

  // ---- the mouse (MouseInput.cpp)
  void mouseInput(const Pending& p);
  void pressButton(std::uint32_t button, std::int32_t x, std::int32_t y, std::vector<MouseMessage>& out);
  void releaseButton(std::uint32_t button, std::int32_t x, std::int32_t y, std::vector<MouseMessage>& out);
  // A frame sized by its border with the mouse.
  void takeBorder(const Window& frame, std::int32_t x, std::int32_t y);
  void sizeFrameTo(std::int32_t x, std::int32_t y);
  // Hands out the next mouse message; false when none waits.
  bool sendMouseMessage();
  // The window holding the mouse by WinSetCapture, while it exists.
  std::uint32_t explicitCapture();
  Desktop& desktop();

  Server& server_;
  keyboard::Keyboard keyboard_;
  std::vector<keyboard::KeyId> heldAtLock_;  // keys down when the desktop was locked
  MouseState mouse_;
  std::deque<Pending> queue_;
  std::deque<MouseOut> mouseOut_;
  std::optional<InFlight> inFlight_;
  std::uint32_t nextInput_ = 1;
};

}  // namespace velmar::server
