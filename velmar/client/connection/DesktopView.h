// This program's one view of the desktop: what the desktop holds about
// windows, focus, the active window and the switch list, and the requests
// that change it. Every call of the library asks here, and each has one
// path: the view decides whether the shared picture can answer or the
// desktop must be asked, and whether a request can go one-way.
//
// The shared picture (protocol/Snapshot.h) is memory the desktop writes and
// every program maps: a slot for each window handle (whether the handle
// names a window now, its style, place and size, the sibling above it, how
// often other programs set its text, how many of its children are other
// programs'), the active and the focus window, and the switch list. What
// it shows is never older than what the desktop answered before, and it
// answers only what it shows for sure:
// - A slot tells whether its handle names a window at any time: handles are
//   never given twice, so a gone handle stays gone. A window whose
//   destruction is still on its way shows as there; a one-way request about
//   it is dropped by the desktop, as one that crossed the destruction would
//   be.
// - Places, styles, the active and the focus window, and the switch list's
//   entries are read only while the picture shows every one-way request of
//   this program (a move, a switch, a focus change not yet handled would be
//   missing).
// - The style of one of this program's own windows is read once the picture
//   shows this program's one-way requests about that window: only a request
//   naming a window changes its style (a move that shows, hides, minimizes,
//   maximizes or restores it, or its style bits), so the program's requests
//   about other windows do not make it old. (Whether it is enabled is asked
//   for each control a dialog enables or disables.)
// - Which window a switch entry names, the text counts and the foreign
//   children are read at any time: no one-way request of this program
//   changes them (moves, switches, focus, posts, texts and paints go
//   one-way), and what another program changes there is in the picture
//   before it hears that it was done.
// - A list longer than the picture holds, or a handle beyond its slots, it
//   cannot answer at all.
// Wherever the picture cannot say, the desktop is asked.
//
// A request goes one-way, with nothing waiting for its answer, when the
// view knows the desktop will take it: the desktop refuses only a handle
// that names no window (or an entry without one), so a window the picture
// shows, or one of this program's own, is enough. Otherwise the request is
// a call and its answer is the desktop's. A window made inside one of this
// program's own takes a handle the desktop set aside for the program, so
// that making it goes one-way too: until the picture shows it, such a
// window is there for the view all the same.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "client/connection/Connection.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::client {

struct LocalWindow;

class DesktopView {
 public:
  // The view of this program's desktop, connecting on first use; null when
  // the desktop cannot be reached.
  static DesktopView* get();
  // The view when the program is connected already; never connects.
  static DesktopView* existing();

  Connection& connection() const { return c_; }

  // ---- questions
  // Whether the handle names a window.
  bool exists(HWND hwnd) const;
  // A window's place, size and state (SWP_SHOW or SWP_HIDE, and one of
  // SWP_MINIMIZE, SWP_MAXIMIZE, SWP_RESTORE) and the sibling above it;
  // nothing when there is no such window.
  std::optional<SWP> place(HWND hwnd) const;
  // The style as the desktop keeps it; nothing when there is no such window.
  std::optional<ULONG> style(HWND hwnd) const;
  HWND active() const;
  HWND focus() const;
  // A window's parent, owner or another relative (QW_*); 0 when none.
  HWND relative(HWND hwnd, LONG cmd) const;
  // The child of `parent` with this id; 0 when none.
  HWND childWithId(HWND parent, ULONG id) const;
  // A window's children, top first, as the desktop holds them.
  std::vector<protocol::WindowInfo> children(HWND parent) const;
  // The text of one of this program's windows as the desktop keeps it:
  // the one this program set, while no other program has set one since.
  std::optional<std::string> text(LocalWindow& w) const;
  // Everything the desktop knows of a window, asked of it.
  std::optional<protocol::WindowInfo> info(HWND hwnd) const;
  // The number of switch entries; with a block, as many of them as `room`
  // allows put into it.
  ULONG switchList(PSWBLOCK block, ULONG room) const;

  // ---- requests
  // What the desktop will do with a request about a window, as far as the
  // view can tell before it is sent.
  enum class Outcome { taken, refused, unknown };
  // For a request the desktop refuses only when the handle names no window.
  Outcome takes(HWND hwnd) const;
  // For one it may refuse for other reasons too, unless the window is this
  // program's own and the picture shows it: no answer is known beforehand
  // for any other.
  Outcome takesOwn(HWND hwnd) const;
  // For a switch to an entry: refused when the entry, or its window, is gone.
  Outcome takesSwitch(HSWITCH hswitch) const;

  // Whether a one-way request shows in the picture (a move, a switch), and
  // the picture counts as old until the desktop has handled it; or not at
  // all (a window's text, a paint, the pointer), which leaves it current.
  enum class Shown { inPicture, notInPicture };
  // Whether a one-way request goes at once, or with the program's next
  // write (Connection::postOneWay), as the start of a paint does.
  enum class Goes { now, withNext };
  // Sends the request one-way when it will be taken, asks for the
  // desktop's answer when that is unknown; the result is NO_ERROR or the
  // error of the refusal.
  template <class Req>
  std::uint32_t request(const Req& req, Outcome outcome, Shown shown = Shown::inPicture, Goes goes = Goes::now) const {
    if (outcome == Outcome::refused) return ERROR_INVALID_HANDLE;
    if (outcome == Outcome::taken) {
      std::uint32_t serial = 0;
      if (!c_.postOneWay(req, shown == Shown::inPicture, &serial, goes == Goes::withNext)) return ERROR_INVALID_HANDLE;
      if constexpr (kChangesStyle<Req>) styleAskedFor(req.hwnd, serial);
      return NO_ERROR;
    }
    auto rep = c_.call(req);
    return rep ? rep->rc : ERROR_INVALID_HANDLE;
  }

 private:
  explicit DesktopView(Connection& c) : c_(c) {}
  static DesktopView* of(Connection* c);

  // The requests that can change the style of the window they name.
  template <class Req>
  static constexpr bool kChangesStyle =
      std::is_same_v<Req, protocol::SetWindowPos> || std::is_same_v<Req, protocol::SetWindowBits>;
  // Notes a one-way request about one of this program's windows that may
  // change its style; its style is read from the picture once it shows it.
  void styleAskedFor(HWND hwnd, std::uint32_t serial) const;

  // What the picture shows, nothing where it cannot say (see above).
  struct Picture;
  Connection& c_;
};

}  // namespace velmar::client
