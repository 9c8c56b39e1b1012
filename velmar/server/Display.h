// The screen as the desktop shows it: the live viewers' frames and the
// screenshots. A generation number counts the requests that can change what
// the screen shows; a viewer that is up to date waits, at no cost, until
// the next one. The render thread composes frames and shots from pictures
// of the desktop taken here, between requests; this thread never waits for
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/Protocol.h"
#include "server/Client.h"
#include "server/Desktop.h"
#include "server/EventLoop.h"
#include "server/RenderThread.h"
#include "server/Scene.h"

namespace velmar::server {

class Server;

class Display {
 public:
  // `holdFramesWhile`: a test switch (RenderThread).
  Display(Server& server, EventLoop& loop, std::string holdFramesWhile)
      : server_(server), loop_(loop), holdFramesWhile_(std::move(holdFramesWhile)) {}

  std::optional<protocol::FrameReply> handle(Client&, const protocol::QueryFrame&, std::uint32_t);
  std::optional<protocol::ScreenshotReply> handle(Client&, const protocol::Screenshot&, std::uint32_t);
  // A viewer gone: the render thread forgets which frame it had.
  void removeClient(const Client& c);

  // The screen shows something else than before.
  void changed() { ++generation_; }
  // Counts a change of the screen after a request that may have made one.
  void mayHaveChanged(protocol::Kind kind);
  // Sends what the render thread has finished, and hands it the frames
  // and screenshots that are due, with a picture of the desktop, when it
  // is free; never waits for it. The render thread, started on the first
  // ask, wakes the loop when it has finished.
  void answerWaiters();
  // The same, then waits until the render thread has done what it was
  // given, and answers that too (the fuzz target's).
  void serveToTheEnd();

 private:
  struct FrameWaiter {
    std::uint64_t client = 0;
    std::uint32_t serial = 0;
    bool pointer = true;
    std::uint64_t since = 0;  // the generation the viewer has
    bool mayWait = true;      // else answered with the next frame, changed or not
  };
  void deliver(std::vector<RenderThread::Answer>& answers);
  // A screenshot waits for the render thread with a picture of the desktop as it is now.
  void queueShot(RenderThread::ShotAsk shot);
  SceneTaker::What sceneOfTheScreen() const;

  Server& server_;
  EventLoop& loop_;
  std::string holdFramesWhile_;
  std::uint64_t generation_ = 1;
  std::vector<FrameWaiter> frameWaiters_;
  std::vector<RenderThread::ShotAsk> shotWaiters_;
  std::set<std::uint64_t> viewers_;         // clients that asked for frames
  std::vector<std::uint64_t> goneViewers_;  // ... and have gone since the last job
  SceneTaker scenes_;
  // Started when the first frame or screenshot is asked for; last, so that
  // it ends first.
  std::optional<RenderThread> render_;
};

}  // namespace velmar::server
