// The server's drawing requests: kept drawings, invalid areas and WM_PAINT,
// and the pointer's shape (screenshots: ViewRequests.cpp).
#include "server/Render.h"
#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// Unpacks a program's picture for the renderer, one entry per pixel: at 24 bits the first of three
// bytes goes highest, so 1, 2, 3 becomes 0x010203, and at other depths a byte is taken as it is.
draw::Picture pictureOf(const ImageData& img) {
  draw::Picture p;
  p.cx = img.cx;
  p.cy = img.cy;
  p.bitCount = img.bitCount;
  p.palette = img.palette;
  // A negative side counts as 0 here, which keeps the size_t product from becoming huge.
  std::size_t n = static_cast<std::size_t>(std::max(img.cx, 0)) * std::max(img.cy, 0);
  p.pixels.assign(n, 0);
  bool rgb24 = img.bitCount == 24;
  // Too few bytes leave the picture at the zeros assigned above: 2 by 2 pixels at 24 bits need 12.
  if (img.pixels.size() >= (rgb24 ? 3 * n : n)) {
    for (std::size_t i = 0; i < n; ++i)
      p.pixels[i] = rgb24 ? (std::uint32_t{img.pixels[3 * i]} << 16) | (std::uint32_t{img.pixels[3 * i + 1]} << 8) |
                                img.pixels[3 * i + 2]
                          : img.pixels[i];
  }
  if (img.mask.size() >= n) p.mask.assign(img.mask.begin(), img.mask.begin() + static_cast<std::ptrdiff_t>(n));
  return p;
}

// Coordinates beyond any screen would overflow the arithmetic of clipping.
constexpr std::int32_t kFar = kFarCoordinate;

bool sane(std::int32_t v) { return v > -kFar && v < kFar; }

bool saneImage(const ImageData& img) {
  if (img.cx < 0 || img.cy < 0 || img.cx > 8192 || img.cy > 8192) return false;
  // The limits above keep n at 8192 * 8192 = 67,108,864 or less, so three times n cannot overflow
  // either.
  std::size_t n = static_cast<std::size_t>(img.cx) * img.cy;
  std::size_t need = img.bitCount == 24 ? 3 * n : n;
  // Zero in either direction is valid as long as there are no pixels, so callers that need a real
  // picture must test its sides themselves.
  if (n == 0) return img.pixels.empty();
  return img.pixels.size() == need && (img.mask.empty() || img.mask.size() == n) && img.palette.size() <= 256;
}

bool saneOp(const DrawOp& op) {
  for (std::int32_t v : {op.x, op.y, op.cx, op.cy, op.px, op.py, op.qx, op.qy, op.clipX, op.clipY, op.clipCx,
                         op.clipCy, op.cxBorder, op.cyBorder})
    if (!sane(v)) return false;
  return saneImage(op.image);
}

}  // namespace

void Server::postPaint(std::uint32_t hwnd) {
  Queue* q = queues_.ofWindow(hwnd);
  if (!q) return;
  // Asked without validating, so the area is read and stays invalid until the program begins its
  // paint.
  PaintReply invalid = paints_.begin(desktop_, hwnd, false);
  sendEvent(q->client, PaintEvent{q->hmq, hwnd, invalid.x, invalid.y, invalid.cx, invalid.cy,
                                  static_cast<std::uint32_t>(nowMs())});
}

void Server::paintChanges() {
  // update names a window when its paintPosted goes from false to true, so one already told and
  // not yet painting gets no second event.
  for (std::uint32_t hwnd : paints_.update(desktop_)) postPaint(hwnd);
}

void Server::paintChangesAfter(Kind kind) {
  if (traitsOf(kind) & kRepaints) paintChanges();
}

void Server::handle(Client& c, const DrawBatch& req, std::uint32_t) {
  // A window's drawing comes from the process that owns it.
  const Window* w = desktop_.find(req.hwnd);
  if (!w || w->pid != c.pid) return;
  if (!sane(req.x) || !sane(req.y) || !sane(req.cx) || !sane(req.cy)) return;
  DrawBatch checked;
  checked.hwnd = req.hwnd;
  checked.paint = req.paint;
  checked.x = req.x;
  checked.y = req.y;
  checked.cx = req.cx;
  checked.cy = req.cy;
  // A bad operation is left out without spoiling the batch; the others keep their order, which
  // matters because later ones cover earlier ones.
  for (const DrawOp& op : req.ops)
    if (saneOp(op)) checked.ops.push_back(op);
  paints_.draw(std::move(checked), {0, 0, w->rect.cx, w->rect.cy});
}

std::optional<PaintReply> Server::handle(Client& c, const BeginPaint& req, std::uint32_t) {
  const Window* w = desktop_.find(req.hwnd);
  // Asking for the area is open to other processes; validating it takes the owner.
  if (w && req.validate && w->pid != c.pid) {
    PaintReply rep;
    rep.rc = ERROR_ACCESS_DENIED;
    return rep;
  }
  if (req.validate == kPaintOfArea) {
    if (!sane(req.x) || !sane(req.y) || !sane(req.cx) || !sane(req.cy)) return PaintReply{ERROR_INVALID_PARAMETER};
    // With 0, 0, 100, 100 invalid and the left 60 columns painted, 60, 0, 40, 100 stays invalid,
    // and a window on the screen is told of it at once.
    if (paints_.beginArea(desktop_, req.hwnd, {req.x, req.y, req.cx, req.cy})) postPaint(req.hwnd);
    return PaintReply{};
  }
  return paints_.begin(desktop_, req.hwnd, req.validate != 0, req.validate == kPaintFollows);
}

std::optional<Status> Server::handle(Client&, const InvalidateRect& req, std::uint32_t) {
  if (!sane(req.x) || !sane(req.y) || !sane(req.cx) || !sane(req.cy)) return Status{ERROR_INVALID_PARAMETER};
  const Screen& scr = desktop_.screen();
  draw::Rect onScreen;  // the area in screen terms, so that children find their part of it
  std::vector<std::uint32_t> pending;
  if (req.hwnd == HWND_DESKTOP) {
    // The desktop's area is every window's there.
    onScreen = req.whole ? draw::Rect{0, 0, scr.cx, scr.cy} : draw::Rect{req.x, req.y, req.cx, req.cy};
    pending = desktop_.topLevel();
  } else {
    const Window* w = desktop_.find(req.hwnd);
    if (!w) return Status{ERROR_INVALID_HANDLE};
    draw::Rect area = req.whole ? draw::Rect{0, 0, w->rect.cx, w->rect.cy} : draw::Rect{req.x, req.y, req.cx, req.cy};
    Placement top = placementOf(desktop_, *w);
    // A window at 100, 50 on the screen turns an area at 10, 10 into 110, 60; a child at 105, 55
    // later takes that back as 5, 5.
    onScreen = area.offset(top.screen.x, top.screen.y);
    pending.push_back(req.hwnd);
  }
  while (!pending.empty()) {
    std::uint32_t h = pending.back();
    pending.pop_back();
    const Window* win = desktop_.find(h);
    if (!win) continue;
    Placement p = placementOf(desktop_, *win);
    // invalidate cuts the area to the window, so one it misses stays as it was, and its children
    // are still tried on their own.
    if (paints_.invalidate(desktop_, h, onScreen.offset(-p.screen.x, -p.screen.y))) postPaint(h);
    if (req.children)
      for (std::uint32_t child : win->children) pending.push_back(child);
  }
  return Status{NO_ERROR};
}

std::optional<DrawsReply> Server::handle(Client&, const QueryDraws& req, std::uint32_t) {
  DrawsReply rep;
  const Window* w = desktop_.find(req.hwnd);
  if (!w) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  rep.cx = w->rect.cx;
  rep.cy = w->rect.cy;
  rep.ops = paints_.listing(req.hwnd);
  // A listing that would not fit one frame leaves the pictures' pixels out.
  std::size_t bytes = 0;
  for (const DrawOp& op : rep.ops) bytes += op.image.pixels.size() + op.image.mask.size() + op.text.size() + 128;
  if (bytes > kMaxFrame / 2)
    for (DrawOp& op : rep.ops) {
      // listing handed out copies, so the kept drawing does not lose its pixels.
      op.image.pixels.clear();
      op.image.mask.clear();
    }
  return rep;
}

std::optional<Status> Server::handle(Client&, const SetPointer& req, std::uint32_t) {
  PointerImage& p = input_.mouse().pointer;
  bool pictureOk = saneImage(req.image) && req.image.cx > 0 && req.image.cy > 0 && req.image.cx <= 256 &&
                   req.image.cy <= 256 && sane(req.xHotspot) && sane(req.yHotspot);
  // A system pointer needs no picture. The refusal comes before p is touched, so the old pointer
  // stays.
  if (req.system == 0 && !pictureOk) return Status{ERROR_INVALID_PARAMETER};
  p.system = req.system;
  p.picture.reset();
  if (req.system == 0) p.picture = std::make_shared<const draw::Picture>(pictureOf(req.image));
  p.xHotspot = req.xHotspot;
  p.yHotspot = req.yHotspot;
  return Status{NO_ERROR};
}

std::optional<Status> Server::handle(Client& c, const SetFrameIcon& req, std::uint32_t) {
  Window* w = desktop_.find(req.hwnd);
  // A window of another process gets the same answer as one that does not exist.
  if (!w || w->pid != c.pid) return Status{ERROR_INVALID_HANDLE};
  if (!saneImage(req.image) || req.image.cx <= 0 || req.image.cy <= 0 || req.image.cx > 256 || req.image.cy > 256)
    return Status{ERROR_INVALID_PARAMETER};
  w->icon = std::make_shared<const ImageData>(req.image);
  return Status{NO_ERROR};
}

}  // namespace velmar::server
