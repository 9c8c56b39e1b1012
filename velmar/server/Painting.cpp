/*
 * Answers the drawing requests of programs and tells windows when to paint. Batches are checked
 * here and then kept by paints_, while invalid areas found there travel the other way, through
 * postPaint to the client whose queue serves the window. The event just names the area: it stays
 * invalid, and the window gets no further event, until the program begins its paint. Windows and
 * queues are looked up through server_, and layout changes reach paints_ when changes() runs.
 */
#include "server/Painting.h"

#include "server/Pictures.h"
#include "server/Render.h"
#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// Clip and border values are held to the same range as the position: one outside it drops the
// operation.
bool saneOp(const DrawOp& op) {
  for (std::int32_t v : {op.x, op.y, op.cx, op.cy, op.px, op.py, op.qx, op.qy, op.clipX, op.clipY, op.clipCx,
                         op.clipCy, op.cxBorder, op.cyBorder})
    if (!sane(v)) return false;
  return saneImage(op.image);
}

}  // namespace

void Painting::postPaint(std::uint32_t hwnd) {
  Queue* q = server_.queues().ofWindow(hwnd);
  // A window without a queue has nobody to tell, and its area stays invalid.
  if (!q) return;
  PaintReply invalid = paints_.begin(server_.desktop(), hwnd, false);
  server_.sendEvent(q->client, PaintEvent{q->hmq, hwnd, invalid.x, invalid.y, invalid.cx, invalid.cy,
                                          static_cast<std::uint32_t>(server_.nowMs())});
}

void Painting::changes() {
  for (std::uint32_t hwnd : paints_.update(server_.desktop())) postPaint(hwnd);
}

std::size_t Painting::waiting() { return paints_.waiting(server_.desktop()); }

void Painting::changesAfter(Kind kind) {
  // Other kinds of request leave the layout changes untaken, for a later update to find.
  if (traitsOf(kind) & kRepaints) changes();
}

void Painting::handle(Client& c, const DrawBatch& req, std::uint32_t) {
  // A window's drawing comes from the process that owns it.
  const Window* w = server_.desktop().find(req.hwnd);
  if (!w || w->pid != c.pid) return;
  if (!sane(req.x) || !sane(req.y) || !sane(req.cx) || !sane(req.cy)) return;
  DrawBatch checked;
  checked.hwnd = req.hwnd;
  checked.paint = req.paint;
  checked.x = req.x;
  checked.y = req.y;
  checked.cx = req.cx;
  checked.cy = req.cy;
  for (const DrawOp& op : req.ops)
    if (saneOp(op)) checked.ops.push_back(op);
  // The window's size at this moment bounds the drawing: operations showing nowhere in it are
  // dropped rather than kept.
  paints_.draw(std::move(checked), {0, 0, w->rect.cx, w->rect.cy});
}

std::optional<PaintReply> Painting::handle(Client& c, const BeginPaint& req, std::uint32_t) {
  const Window* w = server_.desktop().find(req.hwnd);
  if (w && req.validate && w->pid != c.pid) {
    PaintReply rep;
    rep.rc = ERROR_ACCESS_DENIED;
    return rep;
  }
  // The program chose this area itself, so the reply carries none; what remains invalid outside it
  // comes in a new event.
  if (req.validate == kPaintOfArea) {
    if (!sane(req.x) || !sane(req.y) || !sane(req.cx) || !sane(req.cy)) return PaintReply{ERROR_INVALID_PARAMETER};
    if (paints_.beginArea(server_.desktop(), req.hwnd, {req.x, req.y, req.cx, req.cy})) postPaint(req.hwnd);
    return PaintReply{};
  }
  return paints_.begin(server_.desktop(), req.hwnd, req.validate != 0, req.validate == kPaintFollows);
}

std::optional<Status> Painting::handle(Client&, const InvalidateRect& req, std::uint32_t) {
  if (!sane(req.x) || !sane(req.y) || !sane(req.cx) || !sane(req.cy)) return Status{ERROR_INVALID_PARAMETER};
  const Screen& scr = server_.desktop().screen();
  draw::Rect onScreen;  // the area in screen terms, so that children find their part of it
  std::vector<std::uint32_t> pending;
  if (req.hwnd == HWND_DESKTOP) {
    // The desktop's area is every window's there.
    onScreen = req.whole ? draw::Rect{0, 0, scr.cx, scr.cy} : draw::Rect{req.x, req.y, req.cx, req.cy};
    // The handles go into pending's own list, which the loop below empties, so the desktop's order
    // is not touched.
    pending = server_.desktop().topLevel().handles();
  } else {
    const Window* w = server_.desktop().find(req.hwnd);
    if (!w) return Status{ERROR_INVALID_HANDLE};
    draw::Rect area = req.whole ? draw::Rect{0, 0, w->rect.cx, w->rect.cy} : draw::Rect{req.x, req.y, req.cx, req.cy};
    Placement top = placementOf(server_.desktop(), *w);
    onScreen = area.offset(top.screen.x, top.screen.y);
    pending.push_back(req.hwnd);
  }
  while (!pending.empty()) {
    std::uint32_t h = pending.back();
    pending.pop_back();
    const Window* win = server_.desktop().find(h);
    if (!win) continue;
    Placement p = placementOf(server_.desktop(), *win);
    if (paints_.invalidate(server_.desktop(), h, onScreen.offset(-p.screen.x, -p.screen.y))) postPaint(h);
    // Without req.children just the starting windows are marked, even where children lie over
    // them.
    if (req.children)
      for (std::uint32_t child : win->children) pending.push_back(child);
  }
  return Status{NO_ERROR};
}

std::optional<DrawsReply> Painting::handle(Client&, const QueryDraws& req, std::uint32_t) {
  DrawsReply rep;
  const Window* w = server_.desktop().find(req.hwnd);
  if (!w) {
    rep.rc = ERROR_INVALID_HANDLE;
    return rep;
  }
  rep.cx = w->rect.cx;
  rep.cy = w->rect.cy;
  rep.ops = paints_.listing(req.hwnd);
  // A listing that would not fit one frame leaves the pictures' pixels out.
  std::size_t bytes = 0;
  // The flat 128 makes many small operations count too: 1000 of them without text or pictures come
  // to 128,000.
  for (const DrawOp& op : rep.ops) bytes += op.image.pixels.size() + op.image.mask.size() + op.text.size() + 128;
  if (bytes > kMaxFrame / 2)
    for (DrawOp& op : rep.ops) {
      op.image.pixels.clear();
      op.image.mask.clear();
    }
  return rep;
}



}  // namespace velmar::server
