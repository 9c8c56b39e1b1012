// The live viewer's frames: the screen as raw pixels, handed out only when
// it may have changed since the viewer's last one. A generation number
// counts the requests that can change what the screen shows; a viewer that
// is up to date waits, at no cost, until the next one.
#include <algorithm>
#include <bit>
#include <cstring>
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
    sendFrame(c, serial, req.pointer != 0);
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
  frameWaiters_.swap(still);
  for (const FrameWaiter& w : ready)
    if (Client* c = client(w.client)) sendFrame(*c, w.serial, w.pointer);
}

void Server::sendFrame(Client& c, std::uint32_t serial, bool pointer) {
  const auto kind = static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::QueryFrame) | kReplyBit);
  FrameReply rep;
  rep.generation = screenGeneration_;
  draw::Canvas canvas(desktop_.screen().cx, desktop_.screen().cy);
  Renderer renderer(desktop_, paints_);
  if (lockup_.locked()) renderer.showLocked(&lockup_.prompt());
  renderer.renderScreen(canvas, pointer ? &mouse_.pointer : nullptr);
  // The canvas keeps 0x00RRGGBB words: in memory on this host, blue, green,
  // red, unused - the layout the reply promises.
  static_assert(std::endian::native == std::endian::little);
  const auto& pixels = canvas.pixels();
  const std::size_t bytes = pixels.size() * sizeof(std::uint32_t);
  UniqueFd fd(::memfd_create("screen", MFD_CLOEXEC));
  if (!fd || ::write(fd.get(), pixels.data(), bytes) != static_cast<long>(bytes)) {
    rep.rc = ERROR_NOT_ENOUGH_MEMORY;
    send(c, kind, serial, rep);
    return;
  }
  rep.cx = canvas.width();
  rep.cy = canvas.height();
  rep.size = static_cast<std::uint32_t>(bytes);
  send(c, kind, serial, rep, std::move(fd));
}

}  // namespace velmar::server
