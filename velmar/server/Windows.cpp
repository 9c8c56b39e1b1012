/*
 * Answers programs' requests about windows, the switch list and menu copies by passing them to one
 * shared Desktop and wrapping its result in a reply. Handlers that act for a window's owner first
 * compare the window's pid with the caller's. Besides the desktop, the state shared here is the
 * set of spare handles per connection: a batch creation fills it, a single creation that names its
 * own handle takes from it, and the client's removal drops it. Messages that the desktop raises
 * for a window leave through the server's queues.
 */
#include "server/Windows.h"

#include <algorithm>
#include <utility>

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

// The callback holds `this`, so the object must stay at its address for as long as the desktop can
// call it. The queues are looked up at each call, not while this object is being built.
Windows::Windows(Server& server, const Screen& screen)
    : server_(server),
      desktop_(screen, [this](const Window& w, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2) {
        server_.queues().notifyWindow(w, msg, mp1, mp2);
      }) {}

// Spare handles go by connection (c.id) but windows by process (c.pid), so the two are cleared
// under different keys.
void Windows::removeClient(const Client& c) {
  spare_.erase(c.id);
  desktop_.removeProcess(c.pid);
}

// ---- windows: made, destroyed, placed, activated, named ----------------------------

std::optional<CreateWindowReply> Windows::handle(Client& c, const CreateWindow& req, std::uint32_t) {
  // The queue has to be found for this client, because its tid is what the new window is created
  // with.
  Queue* q = server_.queues().of(c, req.hmq);
  if (!q) {
    CreateWindowReply rep;
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  // Works on a copy because the request is const. A desktop flag from any other process is dropped
  // silently and the window is still made.
  CreateWindow checked = req;
  // Only the shell started by this server may create the desktop window.
  if (!server_.shell().is(c.pid)) checked.frameFlags &= ~kDesktopWindowFlag;
  // A handle the program names must be one set aside for it, taken once.
  if (req.hwnd) {
    auto spare = spare_.find(c.id);
    // The erase both checks and takes the handle: it returns 0 for one that was not set aside, or
    // that was used before. The handle is spent before the desktop is asked to create the window.
    if (spare == spare_.end() || spare->second.erase(req.hwnd) == 0) {
      CreateWindowReply rep;
      rep.rc = ERROR_INVALID_HANDLE;
      return rep;
    }
  }
  return desktop_.create(checked, c.pid, q->tid);
}

std::optional<Status> Windows::handle(Client& c, const DestroyWindow& req, std::uint32_t) {
  const Window* w = desktop_.find(req.hwnd);
  // Another process's window gets the same answer as one that does not exist.
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  desktop_.destroy(req.hwnd);
  return Status{NO_ERROR};
}

std::optional<Status> Windows::handle(Client&, const SetWindowPos& req, std::uint32_t) {
  return Status{desktop_.setWindowPos(req)};
}

std::optional<WindowPosReply> Windows::handle(Client&, const QueryWindowPos& req, std::uint32_t) {
  return desktop_.queryWindowPos(req.hwnd);
}

std::optional<Status> Windows::handle(Client&, const SetActive& req, std::uint32_t) {
  return Status{desktop_.activate(req.hwnd)};
}

std::optional<Status> Windows::handle(Client&, const SetFocus& req, std::uint32_t) {
  return Status{desktop_.setFocus(req.hwnd)};
}

std::optional<ActiveReply> Windows::handle(Client&, const QueryActive&, std::uint32_t) {
  return ActiveReply{desktop_.active(), desktop_.focus()};
}

std::optional<HandleReply> Windows::handle(Client&, const QueryWindow& req, std::uint32_t) {
  std::uint32_t h = desktop_.queryWindow(req.hwnd, req.cmd);
  // The code tells whether the window asked about exists, not whether the query found anything, so
  // a handle of 0 can come back with NO_ERROR. In WindowFromId below, 0 is itself the error.
  return HandleReply{desktop_.find(req.hwnd) ? NO_ERROR : ERROR_INVALID_HANDLE, h};
}

std::optional<HandleReply> Windows::handle(Client&, const WindowFromId& req, std::uint32_t) {
  std::uint32_t h = desktop_.windowFromId(req.parent, req.id);
  return HandleReply{h ? NO_ERROR : ERROR_INVALID_HANDLE, h};
}

std::optional<Status> Windows::handle(Client& c, const SetWindowText& req, std::uint32_t) {
  const Window* w = std::as_const(desktop_).find(req.hwnd);
  // The last argument tells the desktop whether the caller owns the window. For a missing window
  // it is false, and the result code is left to setText.
  std::uint32_t rc = desktop_.setText(req.hwnd, req.text, w && w->pid == c.pid);
  // A frame's title change shows in its switch entry only when the program
  // changes the entry; the desktop keeps the two apart as the target does.
  return Status{rc};
}

std::optional<WindowInfoReply> Windows::handle(Client&, const QueryWindowInfo& req, std::uint32_t) {
  WindowInfoReply rep;
  const Window* w = desktop_.find(req.hwnd);
  if (!w) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  rep.info = desktop_.info(*w);
  return rep;
}

std::optional<Status> Windows::handle(Client&, const SetRestore& req, std::uint32_t) {
  return Status{desktop_.setRestore(req.hwnd, req.index, req.value)};
}

std::optional<CountReply> Windows::handle(Client&, const QueryRestore& req, std::uint32_t) {
  CountReply rep;
  rep.rc = desktop_.queryRestore(req.hwnd, req.index, rep.count);
  return rep;
}

std::optional<WindowListReply> Windows::handle(Client&, const ListWindows& req, std::uint32_t) {
  // A parent of 0 stands for the desktop window.
  return WindowListReply{desktop_.list(req.parent ? req.parent : HWND_DESKTOP)};
}

// ---- the switch list ----------------------------------------------------------------

std::optional<HandleReply> Windows::handle(Client&, const AddSwitchEntry& req, std::uint32_t) {
  HandleReply rep;
  rep.rc = desktop_.addSwitchEntry(req.data, rep.handle);
  return rep;
}

std::optional<Status> Windows::handle(Client&, const ChangeSwitchEntry& req, std::uint32_t) {
  return Status{desktop_.changeSwitchEntry(req.hswitch, req.data)};
}

std::optional<Status> Windows::handle(Client&, const RemoveSwitchEntry& req, std::uint32_t) {
  return Status{desktop_.removeSwitchEntry(req.hswitch)};
}

std::optional<SwitchListReply> Windows::handle(Client&, const QuerySwitchList& req, std::uint32_t) {
  SwitchListReply rep;
  const auto& list = desktop_.switchList();
  // The total is the full length even when the entries are cut: with 12 entries and a max of 5,
  // the reply says 12 and carries 5. A max of 0 thus asks for the count alone.
  rep.total = static_cast<std::uint32_t>(list.size());
  std::size_t n = std::min<std::size_t>(list.size(), req.max);
  for (std::size_t i = 0; i < n; ++i) rep.entries.push_back(SwitchEntryData{list[i].hswitch, list[i].data});
  return rep;
}

std::optional<HandleReply> Windows::handle(Client&, const QuerySwitchHandle& req, std::uint32_t) {
  std::uint32_t h = desktop_.switchHandle(req.hwnd, req.pid);
  return HandleReply{h ? NO_ERROR : ERROR_INVALID_HANDLE, h};
}

std::optional<SwitchEntryReply> Windows::handle(Client&, const QuerySwitchEntry& req, std::uint32_t) {
  SwitchEntryReply rep;
  const SwitchEntry* e = desktop_.switchEntry(req.hswitch);
  if (!e) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  rep.data = e->data;
  return rep;
}

std::optional<Status> Windows::handle(Client&, const SwitchToProgram& req, std::uint32_t) {
  return Status{desktop_.switchTo(req.hswitch)};
}

// ---- what controls ask of their windows: enabling and disabling, moving under
// another parent, mapping points from one window to another; a frame's icon

std::optional<CreateWindowsReply> Windows::handle(Client& c, const CreateWindows& req, std::uint32_t serial) {
  // Entries are made in order and one failure does not stop the rest. There is one reply per
  // entry, at the same index, which the lookup below depends on.
  CreateWindowsReply rep;
  for (const CreateWindow& entry : req.windows) {
    CreateWindow one = entry;
    bool named = true;
    for (std::uint32_t* h : {&one.parent, &one.owner, &one.behind}) {
      if (*h < kMadeInBatch) continue;
      // A value of kMadeInBatch + k names the window made by entry k of this batch. Only replies
      // already pushed count, so an entry cannot name itself or a later one. If entry 0 failed
      // without a handle, an entry with kMadeInBatch as its parent fails too.
      const std::size_t k = *h - kMadeInBatch;
      *h = k < rep.windows.size() ? rep.windows[k].hwnd : 0;
      named = named && *h != 0;
    }
    if (!named) {
      // A reply is pushed for the failure as well; skipping it would shift the indexes of later
      // entries.
      CreateWindowReply failed;
      failed.rc = ERROR_INVALID_HANDLE;
      rep.windows.push_back(failed);
      continue;
    }
    // Goes through the single-window handler, so its queue, flag and spare handle checks hold here
    // too. The dereference needs that handler to return a reply on every path, errors included.
    rep.windows.push_back(*handle(c, one, serial));
  }
  auto& spare = spare_[c.id];
  // Counted after the loop, so handles the batch has just used up leave room again. The comparison
  // keeps the unsigned subtraction from wrapping. With room for 10 and 32 asked for, 10 are
  // granted.
  const std::uint32_t room = spare.size() < kMostSpareHandles ? kMostSpareHandles - static_cast<std::uint32_t>(spare.size()) : 0;
  if (const std::uint32_t n = std::min(req.spare, room)) {
    rep.spareFirst = desktop_.setAside(n);
    rep.spareCount = n;
    // The handles are a consecutive run, so the reply needs only the first and the count: for n =
    // 3 they are spareFirst, +1 and +2.
    for (std::uint32_t k = 0; k < n; ++k) spare.insert(rep.spareFirst + k);
  }
  return rep;
}

std::optional<Status> Windows::handle(Client& c, const SetWindowBits& req, std::uint32_t) {
  Window* w = desktop_.find(req.hwnd);
  if (!w) return Status{ERROR_INVALID_HANDLE};
  // State bits in the mask are ignored without an error.
  std::uint32_t mask = req.mask & ~kStateBits;
  // Another process may disable a window (a dialog disables its owner), no more.
  if (w->pid != c.pid) mask &= WS_DISABLED;
  // Only masked bits change: style 1100, mask 0110 and bits 0011 (binary) give 1000 | 0010 = 1010.
  w->style = (w->style & ~mask) | (req.bits & mask);
  // The style was written straight through the pointer, so the desktop has to be told about it.
  desktop_.noteStyle(req.hwnd);
  return Status{NO_ERROR};
}

std::optional<Status> Windows::handle(Client& c, const SetParent& req, std::uint32_t) {
  const Window* w = desktop_.find(req.hwnd);
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  return Status{desktop_.setParent(req.hwnd, req.parent)};
}

std::optional<OffsetReply> Windows::handle(Client&, const MapWindowPoints& req, std::uint32_t) {
  // Gives a window's rectangle on the screen, or false when there is no such window. Both 0 and
  // HWND_DESKTOP mean the screen itself, with its origin at 0,0.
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
  // The offset is what to add to a point in `from` to get it in `to`. With origins (100,50) and
  // (30,20) it is (70,30), so (5,5) becomes (75,35); both are (105,55) on the screen.
  return OffsetReply{NO_ERROR, from.x - to.x, from.y - to.y};
}

std::optional<Status> Windows::handle(Client& c, const SetFrameIcon& req, std::uint32_t) {
  Window* w = desktop_.find(req.hwnd);
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  if (!saneImage(req.image) || req.image.cx <= 0 || req.image.cy <= 0 || req.image.cx > 256 || req.image.cy > 256)
    return Status{ERROR_INVALID_PARAMETER};
  // Puts a new image in place instead of changing the old one, so whoever still shares the old
  // pointer keeps an unchanged picture.
  w->icon = std::make_shared<const ImageData>(req.image);
  return Status{NO_ERROR};
}

// ---- the copies of menus the owning programs keep current, so that the renderer
// can draw them and the `velmar` command can list them

void Windows::handle(Client& c, const SetMenuState& req, std::uint32_t) {
  // This request has no reply, so a state sent for a missing or foreign window is dropped without
  // the sender being told.
  Window* w = desktop_.find(req.hwnd);
  // Only the menu's own process speaks for it.
  if (!w || w->pid != c.pid) return;
  w->menu = req.state;
}

std::optional<MenuStateReply> Windows::handle(Client&, const QueryMenuState& req, std::uint32_t) {
  MenuStateReply rep;
  // Reading is open to any process, unlike setting, since the menu is drawn and listed by others
  // than its owner.
  const Window* w = desktop_.find(req.hwnd);
  if (!w) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  rep.state = w->menu;
  return rep;
}

}  // namespace velmar::server
