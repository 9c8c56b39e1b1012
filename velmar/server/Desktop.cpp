/*
 * Holds the desktop's window tree and applies the requests that create, move, stack, activate and
 * destroy windows. Windows live in one table by handle, while parents, z-orders, focus and switch
 * entries refer to them by handle only, so whatever removes a window must clear it from all of
 * these. Changes go out in two ways: messages to the windows through notify_, and notes of what
 * changed in layout, style or stacking. Coordinates count up from the parent's lower-left corner.
 * Activation and focus are linked: activating a window picks its focus, and focusing a window
 * activates its top-level window.
 */
#include "server/Desktop.h"

#include <algorithm>
#include <unordered_set>

#include "server/FrameGeometry.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

namespace {

using frame::borderWidth;
using frame::kMenuBarHeight;
using frame::kTitleBarHeight;

constexpr std::int32_t kIconSize = 48;
constexpr std::int32_t kIconSpacing = 80;

// Width in the low 16 bits, height in the next 16: 640 by 480 gives 0x01E00280. Sizes beyond 16
// bits lose their upper part.
std::uint64_t packSize(std::int32_t cx, std::int32_t cy) {
  return static_cast<std::uint16_t>(cx) | (static_cast<std::uint64_t>(static_cast<std::uint16_t>(cy)) << 16);
}

}  // namespace

bool Window::visible() const { return (style & WS_VISIBLE) != 0; }
bool Window::minimized() const { return (style & WS_MINIMIZED) != 0; }
bool Window::maximized() const { return (style & WS_MAXIMIZED) != 0; }

Desktop::Desktop(Screen screen, Notify notify) : screen_(screen), notify_(std::move(notify)) {}

// Every lookup through this overload stamps the window as touched, since the caller may change it
// through the pointer. Non-const methods get this overload even where they only read, so a new
// stamp means a possible change, not a certain one.
Window* Desktop::find(std::uint32_t hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return nullptr;
  it->second.touch = ++touches_;
  return it->second.window.get();
}

const Window* Desktop::find(std::uint32_t hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.window.get();
}

// 0 stands for an unknown window; the stamps themselves start at 1, because the counter is raised
// before it is used.
std::uint64_t Desktop::touchOf(std::uint32_t hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? 0 : it->second.touch;
}

// The parent must exist, as its lookup is not checked. That holds because create and setParent
// refuse unknown parents and destroy takes all descendants along.
ZOrder& Desktop::siblingsOf(const Window& w) {
  if (w.parent == HWND_DESKTOP) return topLevel_;
  if (w.parent == HWND_OBJECT) return objectWindows_;
  return find(w.parent)->children;
}

const ZOrder& Desktop::siblingsOf(const Window& w) const {
  if (w.parent == HWND_DESKTOP) return topLevel_;
  if (w.parent == HWND_OBJECT) return objectWindows_;
  return find(w.parent)->children;
}

// Only children that belong to another process than their parent are counted. The parent is read
// from the child at the time of the call, so a change of parent needs -1 before it and +1 after
// it.
void Desktop::countChild(const Window& child, int delta) {
  Window* parent = find(child.parent);
  if (!parent || parent->pid == child.pid) return;
  parent->foreignChildren = static_cast<std::uint32_t>(static_cast<int>(parent->foreignChildren) + delta);
  noteStyle(parent->hwnd);
}

// An object window is its own top here, just like a window on the desktop. An unknown handle gives
// 0.
std::uint32_t Desktop::topLevelOf(std::uint32_t hwnd) const {
  const Window* w = find(hwnd);
  while (w && w->parent != HWND_DESKTOP && w->parent != HWND_OBJECT) w = find(w->parent);
  return w ? w->hwnd : 0;
}

// A window counts as inside itself, which setParent relies on to refuse a window as its own
// parent.
bool Desktop::isInside(std::uint32_t hwnd, std::uint32_t ancestor) const {
  for (const Window* w = find(hwnd); w; w = find(w->parent))
    if (w->hwnd == ancestor) return true;
  return false;
}

void Desktop::placeInZOrder(Window& w, std::uint32_t behind) {
  ZOrder& sibs = siblingsOf(w);
  // Taken before any insertion, because the old neighbours are needed afterwards to tell whether
  // the window moved and which windows to note.
  const ZOrder::Place was = sibs.placeOf(w.hwnd);
  const bool came = !was.among;
  auto isDesktopWindow = [this](std::uint32_t h) {
    return std::find(desktopWindows_.begin(), desktopWindows_.end(), h) != desktopWindows_.end();
  };
  // The shell's desktop window stays below every other top-level window:
  // the others go no lower than right above it.
  std::uint32_t floor = 0;
  // Walks up from the bottom through the run of desktop windows and ends with the topmost of them.
  // With A, B, D from the top and D a desktop window, floor is D, and a window sent to the bottom
  // lands between B and D.
  if (w.parent == HWND_DESKTOP && !w.isDesktopWindow)
    for (auto it = sibs.rbegin(); it != sibs.rend() && isDesktopWindow(*it); ++it) floor = *it;
  if (behind != HWND_TOP && behind != 0 && behind != HWND_BOTTOM &&
      (behind == w.hwnd || !sibs.contains(behind) || isDesktopWindow(behind)))
    behind = HWND_BOTTOM;  // behind none of its siblings: as low as it goes
  // Whether it goes up: from the top down, the place it comes to lies above
  // the one it leaves.
  bool up = true;
  if (w.isDesktopWindow || behind == HWND_BOTTOM) {
    up = false;
    if (w.isDesktopWindow || !floor) sibs.insertBottom(w.hwnd);
    else sibs.insertAbove(floor, w.hwnd);
  } else if (behind == HWND_TOP || behind == 0) {
    if (!came && !was.above) return;  // on top already
    sibs.insertTop(w.hwnd);
  } else {
    // With A, B, C from the top, placing C behind A moves it up, since A lies above it; placing A
    // behind C moves it down. A newcomer always counts as going up.
    up = came || sibs.isAbove(behind, w.hwnd);
    sibs.insertBelow(behind, w.hwnd);
  }
  // Only a real move changes what the screen shows. The window above is
  // what changes for the window itself, and for the ones below it where it
  // left and where it came.
  const ZOrder::Place now = sibs.placeOf(w.hwnd);
  // The same window above as before means the same place, so nothing is noted.
  if (!came && now.above == was.above) return;
  noteLayout(w.hwnd);
  noteBehind(was.below);
  noteBehind(now.below);
  if (w.parent != HWND_DESKTOP) return;
  (came || up ? changes_.raised : changes_.lowered).push_back(w.hwnd);
}

// Windows get five eighths of the screen and cascade right and down, starting over after ten. On
// 1024 by 768 the size is 640 by 480; the first lands at 24, 264 and the second at 52, 236. On a
// low screen y stops at 0, so the lower edge does not leave it.
Rect Desktop::shellPosition() {
  std::int32_t cx = screen_.cx * 5 / 8, cy = screen_.cy * 5 / 8;
  int step = cascade_++ % 10;
  std::int32_t x = 24 + 28 * step;
  std::int32_t y = screen_.cy - 24 - 28 * step - cy;
  return {x, std::max(y, 0), cx, cy};
}

protocol::CreateWindowReply Desktop::create(const protocol::CreateWindow& req, std::uint32_t pid,
                                            std::uint32_t tid) {
  protocol::CreateWindowReply reply;
  // Checked before anything is built, so a refused request leaves no trace in the table or the
  // z-orders.
  if (req.parent != HWND_DESKTOP && req.parent != HWND_OBJECT && !find(req.parent)) {
    reply.rc = ERROR_INVALID_HANDLE;
    return reply;
  }
  auto w = std::make_unique<Window>();
  w->hwnd = req.hwnd ? req.hwnd : newHandle();
  w->parent = req.parent;
  w->owner = req.owner;
  w->pid = pid;
  w->tid = tid;
  w->hmq = req.hmq;
  w->id = req.id;
  // A new window starts neither minimized nor maximized. Those bits are set only by minimize and
  // maximize, which also record the restore rectangle and the icon slot that go with them.
  w->style = req.style & ~(WS_MINIMIZED | WS_MAXIMIZED);
  w->frameFlags = req.frameFlags & ~kDesktopWindowFlag;
  // The flag counts only for a window directly on the desktop. It is stripped from frameFlags
  // either way, so isDesktopWindow is the one place that tells.
  w->isDesktopWindow = (req.frameFlags & kDesktopWindowFlag) != 0 && req.parent == HWND_DESKTOP;
  w->className = req.className;
  w->text = req.text;
  w->rect = {req.x, req.y, std::max(req.cx, 0), std::max(req.cy, 0)};
  if (w->isDesktopWindow) w->rect = {0, 0, screen_.cx, screen_.cy};
  else if (w->parent == HWND_DESKTOP && (req.frameFlags & FCF_SHELLPOSITION)) w->rect = shellPosition();
  w->restore = w->rect;
  // The reference stays good after the pointer is moved into the table, since only the ownership
  // moves and not the window.
  Window& ref = *w;
  if (ref.owner && ref.parent == HWND_DESKTOP) ownedTopLevel_.insert(ref.hwnd);
  if (ref.isDesktopWindow) desktopWindows_.push_back(ref.hwnd);
  // The window enters the table before it is stacked, because code that walks a z-order looks up
  // each handle and mostly uses the result unchecked.
  windows_.emplace(ref.hwnd, Held{std::move(w), ++touches_});
  noteLayout(ref.hwnd);
  placeInZOrder(ref, req.behind ? req.behind : HWND_TOP);
  countChild(ref, +1);
  bool frameControl = ref.id == FID_CLIENT || (ref.id >= FID_SYSMENU && ref.id <= FID_MENU);
  if (frameControl && ref.parent != HWND_DESKTOP) layOutFrame(*find(ref.parent));
  // Read back from the window, since a shell position or the frame's layout may have replaced the
  // rectangle that was asked for.
  reply.hwnd = ref.hwnd;
  reply.x = ref.rect.x;
  reply.y = ref.rect.y;
  reply.cx = ref.rect.cx;
  reply.cy = ref.rect.cy;
  return reply;
}

// Descendants come before their ancestors, so the window asked for is the last in the list.
void Desktop::collect(std::uint32_t hwnd, std::vector<std::uint32_t>& out) const {
  const Window* w = find(hwnd);
  if (!w) return;
  for (std::uint32_t child : w->children) collect(child, out);
  out.push_back(hwnd);
}

// Everything that depends on the tree is found out first: the descendants, the top-level window,
// and whether focus or activation lie inside. After the erase these questions could no longer be
// answered. The result lists all the windows that went, including those of other processes inside.
std::vector<std::uint32_t> Desktop::destroy(std::uint32_t hwnd) {
  std::vector<std::uint32_t> gone;
  Window* w = find(hwnd);
  if (!w || w->isDesktopWindow) return gone;
  collect(hwnd, gone);
  std::uint32_t top = topLevelOf(hwnd);
  bool losesActive = active_ && isInside(active_, hwnd);
  bool losesFocus = focus_ && isInside(focus_, hwnd);
  auto& sibs = siblingsOf(*w);
  noteBehind(sibs.below(hwnd));  // it has a new window above
  sibs.erase(hwnd);
  countChild(*w, -1);  // its own children go with it
  noteSwitchList();
  // A set, because each switch entry and each top-level window is checked against it.
  std::unordered_set<std::uint32_t> goneSet(gone.begin(), gone.end());
  switchList_.erase(std::remove_if(switchList_.begin(), switchList_.end(),
                                   [&](const SwitchEntry& e) { return goneSet.count(e.data.hwnd) != 0; }),
                    switchList_.end());
  // Only a top-level window remembers a focus, and the focus lay inside it.
  for (std::uint32_t h : topLevel_)
    if (Window* other = find(h); other && goneSet.count(other->lastFocus)) other->lastFocus = 0;
  for (std::uint32_t h : objectWindows_)
    if (Window* other = find(h); other && goneSet.count(other->lastFocus)) other->lastFocus = 0;
  for (std::uint32_t h : gone) {
    ownedTopLevel_.erase(h);
    std::erase(desktopWindows_, h);
    windows_.erase(h);
  }
  for (std::uint32_t h : gone) noteLayout(h);
  // Cleared directly and not through changeFocus, since the window that had the focus no longer
  // exists and cannot be told.
  if (losesFocus) focus_ = 0;
  if (losesActive) {
    active_ = 0;
    // With active_ already 0, activateNext only looks for a successor; its branch that deactivates
    // the leaving window does not run.
    activateNext(top);
  } else if (losesFocus && active_) {
    changeFocus(active_);
  }
  return gone;
}

std::vector<std::uint32_t> Desktop::removeProcess(std::uint32_t pid) {
  // Only the topmost windows of the process are gathered, as destroy takes their contents along.
  // They are gathered before any is destroyed, because destroy erases from the table this loop
  // walks. A root nested inside another root through a foreign window may already be gone at its
  // turn, and destroy then returns an empty list.
  std::vector<std::uint32_t> roots;
  for (const auto& [hwnd, held] : windows_) {
    const Window* w = held.window.get();
    if (w->pid != pid) continue;
    const Window* parent = find(w->parent);
    if (!parent || parent->pid != pid) roots.push_back(hwnd);
  }
  // Oldest first, whatever order the table keeps.
  std::sort(roots.begin(), roots.end());
  std::vector<std::uint32_t> gone;
  for (std::uint32_t root : roots) {
    auto part = destroy(root);
    gone.insert(gone.end(), part.begin(), part.end());
  }
  // destroy has removed the entries of the windows that went; this also takes entries of the
  // process that name no window or another one.
  switchList_.erase(std::remove_if(switchList_.begin(), switchList_.end(),
                                   [pid](const SwitchEntry& e) { return e.data.pid == pid; }),
                    switchList_.end());
  noteSwitchList();
  return gone;
}

void Desktop::layOutFrame(Window& frame) {
  // From the top inside the border: the row of system menu, title bar and
  // minimize/maximize buttons, then the menu bar, then the client.
  std::int32_t b = borderWidth(frame, screen_.cxBorder);
  // With a border of 4, a frame 300 wide leaves 292 inside. A frame narrower than its two borders
  // gives 0 and not a negative width.
  std::int32_t inner = std::max(frame.rect.cx - 2 * b, 0);
  bool titleRow = (frame.frameFlags & (FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX)) != 0;
  std::int32_t rowY = frame.rect.cy - b - kTitleBarHeight;
  std::int32_t buttons = ((frame.frameFlags & FCF_MINBUTTON) ? 1 : 0) + ((frame.frameFlags & FCF_MAXBUTTON) ? 1 : 0);
  std::int32_t sysCx = (frame.frameFlags & FCF_SYSMENU) ? kTitleBarHeight : 0;
  std::int32_t minMaxCx = buttons * kTitleBarHeight;
  // The menu bar sits right below the title row, or right below the upper border when the frame
  // has no such row.
  std::int32_t menuY = frame.rect.cy - b - (titleRow ? kTitleBarHeight : 0) - kMenuBarHeight;
  std::int32_t top = b;
  if (titleRow) top += kTitleBarHeight;
  if (frame.frameFlags & FCF_MENU) top += kMenuBarHeight;
  for (std::uint32_t h : frame.children) {
    Window* child = find(h);
    if (!child) continue;
    Rect r;
    switch (child->id) {
      case FID_CLIENT: r = {b, b, inner, std::max(frame.rect.cy - b - top, 0)}; break;
      case FID_SYSMENU: r = {b, rowY, sysCx, kTitleBarHeight}; break;
      // Placed against the right border, with one title bar height of width per button. If the
      // frame is too narrow for the buttons they start at the left border.
      case FID_MINMAX: r = {b + std::max(inner - minMaxCx, 0), rowY, minMaxCx, kTitleBarHeight}; break;
      case FID_TITLEBAR: r = {b + sysCx, rowY, std::max(inner - sysCx - minMaxCx, 0), kTitleBarHeight}; break;
      case FID_MENU: r = {b, menuY, inner, kMenuBarHeight}; break;
      // Children with other ids are the program's own and keep their place.
      default: continue;
    }
    // The controls of a minimized frame shrink to nothing. They get their sizes back when the
    // frame is restored, because that resizes it and so lays it out again.
    if (frame.minimized()) r = {0, 0, 0, 0};
    setRect(*child, r);
  }
}

// A move alone is noted but sends no WM_SIZE. On a resize the children are laid out before the
// window itself is notified, so frame controls hear of their new sizes before their frame does,
// and the frame finds them already in place.
void Desktop::setRect(Window& w, const Rect& r) {
  bool resized = w.rect.cx != r.cx || w.rect.cy != r.cy;
  Rect old = w.rect;
  if (resized || old.x != r.x || old.y != r.y) noteLayout(w.hwnd);
  w.rect = r;
  if (!resized) return;
  layOutFrame(w);
  notify_(w, WM_SIZE, packSize(old.cx, old.cy), packSize(r.cx, r.cy));
}

// Gives the lowest slot no minimized window holds, so slots are used again: with 0 and 2 taken it
// returns 1. The loop ends because there are only as many taken slots as windows.
int Desktop::freeIconSlot() const {
  for (int slot = 0;; ++slot) {
    bool taken = std::any_of(windows_.begin(), windows_.end(),
                             [slot](const auto& kv) {
                               return kv.second.window->minimized() && kv.second.window->iconSlot == slot;
                             });
    if (!taken) return slot;
  }
}

// Icons fill rows from the lower-left corner upwards. On a screen 640 wide a row takes 8, so slot
// 9 is the second icon of the second row, at 96, 96.
Rect Desktop::iconRect(int slot) const {
  int perRow = std::max(screen_.cx / kIconSpacing, 1);
  return {16 + kIconSpacing * (slot % perRow), 16 + kIconSpacing * (slot / perRow), kIconSize, kIconSize};
}

void Desktop::minimize(Window& w) {
  if (w.minimized()) return;
  // A maximized window already holds its normal rectangle in restore; saving the current one would
  // make a later restore fill the screen.
  if (!w.maximized()) w.restore = w.rect;
  w.iconSlot = freeIconSlot();
  // The style changes before setRect, because the layout that setRect starts asks minimized() to
  // decide whether the controls shrink. The slot is chosen earlier still, so the window does not
  // count itself as a holder.
  w.style = (w.style & ~WS_MAXIMIZED) | WS_MINIMIZED;
  setRect(w, iconRect(w.iconSlot));
}

void Desktop::maximize(Window& w) {
  if (w.maximized()) return;
  if (!w.minimized()) w.restore = w.rect;
  w.style = (w.style & ~WS_MINIMIZED) | WS_MAXIMIZED;
  w.iconSlot = -1;
  setRect(w, {0, 0, screen_.cx, screen_.cy});
}

void Desktop::restore(Window& w) {
  if (!w.minimized() && !w.maximized()) return;
  w.style &= ~(WS_MINIMIZED | WS_MAXIMIZED);
  w.iconSlot = -1;
  setRect(w, w.restore);
}

// The steps run in a fixed order: state, then position and size, stacking, visibility, and last
// activation, which judges the window by the state the earlier steps left.
std::uint32_t Desktop::setWindowPos(const protocol::SetWindowPos& req) {
  Window* w = find(req.hwnd);
  if (!w) return ERROR_INVALID_HANDLE;
  std::uint32_t fl = req.fl;
  // A desktop window always covers the screen at the bottom, so these flags are dropped and the
  // rest of the request still applies.
  if (w->isDesktopWindow) fl &= ~(SWP_MINIMIZE | SWP_MAXIMIZE | SWP_HIDE | SWP_MOVE | SWP_SIZE | SWP_ZORDER);
  bool topLevel = w->parent == HWND_DESKTOP;
  // Kept to compare at the end, so that several style changes in one call give one note, and
  // changes that cancel out give none.
  const std::uint32_t shownAs = w->style & (WS_VISIBLE | WS_MINIMIZED | WS_MAXIMIZED);

  if (fl & SWP_MINIMIZE) minimize(*w);
  else if (fl & SWP_MAXIMIZE) maximize(*w);
  else if (fl & SWP_RESTORE) restore(*w);

  // While minimized or maximized, a move or size changes where a restore
  // will put the window.
  Rect target = (w->minimized() || w->maximized()) ? w->restore : w->rect;
  if (fl & SWP_MOVE) {
    target.x = req.x;
    target.y = req.y;
  }
  if (fl & SWP_SIZE) {
    target.cx = std::max(req.cx, 0);
    target.cy = std::max(req.cy, 0);
  }
  if (fl & (SWP_MOVE | SWP_SIZE)) {
    // No message goes out here for a minimized or maximized window, as its visible rectangle stays
    // the same until restore applies the new one.
    if (w->minimized() || w->maximized()) w->restore = target;
    else setRect(*w, target);
  }

  if (fl & SWP_ZORDER) placeInZOrder(*w, req.behind);
  if (fl & SWP_SHOW) w->style |= WS_VISIBLE;
  if (fl & SWP_HIDE) w->style &= ~WS_VISIBLE;
  if ((w->style & (WS_VISIBLE | WS_MINIMIZED | WS_MAXIMIZED)) != shownAs) noteLayout(w->hwnd);

  if (topLevel) {
    // Being minimized counts only if this call asked for it. An active window that was minimized
    // before is not deactivated by, say, a mere move.
    bool unusable = !w->visible() || (w->minimized() && (fl & SWP_MINIMIZE));
    if ((fl & SWP_ACTIVATE) && w->visible()) activate(w->hwnd);
    else if (active_ == w->hwnd && (unusable || (fl & SWP_DEACTIVATE))) activateNext(w->hwnd);
  } else if (!w->visible() && focus_ && isInside(focus_, w->hwnd)) {
    // The focus must not stay inside a hidden child, so its top-level window takes it.
    changeFocus(topLevelOf(w->hwnd));
  }
  return NO_ERROR;
}

protocol::WindowPosReply Desktop::queryWindowPos(std::uint32_t hwnd) const {
  protocol::WindowPosReply reply;
  const Window* w = find(hwnd);
  if (!w) {
    reply.rc = ERROR_INVALID_HANDLE;
    return reply;
  }
  reply.fl = w->visible() ? SWP_SHOW : SWP_HIDE;
  if (w->minimized()) reply.fl |= SWP_MINIMIZE;
  else if (w->maximized()) reply.fl |= SWP_MAXIMIZE;
  else reply.fl |= SWP_RESTORE;
  reply.x = w->rect.x;
  reply.y = w->rect.y;
  reply.cx = w->rect.cx;
  reply.cy = w->rect.cy;
  // The reply names the window directly above, or HWND_TOP for the topmost, which is the meaning
  // `behind` has in setWindowPos.
  std::uint32_t above = siblingsOf(*w).above(hwnd);
  reply.behind = above ? above : HWND_TOP;
  return reply;
}

// Changes only the stored rectangle. The window itself moves when restore is next applied, so
// nothing is noted here.
std::uint32_t Desktop::setRestore(std::uint32_t hwnd, std::int32_t index, std::int32_t value) {
  Window* w = find(hwnd);
  if (!w) return ERROR_INVALID_HANDLE;
  switch (index) {
    case QWS_XRESTORE: w->restore.x = value; break;
    case QWS_YRESTORE: w->restore.y = value; break;
    case QWS_CXRESTORE: w->restore.cx = value; break;
    case QWS_CYRESTORE: w->restore.cy = value; break;
    default: return ERROR_INVALID_PARAMETER;
  }
  return NO_ERROR;
}

std::uint32_t Desktop::queryRestore(std::uint32_t hwnd, std::int32_t index, std::uint32_t& value) const {
  const Window* w = find(hwnd);
  if (!w) return ERROR_INVALID_HANDLE;
  switch (index) {
    // The signed value travels in an unsigned field: -5 arrives as 0xFFFFFFFB, and the receiver
    // has to convert it back. Sizes go the same way.
    case QWS_XRESTORE: value = static_cast<std::uint32_t>(w->restore.x); break;
    case QWS_YRESTORE: value = static_cast<std::uint32_t>(w->restore.y); break;
    case QWS_CXRESTORE: value = static_cast<std::uint32_t>(w->restore.cx); break;
    case QWS_CYRESTORE: value = static_cast<std::uint32_t>(w->restore.cy); break;
    default: return ERROR_INVALID_PARAMETER;
  }
  return NO_ERROR;
}

void Desktop::activateNext(std::uint32_t leaving) {
  for (std::uint32_t h : topLevel_) {
    // The z-order runs from the top down, so the first window that passes these tests is the one
    // the user sees uppermost.
    const Window* w = find(h);
    if (h == leaving || !w->visible() || w->minimized() || w->hostWindow()) continue;
    // The next window is the top one that shows already; it stays where it
    // is, below the one that left, which keeps its place.
    activate(h, false);
    return;
  }
  // Nothing else can take it: the window keeps nothing, the desktop has no
  // active window until one is chosen.
  if (active_ == leaving && leaving) {
    std::uint32_t old = active_;
    active_ = 0;
    // active_ is cleared before the message goes out, so the state already holds when the window
    // hears that it was deactivated.
    if (const Window* w = find(old)) notify_(*w, WM_ACTIVATE, 0, old);
    changeFocus(0);
  }
}

// The loser is told first, with the new handle and 0, then the gainer, with the old handle and 1.
// Either handle may be 0, and that side is then skipped. The top-level window remembers the
// choice, so that activate can bring the focus back to it later.
void Desktop::changeFocus(std::uint32_t hwnd) {
  if (hwnd == focus_) return;
  std::uint32_t old = focus_;
  focus_ = hwnd;
  if (const Window* w = find(old)) notify_(*w, WM_SETFOCUS, hwnd, 0);
  if (const Window* w = find(hwnd)) {
    notify_(*w, WM_SETFOCUS, old, 1);
    if (Window* top = find(topLevelOf(hwnd))) top->lastFocus = hwnd;
  }
}

std::uint32_t Desktop::activate(std::uint32_t hwnd, bool raise) {
  std::uint32_t top = topLevelOf(hwnd);
  // A window disabled by its modal box (or dialog, whose owner may be a
  // window inside it) hands the activation on to the box, the topmost one
  // if there are several.
  std::vector<std::uint32_t> boxes;
  for (std::uint32_t h : ownedTopLevel_) {
    const Window* box = find(h);
    if (!box) continue;
    const Window* owner = find(box->owner);
    if (h != top && box->visible() && owner && !enabledForInput(owner->hwnd) && isInside(owner->hwnd, top))
      boxes.push_back(h);
  }
  if (boxes.size() == 1) {
    top = boxes.front();
  } else if (!boxes.empty()) {
    // The z-order starts at the top, so the first box met is the topmost one.
    for (std::uint32_t h : topLevel_)
      if (std::find(boxes.begin(), boxes.end(), h) != boxes.end()) {
        top = h;
        break;
      }
  }
  Window* w = find(top);
  // Object windows are never seen, so they take neither activation nor focus.
  if (!w || w->parent == HWND_OBJECT) return ERROR_INVALID_HANDLE;
  if (raise) placeInZOrder(*w, HWND_TOP);
  if (active_ != top) {
    // active_ changes before either message is sent. The old window hears first; when there was
    // none, the lookup of 0 finds nothing and only the new window is told.
    std::uint32_t old = active_;
    active_ = top;
    if (const Window* o = find(old)) notify_(*o, WM_ACTIVATE, 0, old);
    notify_(*w, WM_ACTIVATE, 1, top);
  }
  // Focus returns to where it was in this window, else to its client.
  std::uint32_t next = w->lastFocus && isInside(w->lastFocus, top) ? w->lastFocus : 0;
  // The remembered focus may have been moved to another parent since, hence the isInside test
  // above. The fallbacks are the frame's client and then the window itself.
  if (!next) next = windowFromId(top, FID_CLIENT);
  if (!next) next = top;
  // If the focus already lies inside this window it stays there, so activating the active window
  // again sends no focus messages.
  if (!(focus_ && isInside(focus_, top))) changeFocus(next);
  return NO_ERROR;
}

std::uint32_t Desktop::setFocus(std::uint32_t hwnd) {
  if (hwnd == 0 || hwnd == HWND_DESKTOP) {
    // Only the focus goes; the active window stays, and inputTarget then falls back to it.
    changeFocus(0);
    return NO_ERROR;
  }
  if (!find(hwnd)) return ERROR_INVALID_HANDLE;
  std::uint32_t top = topLevelOf(hwnd);
  if (active_ != top) {
    Window* w = find(top);
    // Focusing a window inside an inactive one brings its top-level window to the front and
    // activates it directly, without the search for modal boxes that activate makes.
    placeInZOrder(*w, HWND_TOP);
    std::uint32_t old = active_;
    active_ = top;
    if (const Window* o = find(old)) notify_(*o, WM_ACTIVATE, 0, old);
    notify_(*w, WM_ACTIVATE, 1, top);
  }
  changeFocus(hwnd);
  return NO_ERROR;
}

std::uint32_t Desktop::inputTarget() const { return focus_ ? focus_ : active_; }

std::uint32_t Desktop::setParent(std::uint32_t hwnd, std::uint32_t parent) {
  Window* w = find(hwnd);
  if (!w || w->isDesktopWindow) return ERROR_INVALID_HANDLE;
  if (parent != HWND_DESKTOP && parent != HWND_OBJECT && !find(parent)) return ERROR_INVALID_HANDLE;
  // A window cannot go inside itself.
  if (isInside(parent, hwnd)) return ERROR_INVALID_PARAMETER;
  if (w->parent == parent) return NO_ERROR;
  // Asked before the tree changes, as the old ancestors are no longer reachable afterwards.
  bool heldFocus = focus_ && isInside(focus_, hwnd);
  bool wasActive = active_ == hwnd;
  noteBehind(siblingsOf(*w).below(hwnd));  // it has a new window above
  siblingsOf(*w).erase(hwnd);
  // Taken from the old parent's count here and added to the new one's below, on either side of the
  // assignment to w->parent.
  countChild(*w, -1);
  w->parent = parent;
  countChild(*w, +1);
  // The set holds exactly the owned windows directly on the desktop, among which activate looks
  // for modal boxes, so it must follow each change of parent.
  if (w->owner && parent == HWND_DESKTOP) ownedTopLevel_.insert(hwnd);
  else ownedTopLevel_.erase(hwnd);
  placeInZOrder(*w, HWND_TOP);
  // A window put away among the object windows takes the focus and the
  // activation with it no longer.
  if (parent == HWND_OBJECT) {
    if (wasActive) {
      activateNext(hwnd);
    } else if (heldFocus) {
      // The active window takes the focus, unless it lies inside the window put away; then nobody
      // has it.
      changeFocus(active_ && !isInside(active_, hwnd) ? active_ : 0);
    }
  }
  return NO_ERROR;
}

// One disabled ancestor is enough to disable a window. An unknown handle gives true, as there is
// nothing to object.
bool Desktop::enabledForInput(std::uint32_t hwnd) const {
  for (const Window* w = find(hwnd); w; w = find(w->parent))
    if (w->style & WS_DISABLED) return false;
  return true;
}

std::uint32_t Desktop::queryWindow(std::uint32_t hwnd, std::int32_t cmd) const {
  const Window* w = find(hwnd);
  if (!w) return 0;
  switch (cmd) {
    // Next means further down in the z-order, previous means further up.
    case QW_NEXT: return siblingsOf(*w).below(hwnd);
    case QW_PREV: return siblingsOf(*w).above(hwnd);
    case QW_TOP: return w->children.front();
    case QW_BOTTOM: return w->children.back();
    case QW_OWNER: return w->owner;
    case QW_PARENT: return w->parent;
    case QW_FRAMEOWNER: return w->owner;
    default: return 0;
  }
}

std::uint32_t Desktop::windowFromId(std::uint32_t parent, std::uint32_t id) const {
  const ZOrder* kids = &topLevel_;
  if (parent != HWND_DESKTOP) {
    const Window* p = find(parent);
    if (!p) return 0;
    kids = &p->children;
  }
  // Only direct children are searched, from the top down, so the uppermost wins when several share
  // an id.
  for (std::uint32_t h : *kids)
    if (find(h)->id == id) return h;
  return 0;
}

std::uint32_t Desktop::setText(std::uint32_t hwnd, const std::string& text, bool byOwner) {
  Window* w = find(hwnd);
  if (!w) return ERROR_INVALID_HANDLE;
  w->text = text;
  if (!byOwner) {
    // A change made by someone other than the owner is counted and noted as a style change; the
    // owner's own changes are stored without either.
    ++w->textSetElsewhere;
    noteStyle(hwnd);
  }
  return NO_ERROR;
}

protocol::WindowInfo Desktop::info(const Window& w) const {
  // Looks up the position among the siblings. list() counts it as it goes and passes it to the
  // other overload, which spares a search for each window.
  return info(w, static_cast<std::uint32_t>(siblingsOf(w).indexOf(w.hwnd)));
}

protocol::WindowInfo Desktop::info(const Window& w, std::uint32_t z) const {
  protocol::WindowInfo i;
  i.hwnd = w.hwnd;
  i.parent = w.parent;
  i.owner = w.owner;
  i.pid = w.pid;
  i.tid = w.tid;
  i.hmq = w.hmq;
  i.id = w.id;
  i.style = w.style;
  i.frameFlags = w.frameFlags;
  i.x = w.rect.x;
  i.y = w.rect.y;
  i.cx = w.rect.cx;
  i.cy = w.rect.cy;
  i.z = z;
  i.active = active_ == w.hwnd;
  // True for the focus window and also for every window around it, unlike active, which is true
  // for one window at most.
  i.focus = focus_ && isInside(focus_, w.hwnd);
  i.className = w.className;
  i.text = w.text;
  return i;
}

std::vector<protocol::WindowInfo> Desktop::list(std::uint32_t parent) const {
  std::vector<protocol::WindowInfo> out;
  const ZOrder* kids = &topLevel_;
  if (parent != HWND_DESKTOP) {
    const Window* p = find(parent);
    // An unknown parent gives an empty list, the same answer as a window without children.
    if (!p) return out;
    kids = &p->children;
  }
  std::uint32_t z = 0;
  for (std::uint32_t h : *kids) out.push_back(info(*find(h), z++));
  return out;
}

std::uint32_t Desktop::addSwitchEntry(const protocol::SwitchData& data, std::uint32_t& hswitch) {
  SwitchEntry e;
  e.hswitch = nextSwitch_++;
  e.data = data;
  // A longer title is cut and not refused; changeSwitchEntry applies the same limit.
  if (e.data.title.size() > MAXNAMEL + 3) e.data.title.resize(MAXNAMEL + 3);
  switchList_.push_back(e);
  noteSwitchList();
  hswitch = e.hswitch;
  return NO_ERROR;
}

std::uint32_t Desktop::changeSwitchEntry(std::uint32_t hswitch, const protocol::SwitchData& data) {
  for (auto& e : switchList_) {
    if (e.hswitch != hswitch) continue;
    // The data is replaced in place. The entry keeps its handle and its position, so the list
    // stays sorted for the search in switchEntry.
    e.data = data;
    if (e.data.title.size() > MAXNAMEL + 3) e.data.title.resize(MAXNAMEL + 3);
    noteSwitchList();
    return NO_ERROR;
  }
  return ERROR_INVALID_HANDLE;
}

std::uint32_t Desktop::removeSwitchEntry(std::uint32_t hswitch) {
  auto it = std::find_if(switchList_.begin(), switchList_.end(),
                         [hswitch](const SwitchEntry& e) { return e.hswitch == hswitch; });
  if (it == switchList_.end()) return ERROR_INVALID_HANDLE;
  switchList_.erase(it);
  noteSwitchList();
  return NO_ERROR;
}

std::uint32_t Desktop::switchHandle(std::uint32_t hwnd, std::uint32_t pid) const {
  for (const auto& e : switchList_) {
    // A window handle takes precedence: the process id is compared only when no window is given,
    // and its first entry wins.
    if (hwnd && e.data.hwnd == hwnd) return e.hswitch;
    if (!hwnd && pid && e.data.pid == pid) return e.hswitch;
  }
  // A window without an entry of its own is found through its frame.
  if (hwnd) {
    std::uint32_t top = topLevelOf(hwnd);
    // Goes one level deeper at most, because a top-level window is its own top.
    if (top && top != hwnd) return switchHandle(top, 0);
  }
  return 0;
}

const SwitchEntry* Desktop::switchEntry(std::uint32_t hswitch) const {
  // Handles are given out upwards and entries keep the order they were
  // added in, so the list is sorted by handle.
  auto it = std::lower_bound(switchList_.begin(), switchList_.end(), hswitch,
                             [](const SwitchEntry& e, std::uint32_t h) { return e.hswitch < h; });
  return it != switchList_.end() && it->hswitch == hswitch ? &*it : nullptr;
}

std::uint32_t Desktop::switchTo(std::uint32_t hswitch) {
  const SwitchEntry* e = switchEntry(hswitch);
  if (!e) return ERROR_INVALID_HANDLE;
  // An entry is stored without a check of its window, so the handle may name none.
  Window* w = find(e->data.hwnd);
  if (!w) return ERROR_INVALID_HANDLE;
  // Like choosing the program in the window list: the window comes to the
  // front, active; a minimized window stays minimized until it restores
  // itself, and a hidden one stays hidden until someone shows it.
  return activate(w->hwnd);
}

}  // namespace velmar::server
