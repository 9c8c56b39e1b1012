// The mouse in the system input queue: moves and button presses at screen
// positions become messages for the window under the pointer (or the one
// holding it; an open submenu's menu window for a press on the submenu), and
// the desktop's own handling of frames: a press on a title bar activates and
// drags, the minimize and maximize buttons act on release, the system-menu
// icon opens the system menu, an icon double-clicked restores. A press
// outside an open menu closes it.
#include <algorithm>

#include "draw/FrameMetrics.h"
#include "draw/MenuLayout.h"
#include "server/FrameGeometry.h"
#include "server/Render.h"
#include "server/Input.h"
#include "server/Pictures.h"
#include "server/Server.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

constexpr int kIconPart = -1;

struct Hit {
  const Window* top = nullptr;
  frame::Part part = frame::Part::None;
  std::uint32_t target = 0;  // the deepest window under the point, for messages
};

// Static controls (texts, frames, pictures) let the mouse through to the
// window they lie on, as a dialog expects of its labels.
bool transparentToMouse(const Window& w) { return w.className == "#5"; }

std::uint32_t deepest(const Desktop& d, const Window& w, std::int32_t x, std::int32_t y) {
  for (std::uint32_t h : w.children) {
    const Window* child = d.find(h);
    if (!child || !child->visible() || transparentToMouse(*child)) continue;
    Placement p = placementOf(d, *child);
    if (p.onScreen && p.screen.contains(x, y)) return deepest(d, *child, x, y);
  }
  return w.hwnd;
}

// An open submenu lies above every window: a press there is its menu
// window's, which finds the item with the same layout the screen shows.
const Window* openMenuAt(const Desktop& d, std::int32_t x, std::int32_t y) {
  std::vector<const Window*> stack;
  for (std::uint32_t h : d.topLevel())
    if (const Window* w = d.find(h)) stack.push_back(w);
  while (!stack.empty()) {
    const Window* w = stack.back();
    stack.pop_back();
    for (std::uint32_t h : w->children)
      if (const Window* child = d.find(h)) stack.push_back(child);
    if (!w->menu.openSubmenu) continue;
    for (const auto& rows : draw::menu::openPopups(w->menu, menuBarArea(d, *w), w->id == FID_SYSMENU))
      if (draw::menu::outline(rows).contains(x, y)) return w;
  }
  return nullptr;
}

// The menus the user is in: a menu bar or system menu with an item selected
// or a submenu open.
struct EngagedMenu {
  std::uint32_t hwnd = 0;
  std::uint32_t top = 0;  // the top-level window it belongs to
  bool open = false;      // a submenu is showing
};

const Window* topLevelOf(const Desktop& d, const Window* w) {
  while (w && w->parent != HWND_DESKTOP) w = d.find(w->parent);
  return w;
}

std::vector<EngagedMenu> engagedMenus(const Desktop& d) {
  std::vector<EngagedMenu> out;
  for (std::uint32_t h : d.topLevel()) {
    std::vector<const Window*> stack;
    if (const Window* w = d.find(h)) stack.push_back(w);
    while (!stack.empty()) {
      const Window* w = stack.back();
      stack.pop_back();
      for (std::uint32_t c : w->children)
        if (const Window* child = d.find(c)) stack.push_back(child);
      if (w->menu.openSubmenu || w->menu.selected) out.push_back({w->hwnd, h, w->menu.openSubmenu != 0});
    }
  }
  return out;
}

Hit hitTest(const Desktop& d, std::int32_t x, std::int32_t y) {
  Hit hit;
  if (const Window* menu = openMenuAt(d, x, y)) {
    hit.top = topLevelOf(d, menu);
    hit.target = menu->hwnd;
    return hit;
  }
  for (std::uint32_t h : d.topLevel()) {
    const Window* w = d.find(h);
    if (!w || !w->visible() || w->hostWindow()) continue;
    Placement place = placementOf(d, *w);
    if (!place.screen.contains(x, y)) continue;
    hit.top = w;
    if (w->minimized()) return hit;
    if (frame::isFrame(*w)) {
      frame::Layout l = frame::layout(*w, d.screen().cxBorder);
      hit.part = frame::partAt(l, *w, x - place.screen.x, y - place.screen.y);
      if (hit.part == frame::Part::SysMenu) {
        // The menu code's system-menu window takes the press, where there is one.
        std::uint32_t sys = d.windowFromId(w->hwnd, FID_SYSMENU);
        const Window* sw = d.find(sys);
        if (sw && sw->visible() && placementOf(d, *sw).screen.contains(x, y)) hit.target = sys;
        return hit;
      }
      if (hit.part == frame::Part::Title || hit.part == frame::Part::MinButton ||
          hit.part == frame::Part::MaxButton)
        return hit;
    }
    hit.target = deepest(d, *w, x, y);
    return hit;
  }
  return hit;
}

// WM_BUTTON1DOWN, WM_BUTTON2DOWN, ... lie three apart; so do the clicks.
std::uint32_t buttonMessage(std::uint32_t first, std::uint32_t button) { return first + 3 * (button - 1); }

std::uint64_t packPoint(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint16_t>(x) | (static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 16);
}

// A system command from the mouse: the source in the low word, TRUE (the
// pointer) in the high word of the second parameter.
constexpr std::uint64_t kFromMouse = std::uint64_t{1} << 16;

}  // namespace

void Input::mouseInput(const Pending& p) {
  MouseState& m = mouse_;
  const Screen& scr = desktop().screen();
  std::int32_t x = std::clamp(p.record.x, 0, scr.cx - 1);
  std::int32_t y = std::clamp(p.record.y, 0, scr.cy - 1);
  m.pointer.x = x;
  m.pointer.y = y;
  std::vector<MouseMessage> out;
  auto message = [&](std::uint32_t hwnd, std::uint32_t msg) {
    const Window* w = desktop().find(hwnd);
    if (!w) return;
    Placement place = placementOf(desktop(), *w);
    out.push_back({hwnd, msg, packPoint(x - place.screen.x, y - place.screen.y), 0, x, y});
  };

  std::uint32_t button = p.record.key;
  if (p.record.action == kMouseMove || button < 1 || button > 3) {
    if (m.sizeFrame) {
      sizeFrameTo(x, y);
    } else if (m.dragFrame) {
      if (const Window* f = desktop().find(m.dragFrame))
        desktop().setWindowPos({f->hwnd, 0, x - m.grabX, y - m.grabY, 0, 0, SWP_MOVE});
    } else if (std::uint32_t held = explicitCapture()) {
      message(held, WM_MOUSEMOVE);
    } else if (std::uint32_t target = m.capture ? m.capture : hitTest(desktop(), x, y).target) {
      if (desktop().enabledForInput(target)) message(target, WM_MOUSEMOVE);
    }
  } else if (p.record.action == 0) {
    pressButton(button, x, y, out);
  } else {
    releaseButton(button, x, y, out);
  }

  if (out.empty()) {
    complete(p);
    return;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    MouseOut o{out[i], p};
    o.input.last = p.last && i + 1 == out.size();
    mouseOut_.push_back(o);
  }
}

void Input::pressButton(std::uint32_t button, std::int32_t x, std::int32_t y, std::vector<MouseMessage>& out) {
  MouseState& m = mouse_;
  m.buttons |= 1u << (button - 1);
  // A window that took the mouse gets the press wherever it is, in its own
  // coordinates, and the desktop does nothing else with it.
  if (std::uint32_t held = explicitCapture()) {
    const Window* t = desktop().find(held);
    m.downIn[button - 1] = held;
    Placement place = placementOf(desktop(), *t);
    out.push_back({held, buttonMessage(WM_BUTTON1DOWN, button), packPoint(x - place.screen.x, y - place.screen.y), 0,
                   x, y});
    return;
  }
  Hit hit = hitTest(desktop(), x, y);
  // A press outside a menu the user is in leaves the menu without choosing.
  // On the menu's own window the press that closes an open submenu does
  // nothing else; on another window it goes on to that window.
  bool closedSubmenu = false;
  for (const EngagedMenu& menu : engagedMenus(desktop())) {
    if (menu.hwnd == hit.target) continue;
    server_.queues().postToWindow(menu.hwnd, MM_ENDMENUMODE, 0, 0);
    closedSubmenu = closedSubmenu || (menu.open && (!hit.top || hit.top->hwnd == menu.top));
  }
  if (closedSubmenu) return;
  // A disabled window (the owner of a modal dialog) takes no presses.
  if (!hit.top || (hit.top->style & WS_DISABLED)) return;
  std::uint32_t top = hit.top->hwnd;
  // A press anywhere on a window brings it to the front, active.
  if (desktop().active() != top) desktop().activate(top);
  const Window* w = desktop().find(top);
  if (!w) return;
  if (w->minimized()) {
    if (button == 1) {
      m.pressedFrame = top;
      m.pressedPart = kIconPart;
    }
    return;
  }
  auto deliver = [&](std::uint32_t target) {
    const Window* t = desktop().find(target);
    // A disabled control, or one inside a disabled window, takes no presses.
    if (!t || !desktop().enabledForInput(target)) return;
    if (!m.capture) m.capture = target;
    m.downIn[button - 1] = target;
    Placement place = placementOf(desktop(), *t);
    out.push_back({target, buttonMessage(WM_BUTTON1DOWN, button), packPoint(x - place.screen.x, y - place.screen.y),
                   0, x, y});
  };
  switch (hit.part) {
    case frame::Part::Border:
      if (button == 1 && (w->frameFlags & FCF_SIZEBORDER) && !w->maximized()) {
        takeBorder(*w, x, y);
        return;
      }
      if (hit.target) deliver(hit.target);
      return;
    case frame::Part::Title:
      if (button == 1 && !w->maximized()) {
        m.dragFrame = top;
        m.grabX = x - w->rect.x;
        m.grabY = y - w->rect.y;
      }
      return;
    case frame::Part::MinButton:
    case frame::Part::MaxButton:
      if (button == 1) {
        m.pressedFrame = top;
        m.pressedPart = static_cast<int>(hit.part);
      }
      return;
    case frame::Part::SysMenu:
      if (hit.target) deliver(hit.target);
      else if (button == 1) server_.queues().postToWindow(top, WM_SYSCOMMAND, SC_SYSMENU, kFromMouse);
      return;
    default:
      if (hit.target) deliver(hit.target);
      return;
  }
}

void Input::releaseButton(std::uint32_t button, std::int32_t x, std::int32_t y, std::vector<MouseMessage>& out) {
  MouseState& m = mouse_;
  m.buttons &= ~(1u << (button - 1));
  if (button == 1 && m.sizeFrame) {
    sizeFrameTo(x, y);
    m.sizeFrame = 0;
  } else if (button == 1 && m.dragFrame) {
    m.dragFrame = 0;
  } else if (button == 1 && m.pressedFrame) {
    Hit hit = hitTest(desktop(), x, y);
    std::uint32_t frameHwnd = m.pressedFrame;
    int part = m.pressedPart;
    m.pressedFrame = 0;
    if (hit.top && hit.top->hwnd == frameHwnd) {
      if (part == kIconPart) {
        std::uint64_t now = server_.nowMs();
        if (m.lastIconClick == frameHwnd && now - m.lastIconClickMs <= kDoubleClickMs) {
          m.lastIconClick = 0;
          server_.queues().postToWindow(frameHwnd, WM_SYSCOMMAND, SC_RESTORE, kFromMouse);
        } else {
          m.lastIconClick = frameHwnd;
          m.lastIconClickMs = now;
        }
      } else if (static_cast<int>(hit.part) == part) {
        std::uint64_t cmd = part == static_cast<int>(frame::Part::MinButton) ? SC_MINIMIZE
                            : hit.top->maximized()                            ? SC_RESTORE
                                                                              : SC_MAXIMIZE;
        server_.queues().postToWindow(frameHwnd, WM_SYSCOMMAND, cmd, kFromMouse);
      }
    }
  } else if (std::uint32_t down = m.downIn[button - 1]) {
    m.downIn[button - 1] = 0;
    std::uint32_t held = explicitCapture();
    std::uint32_t target = held ? held : m.capture ? m.capture : down;
    if (const Window* t = desktop().find(target)) {
      Placement place = placementOf(desktop(), *t);
      std::uint64_t at = packPoint(x - place.screen.x, y - place.screen.y);
      out.push_back({target, buttonMessage(WM_BUTTON1UP, button), at, 0, x, y});
      // Down and up in the same window make a click.
      if (hitTest(desktop(), x, y).target == down && desktop().find(down))
        out.push_back({down, buttonMessage(WM_BUTTON1CLICK, button), at, 0, x, y});
    }
  }
  if (m.buttons == 0) m.capture = 0;
}

// A press on a sizing border takes the edge it lies on, or both edges of a
// corner (a title bar's height along each side of it).
void Input::takeBorder(const Window& w, std::int32_t x, std::int32_t y) {
  MouseState& m = mouse_;
  const std::int32_t fx = x - w.rect.x, fy = y - w.rect.y;
  const std::int32_t corner = draw::frame::kTitleBarHeight;
  std::uint32_t edges = 0;
  if (fx < corner) edges |= draw::frame::kEdgeLeft;
  if (fx >= w.rect.cx - corner) edges |= draw::frame::kEdgeRight;
  if (fy < corner) edges |= draw::frame::kEdgeBottom;
  if (fy >= w.rect.cy - corner) edges |= draw::frame::kEdgeTop;
  if (!edges) return;
  m.sizeFrame = w.hwnd;
  m.sizeEdges = edges;
  m.sizeFromX = x;
  m.sizeFromY = y;
  m.startX = w.rect.x;
  m.startY = w.rect.y;
  m.startCx = w.rect.cx;
  m.startCy = w.rect.cy;
}

// The frame follows the border held with the mouse; its client hears of
// the new size (WM_SIZE) as it does when the frame is maximized.
void Input::sizeFrameTo(std::int32_t x, std::int32_t y) {
  MouseState& m = mouse_;
  const Window* f = desktop().find(m.sizeFrame);
  if (!f || f->minimized() || f->maximized()) {
    m.sizeFrame = 0;
    return;
  }
  auto min = draw::frame::minimumSize(f->frameFlags, desktop().screen().cxBorder);
  auto r = draw::frame::sizedRect({m.startX, m.startY, m.startCx, m.startCy}, m.sizeEdges, x - m.sizeFromX,
                                  y - m.sizeFromY, min);
  if (r.x == f->rect.x && r.y == f->rect.y && r.cx == f->rect.cx && r.cy == f->rect.cy) return;
  desktop().setWindowPos({f->hwnd, 0, r.x, r.y, r.cx, r.cy, SWP_MOVE | SWP_SIZE});
}

bool Input::sendMouseMessage() {
  if (mouseOut_.empty()) return false;
  MouseOut o = mouseOut_.front();
  mouseOut_.pop_front();
  Queue* q = server_.queues().ofWindow(o.message.hwnd);
  if (!q) {
    complete(o.input);
    return true;
  }
  const MouseMessage& msg = o.message;
  handOut(q->client, o.input,
          InputEvent{q->hmq, nextInput_++, msg.hwnd, msg.msg, msg.mp1, msg.mp2,
                     static_cast<std::uint32_t>(server_.nowMs()), msg.x, msg.y});
  return true;
}

// ---- the mouse held by a window, and where the pointer is ----------------------------

std::uint32_t Input::explicitCapture() {
  if (mouse_.setCapture && !desktop().find(mouse_.setCapture)) mouse_.setCapture = 0;
  return mouse_.setCapture;
}

std::optional<Status> Input::handle(Client& c, const SetCapture& req, std::uint32_t) {
  if (req.hwnd == 0 || req.hwnd == HWND_DESKTOP) {
    // Only the window that holds the mouse, or its process, lets it go.
    const Window* holder = desktop().find(explicitCapture());
    if (holder && holder->pid != c.pid) return Status{ERROR_ACCESS_DENIED};
    mouse_.setCapture = 0;
    return Status{NO_ERROR};
  }
  const Window* w = desktop().find(req.hwnd);
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  mouse_.setCapture = req.hwnd;
  return Status{NO_ERROR};
}

std::optional<HandleReply> Input::handle(Client&, const QueryCapture&, std::uint32_t) {
  return HandleReply{NO_ERROR, explicitCapture()};
}


std::optional<PointerPosReply> Input::handle(Client&, const QueryPointerPos&, std::uint32_t) {
  return PointerPosReply{mouse_.pointer.x, mouse_.pointer.y};
}

std::optional<Status> Input::handle(Client&, const SetPointer& req, std::uint32_t) {
  PointerImage& p = mouse_.pointer;
  bool pictureOk = saneImage(req.image) && req.image.cx > 0 && req.image.cy > 0 && req.image.cx <= 256 &&
                   req.image.cy <= 256 && sane(req.xHotspot) && sane(req.yHotspot);
  if (req.system == 0 && !pictureOk) return Status{ERROR_INVALID_PARAMETER};
  p.system = req.system;
  p.picture.reset();
  if (req.system == 0) p.picture = std::make_shared<const draw::Picture>(pictureOf(req.image));
  p.xHotspot = req.xHotspot;
  p.yHotspot = req.yHotspot;
  return Status{NO_ERROR};
}

}  // namespace velmar::server
