#include "server/Display.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// Requests marked as only reading the desktop leave the screen as it was;
// every other request counts as a possible change.
bool leavesScreenAlone(Kind kind) { return (traitsOf(kind) & kLooksOnly) != 0; }

// More waiting frame requests than this from one viewer are answered with
// the next frame, changed or not.
constexpr std::size_t kMaxWaitingPerClient = 4;


}  // namespace

void Display::mayHaveChanged(Kind kind) {
  if (!leavesScreenAlone(kind)) ++generation_;
}

std::optional<FrameReply> Display::handle(Client& c, const QueryFrame& req, std::uint32_t serial) {
  auto mine = std::count_if(frameWaiters_.begin(), frameWaiters_.end(),
                            [&](const FrameWaiter& w) { return w.client == c.id; });
  viewers_.insert(c.id);
  // A viewer that names a generation still to come waits for the next change.
  frameWaiters_.push_back({c.id, serial, req.pointer != 0, std::min(req.newerThan, generation_),
                           static_cast<std::size_t>(mine) < kMaxWaitingPerClient});
  return std::nullopt;
}

std::optional<ScreenshotReply> Display::handle(Client& c, const Screenshot& req, std::uint32_t serial) {
  bool screen = req.hwnd == 0 || req.hwnd == HWND_DESKTOP;
  if (!screen) {
    const Window* w = std::as_const(server_.desktop()).find(req.hwnd);
    if (!w) return ScreenshotReply{ERROR_INVALID_HANDLE};
    // A window may be sized far beyond any screen; its picture alone would
    // not fit in memory.
    if (!draw::fitsInMemory(w->rect.cx, w->rect.cy)) return ScreenshotReply{ERROR_NOT_ENOUGH_MEMORY, w->rect.cx, w->rect.cy};
  }
  queueShot({c.id, serial, req.hwnd, req.pointer != 0, nullptr});
  return std::nullopt;
}

void Display::queueShot(RenderThread::ShotAsk shot) {
  // The desktop as it is now, whenever the render thread gets to it.
  bool screen = shot.hwnd == 0 || shot.hwnd == HWND_DESKTOP;
  SceneTaker::What what = sceneOfTheScreen();
  if (!screen) what.locked = nullptr;
  what.desktop = screen;
  what.alsoWindow = screen ? 0 : shot.hwnd;
  shot.scene = scenes_.take(server_.desktop(), server_.paints(), what);
  shotWaiters_.push_back(std::move(shot));
}

void Display::removeClient(const Client& c) {
  if (viewers_.erase(c.id)) goneViewers_.push_back(c.id);
}

SceneTaker::What Display::sceneOfTheScreen() const {
  SceneTaker::What what;
  DesktopLock& lock = server_.lock();
  what.locked = lock.locked() ? &lock.prompt() : nullptr;
  what.pointer = &server_.input().mouse().pointer;
  what.generation = generation_;
  return what;
}

void Display::answerWaiters() {
  if (!render_) {
    if (frameWaiters_.empty() && shotWaiters_.empty()) return;
    render_.emplace(server_.desktop().screen(), holdFramesWhile_);
    // Its finished work only wakes the loop: it is taken at the turn's end,
    // after the programs' answers have gone out.
    loop_.add({render_->readyFd(), [](short) {}, {}, {}});
  }
  if (auto answers = render_->finished()) deliver(*answers);
  if (render_->busy()) return;

  RenderThread::Job job;
  std::vector<FrameWaiter> still;
  for (const FrameWaiter& w : frameWaiters_) {
    if (!server_.client(w.client)) continue;  // a viewer that has gone
    if (w.since < generation_ || !w.mayWait) job.frames.push_back({w.client, w.serial, w.pointer, w.mayWait});
    else still.push_back(w);
  }
  frameWaiters_.swap(still);
  for (RenderThread::ShotAsk& shot : shotWaiters_)
    if (server_.client(shot.client)) job.shots.push_back(std::move(shot));
  shotWaiters_.clear();
  if (job.frames.empty() && job.shots.empty()) return;
  job.goneViewers = std::exchange(goneViewers_, {});
  if (!job.frames.empty()) job.scene = scenes_.take(server_.desktop(), server_.paints(), sceneOfTheScreen());
  render_->start(std::move(job));
}

void Display::serveToTheEnd() {
  answerWaiters();
  while (render_ && render_->busy()) {
    pollfd ready{render_->readyFd(), POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
    answerWaiters();
  }
}

void Display::deliver(std::vector<RenderThread::Answer>& answers) {
  for (RenderThread::Answer& a : answers) {
    Client* c = server_.client(a.client);
    if (!c) continue;  // gone meanwhile: its file closes here
    // The desktop was locked while the screen was composed from a picture
    // taken before: nothing of that goes out; the ask is answered with the
    // lock screen instead.
    bool ofTheScreen = a.what != RenderThread::Answer::What::Shot || a.shotAsk.hwnd == 0 ||
                       a.shotAsk.hwnd == HWND_DESKTOP;
    if (server_.lock().locked() && !a.locked && ofTheScreen) {
      if (a.what == RenderThread::Answer::What::Shot) {
        queueShot(a.shotAsk);
        continue;
      }
      // Its last frame is not the one the render thread counts it has.
      goneViewers_.push_back(a.client);
      frameWaiters_.push_back({a.client, a.serial, a.ask.pointer, 0, true});
      continue;
    }
    switch (a.what) {
      case RenderThread::Answer::What::Frame:
        server_.send(*c, Server::replyKind(Kind::QueryFrame), a.serial, a.frame, std::move(a.fd));
        break;
      case RenderThread::Answer::What::Unchanged:
        // Nothing it sees has changed: it waits on for a change that shows.
        frameWaiters_.push_back({a.client, a.serial, a.ask.pointer, a.frame.generation, true});
        break;
      case RenderThread::Answer::What::Shot:
        server_.send(*c, Server::replyKind(Kind::Screenshot), a.serial, a.shot, std::move(a.fd));
        break;
    }
  }
}

}  // namespace velmar::server
