// The desktop's side of what controls ask of their windows: enabling and
// disabling, holding the mouse, moving under another parent, and mapping
// points from one window to another.
#include "server/Paint.h"
#include "server/Pictures.h"
#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// Visibility and the frame state change only through SetWindowPos, which
// lays out, repaints and moves the activation as they require.
constexpr std::uint32_t kStateBits = WS_VISIBLE | WS_MINIMIZED | WS_MAXIMIZED;

}  // namespace

// Creates the windows in order, letting an entry refer to an earlier one of the batch as
// kMadeInBatch plus its index. With two replies so far, kMadeInBatch + 1 becomes the second
// window's handle, while kMadeInBatch + 2 names the entry itself and fails. An earlier entry with
// handle 0 makes those built on it fail too.
std::optional<CreateWindowsReply> Server::handle(Client& c, const CreateWindows& req, std::uint32_t serial) {
  CreateWindowsReply rep;
  for (const CreateWindow& entry : req.windows) {
    CreateWindow one = entry;
    bool named = true;
    for (std::uint32_t* h : {&one.parent, &one.owner, &one.behind}) {
      if (*h < kMadeInBatch) continue;
      const std::size_t k = *h - kMadeInBatch;
      *h = k < rep.windows.size() ? rep.windows[k].hwnd : 0;
      named = named && *h != 0;
    }
    if (!named) {
      CreateWindowReply failed;
      failed.rc = ERROR_INVALID_HANDLE;
      // A failed entry still takes its place in the replies, or later indexes would point at the
      // wrong window.
      rep.windows.push_back(failed);
      continue;
    }
    rep.windows.push_back(*handle(c, one, serial));
  }
  return rep;
}

std::optional<Status> Server::handle(Client& c, const SetWindowBits& req, std::uint32_t) {
  Window* w = desktop_.find(req.hwnd);
  if (!w) return Status{ERROR_INVALID_HANDLE};
  std::uint32_t mask = req.mask & ~kStateBits;
  // Another process may disable a window (a dialog disables its owner), no more.
  if (w->pid != c.pid) mask &= WS_DISABLED;
  // Bits outside the mask stay: style 1100, mask 0110 and bits 0011 (binary) give 1010. Changes
  // the mask no longer covers are dropped without an error.
  w->style = (w->style & ~mask) | (req.bits & mask);
  desktop_.noteStyle(req.hwnd);
  return Status{NO_ERROR};
}

std::optional<Status> Server::handle(Client& c, const SetParent& req, std::uint32_t) {
  const Window* w = desktop_.find(req.hwnd);
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  // Only the moved window's owner is checked here; the new parent is left to the desktop, whose
  // code goes back as it is.
  return Status{desktop_.setParent(req.hwnd, req.parent)};
}

std::optional<OffsetReply> Server::handle(Client&, const MapWindowPoints& req, std::uint32_t) {
  auto origin = [this](std::uint32_t hwnd, draw::Rect& out) {
    if (hwnd == 0 || hwnd == HWND_DESKTOP) {
      out = {0, 0, desktop_.screen().cx, desktop_.screen().cy};
      return true;
    }
    const Window* w = desktop_.find(hwnd);
    if (!w) return false;
    out = placementOf(desktop_, *w).screen;
    return true;
  };
  draw::Rect from, to;
  if (!origin(req.from, from) || !origin(req.to, to)) return OffsetReply{ERROR_INVALID_HANDLE, 0, 0};
  // What to add to a point: from a window at (100, 50) to one at (30, 20) it is (70, 30), so (5,
  // 5) becomes (75, 35).
  return OffsetReply{NO_ERROR, from.x - to.x, from.y - to.y};
}

std::optional<Status> Server::handle(Client& c, const SetFrameIcon& req, std::uint32_t) {
  Window* w = desktop_.find(req.hwnd);
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  if (!saneImage(req.image) || req.image.cx <= 0 || req.image.cy <= 0 || req.image.cx > 256 || req.image.cy > 256)
    return Status{ERROR_INVALID_PARAMETER};
  w->icon = std::make_shared<const ImageData>(req.image);
  return Status{NO_ERROR};
}

}  // namespace velmar::server
