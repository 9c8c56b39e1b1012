// The live viewer's frames: the screen as raw pixels, handed out only when
// it may have changed since the viewer's last one. A generation number
// counts the requests that can change what the screen shows; a viewer that
// is up to date waits, at no cost, until the next one.
#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include "server/Render.h"
#include "server/Server.h"
#include "velmar/dos.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// Requests marked as only reading the desktop leave the screen as it was;
// every other request counts as a possible change.
bool leavesScreenAlone(Kind kind) { return (traitsOf(kind) & kLooksOnly) != 0; }

// More waiting frame requests than this from one viewer are answered at once.
constexpr std::size_t kMaxWaitingPerClient = 4;

}  // namespace

void Server::screenMayHaveChanged(Kind kind) {
  if (!leavesScreenAlone(kind)) ++screenGeneration_;
}

std::optional<FrameReply> Server::handle(Client& c, const QueryFrame& req, std::uint32_t serial) {
  auto mine = std::count_if(frameWaiters_.begin(), frameWaiters_.end(),
                            [&](const FrameWaiter& w) { return w.client == c.id; });
  if (static_cast<std::size_t>(mine) >= kMaxWaitingPerClient) {
    sendFrame(c, serial, req.pointer != 0, false);
    return std::nullopt;
  }
  // Every frame is composed after the turn's requests are answered, so a
  // viewer never holds up a program's message. A viewer that names a
  // generation still to come waits for the next change.
  frameWaiters_.push_back({c.id, serial, req.pointer != 0, std::min(req.newerThan, screenGeneration_)});
  return std::nullopt;
}

void Server::answerFrameWaiters() {
  if (frameWaiters_.empty()) return;
  std::vector<FrameWaiter> ready, still;
  for (const FrameWaiter& w : frameWaiters_) {
    if (!client(w.client)) continue;  // a viewer that has gone
    (w.since < screenGeneration_ ? ready : still).push_back(w);
  }
  for (FrameWaiter& w : ready) {
    Client* c = client(w.client);
    if (!c) continue;
    switch (sendFrame(*c, w.serial, w.pointer, true)) {
      case FrameSent::Sent: continue;
      case FrameSent::Unchanged: w.since = screenGeneration_; break;
      case FrameSent::Composing: break;  // still ready: answered once the frame is whole
    }
    still.push_back(w);
  }
  frameWaiters_.swap(still);
}

bool Server::programsWaiting() {
  std::vector<pollfd> fds;
  if (listener_) fds.push_back({listener_.get(), POLLIN, 0});
  for (auto& [id, c] : clients_) fds.push_back({c->fd.get(), POLLIN, 0});
  return ::poll(fds.data(), fds.size(), 0) > 0;
}

Server::FrameSent Server::sendFrame(Client& c, std::uint32_t serial, bool pointer, bool mayWait) {
  const auto kind = static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::QueryFrame) | kReplyBit);
  FrameReply rep;
  rep.generation = screenGeneration_;
  // Only what changed since the last frame is composed again, and a
  // program's request that comes meanwhile goes first: the frame goes on
  // at the next turn.
  if (!compositor_) compositor_.emplace(desktop_, paints_);
  compositor_->showLocked(lockup_.locked() ? &lockup_.prompt() : nullptr);
  if (!mayWait) compositor_->compose(&mouse_.pointer);
  else if (!compositor_->composeSome(&mouse_.pointer, [this] { return programsWaiting(); })) return FrameSent::Composing;
  const draw::Canvas& canvas = pointer ? compositor_->screen() : compositor_->withoutPointer();
  rep.cx = canvas.width();
  rep.cy = canvas.height();
  // A viewer that has the last frames gets only what changed since.
  ViewerFrame& had = viewerFrames_[c.id];
  std::optional<std::vector<draw::Rect>> parts;
  if (had.frame && had.pointer == pointer) parts = compositor_->changedSince(had.frame);
  // Nothing the viewer sees has changed: it waits on for a change that shows.
  if (parts && parts->empty() && mayWait) return FrameSent::Unchanged;
  had = {compositor_->frame(), pointer};
  std::int64_t partArea = 0;
  if (parts)
    for (const draw::Rect& r : *parts) partArea += static_cast<std::int64_t>(r.cx) * r.cy;
  if (parts && partArea * 4 > static_cast<std::int64_t>(rep.cx) * rep.cy * 3) parts.reset();
  // The canvas keeps 0x00RRGGBB words: in memory on this host, blue, green,
  // red, unused - the layout the reply promises.
  static_assert(std::endian::native == std::endian::little);
  const auto& pixels = canvas.pixels();
  std::vector<std::uint32_t> packed;
  std::span<const std::uint32_t> out(pixels);
  if (parts) {
    rep.partial = 1;
    if (parts->empty()) {
      send(c, kind, serial, rep);
      return FrameSent::Sent;
    }
    packed.reserve(static_cast<std::size_t>(partArea));
    for (const draw::Rect& r : *parts) {
      FrameRect f{r.x, rep.cy - r.top(), r.cx, r.cy};  // rows from the top
      for (std::int32_t row = f.y; row < f.y + f.cy; ++row) {
        auto at = pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * rep.cx + f.x);
        packed.insert(packed.end(), at, at + f.cx);
      }
      rep.rects.push_back(f);
    }
    out = packed;
  }
  const std::size_t bytes = out.size() * sizeof(std::uint32_t);
  UniqueFd fd(::memfd_create("screen", MFD_CLOEXEC));
  if (!fd || ::write(fd.get(), out.data(), bytes) != static_cast<long>(bytes)) {
    FrameReply failed;
    failed.rc = ERROR_NOT_ENOUGH_MEMORY;
    had = {};
    send(c, kind, serial, failed);
    return FrameSent::Sent;
  }
  rep.size = static_cast<std::uint32_t>(bytes);
  send(c, kind, serial, rep, std::move(fd));
  return FrameSent::Sent;
}

}  // namespace velmar::server
