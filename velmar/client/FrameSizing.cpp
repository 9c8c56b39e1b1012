// Sizing a frame from the keyboard, after its system menu's Size: the
// cursor keys move the border on their side (the first key of an axis
// picks which), Enter keeps the new size, Esc puts the old one back. The
// frame's client hears each new size (WM_SIZE) from the desktop, as it does
// when the frame is maximized or sized with the mouse.
#include <mutex>
#include <optional>

#include "client/Internal.h"
#include "client/Ui.h"
#include "draw/FrameMetrics.h"

namespace velmar::client::ui {

namespace {

namespace fm = velmar::draw::frame;

// A cursor key moves a border this far.
constexpr std::int32_t kStep = 8;

struct KeySizing {
  HWND frame = 0;
  fm::FrameRect before, now;
  std::uint32_t edges = 0;
};

std::mutex gMutex;
std::optional<KeySizing> gSizing;

void place(HWND frame, const fm::FrameRect& r) { WinSetWindowPos(frame, 0, r.x, r.y, r.cx, r.cy, SWP_MOVE | SWP_SIZE); }

}  // namespace

bool startKeyboardSizing(HWND frame) {
  auto w = Process::get().window(frame);
  if (!w || !w->isFrame || !(w->frameFlags & FCF_SIZEBORDER)) return false;
  SWP swp{};
  if (!WinQueryWindowPos(frame, &swp) || (swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE))) return false;
  std::lock_guard lock(gMutex);
  fm::FrameRect r{swp.x, swp.y, swp.cx, swp.cy};
  gSizing = KeySizing{frame, r, r, 0};
  return true;
}

void endKeyboardSizingOf(HWND frame) {
  std::lock_guard lock(gMutex);
  if (gSizing && gSizing->frame == frame) gSizing.reset();
}

bool sizingKey(HWND frame, const QMSG& qmsg) {
  if (qmsg.msg != WM_CHAR) return false;
  USHORT flags = SHORT1FROMMP(qmsg.mp1);
  USHORT vk = (flags & KC_VIRTUALKEY) ? SHORT2FROMMP(qmsg.mp2) : 0;
  std::unique_lock lock(gMutex);
  if (!gSizing || gSizing->frame != frame) return false;
  if (vk == VK_SHIFT || vk == VK_CTRL || vk == VK_ALT || vk == VK_ALTGRAF) return false;
  if (flags & KC_KEYUP) return true;
  KeySizing& s = *gSizing;
  std::int32_t dx = 0, dy = 0;
  switch (vk) {
    case VK_LEFT: dx = -kStep; break;
    case VK_RIGHT: dx = kStep; break;
    case VK_UP: dy = kStep; break;
    case VK_DOWN: dy = -kStep; break;
    case VK_ENTER:
    case VK_NEWLINE: gSizing.reset(); return true;
    case VK_ESC: {
      fm::FrameRect before = s.before;
      gSizing.reset();
      lock.unlock();
      place(frame, before);
      return true;
    }
    default: return true;  // nothing else reaches the program while its frame is sized
  }
  if (dx && !(s.edges & (fm::kEdgeLeft | fm::kEdgeRight))) s.edges |= dx < 0 ? fm::kEdgeLeft : fm::kEdgeRight;
  if (dy && !(s.edges & (fm::kEdgeBottom | fm::kEdgeTop))) s.edges |= dy < 0 ? fm::kEdgeBottom : fm::kEdgeTop;
  auto w = Process::get().window(frame);
  if (!w) {
    gSizing.reset();
    return false;
  }
  s.now = fm::sizedRect(s.now, s.edges, dx, dy, fm::minimumSize(w->frameFlags, WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER)));
  fm::FrameRect to = s.now;
  lock.unlock();
  place(frame, to);
  return true;
}

}  // namespace velmar::client::ui
