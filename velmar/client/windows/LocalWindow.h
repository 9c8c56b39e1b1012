// A window of this process as its owner keeps it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "client/windows/MsgQueue.h"
#include "protocol/Protocol.h"
#include "velmar/win.h"

namespace velmar::client {

// A window of this process: what only its owner knows.
struct LocalWindow {
  HWND hwnd = 0;
  HWND parent = 0;
  // Given when the window is made and never changed afterwards.
  HWND owner = 0;
  ULONG id = 0;
  PFNWP proc = nullptr;
  std::shared_ptr<MsgQueue> queue;
  std::string className;
  bool isFrame = false;
  ULONG frameFlags = 0;
  std::map<LONG, std::uintptr_t> words;
  // What the window's class keeps for it (a menu's items, a list box's
  // items, a message box's buttons): made by the class, gone with the window.
  std::shared_ptr<void> instance;
  // Presentation parameters by PP_* id, as their bytes.
  std::map<ULONG, std::string> presParams;
  // WinEnableWindowUpdate(FALSE): what it draws is not shown until turned on.
  bool updateOff = false;
  // The help instance this window is associated with (WinAssociateHelpInstance).
  HWND helpInstance = 0;
  // The window's text as the desktop keeps it, known here since this program
  // set it; good while no other program has set it since (textSetElsewhere
  // in the desktop's shared picture still reads `textSeen`).
  std::optional<std::string> text;
  std::uint32_t textSeen = 0;
  // The serial of this program's last one-way request that may change the
  // window's style (DesktopView); the picture shows the style once it has
  // come that far.
  std::atomic<std::uint32_t> styleAsked{0};
  // The serial of the request that made the window when nothing waited for
  // it (0 otherwise): until the picture shows it, the picture does not know
  // the window (DesktopView).
  std::uint32_t madeAt = 0;
  // What this process knows to be invalid in the window and has not begun
  // to paint (window coordinates): the whole window when it is made, and
  // each area the desktop names with its WM_PAINT. The next paint takes it
  // without asking the desktop which area is invalid; whatever else is
  // invalid by then, the desktop asks for with another WM_PAINT. Noted by
  // whichever thread reads the desktop's events, taken by the owner's.
  struct PaintArea {
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  };
  void notePaint(const PaintArea& a) {
    // Only an area the desktop takes back in a paint of its own choosing
    // (it names no other); a paint of anything else asks it what is invalid.
    auto near = [](std::int32_t v) { return v > -protocol::kFarCoordinate && v < protocol::kFarCoordinate; };
    auto sane = [&](const PaintArea& r) { return r.cx > 0 && r.cy > 0 && near(r.x) && near(r.y) && near(r.cx) && near(r.cy); };
    std::lock_guard lock(paintMutex);
    if (!sane(a)) {
      paintKnown = false;
      return;
    }
    if (!paintKnown) {
      paintArea = a;
    } else {
      // Within the bounds above, none of these sums can overflow.
      std::int32_t right = std::max(paintArea.x + paintArea.cx, a.x + a.cx);
      std::int32_t top = std::max(paintArea.y + paintArea.cy, a.y + a.cy);
      paintArea.x = std::min(paintArea.x, a.x);
      paintArea.y = std::min(paintArea.y, a.y);
      paintArea.cx = right - paintArea.x;
      paintArea.cy = top - paintArea.y;
    }
    paintKnown = sane(paintArea);
  }
  std::optional<PaintArea> takePaint() {
    std::lock_guard lock(paintMutex);
    if (!std::exchange(paintKnown, false)) return std::nullopt;
    return paintArea;
  }

 private:
  std::mutex paintMutex;
  PaintArea paintArea;
  bool paintKnown = false;
};

}  // namespace velmar::client
