// Presentation spaces and painting: what a program draws is collected in its
// presentation space and handed to the desktop, which keeps it as the
// window's drawing, when the space is released or the paint ends.
#include <algorithm>
#include <cstring>

#include "client/connection/Connection.h"
#include "client/connection/DesktopView.h"
#include "client/gpi/GpiState.h"
#include "client/windows/Process.h"
#include "draw/Color.h"
#include "draw/Font.h"
#include "draw/Text.h"
#include "velmar/dos.h"

using namespace velmar::client;
using namespace velmar::client::gpi;
using namespace velmar::protocol;
namespace draw = velmar::draw;

namespace velmar::client::gpi {

namespace {

// A space hands its drawing over at the latest after this many operations.
constexpr std::size_t kFlushEvery = 256;
// A batch leaves room below the desktop's frame limit.
constexpr std::size_t kBatchBytes = kMaxFrame - 64 * 1024;

draw::Rect fromRectl(const RECTL& r) { return {r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom}; }
RECTL toRectl(const draw::Rect& r) { return {r.x, r.y, r.right(), r.top()}; }

std::size_t sizeOf(const DrawOp& op) {
  return 128 + op.text.size() + op.font.size() + op.image.pixels.size() + op.image.mask.size() +
         4 * op.image.palette.size();
}

// A picture too big for one frame is sent at a size that fits.
void shrinkToFit(DrawOp& op) {
  while (sizeOf(op) > kBatchBytes && op.image.cx > 1 && op.image.cy > 1) {
    draw::Picture pic;
    pic.cx = op.image.cx;
    pic.cy = op.image.cy;
    pic.bitCount = op.image.bitCount;
    pic.palette = op.image.palette;
    std::size_t n = static_cast<std::size_t>(pic.cx) * pic.cy;
    pic.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      pic.pixels[i] = pic.bitCount == 24 ? (std::uint32_t{op.image.pixels[3 * i]} << 16) |
                                               (std::uint32_t{op.image.pixels[3 * i + 1]} << 8) |
                                               op.image.pixels[3 * i + 2]
                                         : op.image.pixels[i];
    if (op.image.mask.size() == n) pic.mask = op.image.mask;
    op.image = imageData(draw::stretch(pic, pic.cx / 2, pic.cy / 2));
  }
}

void addOp(PresSpace& ps, DrawOp op) {
  draw::Rect clip = clipOf(ps);
  op.clipX = clip.x;
  op.clipY = clip.y;
  op.clipCx = clip.cx;
  op.clipCy = clip.cy;
  shrinkToFit(op);
  ps.ops.push_back(std::move(op));
  if (ps.ops.size() >= kFlushEvery) flush(ps);
}

std::shared_ptr<draw::Font> fontOf(const PresSpace& ps) {
  auto choice = ps.font.empty() ? draw::kDefaultFont : draw::parseFont(ps.font).value_or(draw::kDefaultFont);
  return draw::Font::get(choice);
}

std::string fontNameOf(const PresSpace& ps) {
  return ps.font.empty() ? draw::fontName(draw::kDefaultFont) : ps.font;
}

HPS newSpace(HWND hwnd) {
  Registry& r = registry();
  std::lock_guard guard(r.m);
  HPS hps = r.nextPs++;
  PresSpace ps;
  ps.hwnd = hwnd;
  r.spaces.emplace(hps, std::move(ps));
  return hps;
}

// Runs f on the presentation space under the lock; false when there is none.
template <class F>
bool withPs(HPS hps, F&& f) {
  Registry& r = registry();
  std::lock_guard guard(r.m);
  auto it = r.spaces.find(hps);
  if (it == r.spaces.end()) return false;
  f(it->second);
  return true;
}

// A window whose update is off, or inside one, shows none of its drawing;
// it paints again when the update comes back on.
bool updateIsOff(HWND hwnd) {
  for (auto w = Process::get().window(hwnd); w; w = Process::get().window(w->parent))
    if (w->updateOff) return true;
  return false;
}

}  // namespace

std::uint32_t rgbIn(const PresSpace& ps, LONG color) {
  if (ps.rgbColors && color >= 0) return static_cast<std::uint32_t>(color) & 0xFFFFFF;
  if (auto it = ps.colorTable.find(color); it != ps.colorTable.end()) return it->second;
  return draw::rgbOf(color);
}

draw::Rect clipOf(const PresSpace& ps) { return ps.paint ? fromRectl(ps.paintArea) : kUnclipped; }

Registry& registry() {
  static Registry* r = new Registry();  // used until the process ends
  return *r;
}

protocol::ImageData imageData(const draw::Picture& pic) {
  ImageData img;
  img.cx = pic.cx;
  img.cy = pic.cy;
  img.bitCount = pic.bitCount;
  img.palette = pic.palette;
  std::size_t n = static_cast<std::size_t>(std::max(pic.cx, 0)) * std::max(pic.cy, 0);
  if (pic.pixels.size() < n) n = 0;
  if (pic.bitCount == 24) {
    img.pixels.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
      img.pixels[3 * i] = static_cast<std::uint8_t>(pic.pixels[i] >> 16);
      img.pixels[3 * i + 1] = static_cast<std::uint8_t>(pic.pixels[i] >> 8);
      img.pixels[3 * i + 2] = static_cast<std::uint8_t>(pic.pixels[i]);
    }
  } else {
    img.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i) img.pixels[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(pic.pixels[i], 255));
  }
  if (pic.mask.size() >= n && n) img.mask.assign(pic.mask.begin(), pic.mask.begin() + static_cast<std::ptrdiff_t>(n));
  if (n == 0) img.cx = img.cy = 0;
  return img;
}

void flush(PresSpace& ps, bool closesPaint) {
  if (ps.ops.empty() && !(ps.paint && closesPaint)) return;
  Connection* c = Connection::existing();
  if (!c || updateIsOff(ps.hwnd)) {
    ps.ops.clear();
    return;
  }
  DrawBatch batch;
  batch.hwnd = ps.hwnd;
  draw::Rect area = fromRectl(ps.paintArea);
  batch.x = area.x;
  batch.y = area.y;
  batch.cx = area.cx;
  batch.cy = area.cy;
  // A paint may go in several parts (every kFlushEvery drawing calls, and
  // where a part would be too long): its first wipes the area, each is
  // clipped to it, its last tells the desktop that the paint is done.
  auto send = [&](bool last) {
    batch.paint = 0;
    if (ps.paint) {
      batch.paint = kBatchInPaint;
      if (!ps.paintOpened) batch.paint |= kBatchOpensPaint;
      if (last && closesPaint) batch.paint |= kBatchClosesPaint;
      ps.paintOpened = true;
    }
    c->post(batch);
    batch.ops.clear();
  };
  std::size_t bytes = 0;
  for (DrawOp& op : ps.ops) {
    if (bytes + sizeOf(op) > kBatchBytes && !batch.ops.empty()) {
      send(false);
      bytes = 0;
    }
    bytes += sizeOf(op);
    batch.ops.push_back(std::move(op));
  }
  send(true);
  ps.ops.clear();
}

void validateWindow(HWND hwnd) {
  // Nothing to wait for: the window is valid whole afterwards whatever the
  // desktop held invalid, and what this program knew of it is spent.
  // It goes with the program's next write: its next paint, mostly.
  if (auto local = Process::get().window(hwnd)) local->takePaint();
  if (DesktopView* view = DesktopView::get())
    view->request(BeginPaint{hwnd, 1}, DesktopView::Outcome::taken, DesktopView::Shown::notInPicture,
                  DesktopView::Goes::withNext);
}

}  // namespace velmar::client::gpi

extern "C" {

HPS APIENTRY WinGetPS(HWND hwnd) {
  DesktopView* view = DesktopView::get();
  if (!hwnd || !view) return 0;
  if (hwnd != HWND_DESKTOP && !view->exists(hwnd)) return 0;
  return newSpace(hwnd);
}

BOOL APIENTRY WinReleasePS(HPS hps) {
  Registry& r = registry();
  std::lock_guard guard(r.m);
  auto it = r.spaces.find(hps);
  if (it == r.spaces.end()) return FALSE;
  flush(it->second);
  r.spaces.erase(it);
  return TRUE;
}

HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
  DesktopView* view = DesktopView::get();
  if (!view) return 0;
  RECTL area{0, 0, 0, 0};
  // Where this process knows what is invalid (a new window, or the area its
  // WM_PAINT named), the desktop need not say: it hears which area the
  // paint takes, and asks for another paint of whatever else is invalid by
  // then (the window grew, or more of it was invalidated meanwhile). That
  // goes in one write with the paint's drawing.
  auto local = Process::get().window(hwnd);
  if (auto known = local ? local->takePaint() : std::nullopt) {
    BeginPaint req{hwnd, kPaintOfArea, known->x, known->y, known->cx, known->cy};
    if (view->request(req, DesktopView::Outcome::taken, DesktopView::Shown::notInPicture,
                      DesktopView::Goes::withNext) != NO_ERROR)
      return 0;
    area = RECTL{known->x, known->y, known->x + known->cx, known->y + known->cy};
  } else {
    auto rep = view->connection().call(BeginPaint{hwnd, kPaintFollows});
    if (!rep || rep->rc) return 0;
    if (rep->invalid) area = RECTL{rep->x, rep->y, rep->x + rep->cx, rep->y + rep->cy};
  }
  bool owned = hps == 0;
  if (owned) hps = newSpace(hwnd);
  bool ok = withPs(hps, [&](PresSpace& ps) {
    flush(ps);
    ps.hwnd = hwnd;
    ps.paint = true;
    ps.paintOpened = false;
    ps.ownedByPaint = owned;
    ps.paintArea = area;
  });
  if (!ok) return 0;
  if (prclPaint) *prclPaint = area;
  return hps;
}

BOOL APIENTRY WinEndPaint(HPS hps) {
  Registry& r = registry();
  std::lock_guard guard(r.m);
  auto it = r.spaces.find(hps);
  if (it == r.spaces.end() || !it->second.paint) return FALSE;
  flush(it->second, true);
  it->second.paint = false;
  if (it->second.ownedByPaint) r.spaces.erase(it);
  return TRUE;
}

BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
  if (!prclDest) return FALSE;
  if (hwnd == HWND_DESKTOP) {
    *prclDest = {0, 0, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
    return TRUE;
  }
  DesktopView* view = DesktopView::get();
  auto place = view ? view->place(hwnd) : std::nullopt;
  if (!place) return FALSE;
  *prclDest = {0, 0, place->cx, place->cy};
  return TRUE;
}

BOOL APIENTRY WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren) {
  DesktopView* view = DesktopView::get();
  if (!view) return FALSE;
  InvalidateRect req;
  req.hwnd = hwnd;
  req.children = fIncludeChildren ? 1 : 0;
  if (prcl) {
    req.whole = 0;
    draw::Rect r = fromRectl(*prcl);
    req.x = r.x;
    req.y = r.y;
    req.cx = r.cx;
    req.cy = r.cy;
  }
  // The desktop refuses only a window that is not there and an area beyond
  // any screen; with both known here, the caller need not wait for it (a
  // program that invalidates while it handles a key lets the key's end go
  // to the desktop at once).
  auto near = [](std::int32_t v) { return v > -kFarCoordinate && v < kFarCoordinate; };
  bool sane = req.whole || (near(req.x) && near(req.y) && near(req.cx) && near(req.cy));
  auto outcome = sane && hwnd != HWND_DESKTOP ? view->takes(hwnd) : DesktopView::Outcome::unknown;
  return view->request(req, outcome, DesktopView::Shown::notInPicture) == NO_ERROR;
}

BOOL APIENTRY WinUpdateWindow(HWND hwnd) {
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(BeginPaint{hwnd, 0});
  if (!rep || rep->rc) return FALSE;
  // A window paints now rather than when its queue comes to the WM_PAINT;
  // its children of this process follow.
  if (auto local = rep->invalid ? Process::get().window(hwnd) : nullptr) {
    if (local->queue) local->queue->dropPaints(hwnd);
    local->notePaint({rep->x, rep->y, rep->cx, rep->cy});
    WinSendMsg(hwnd, WM_PAINT, nullptr, nullptr);
  }
  for (HWND child : Process::get().childrenOf(hwnd)) WinUpdateWindow(child);
  return TRUE;
}

LONG APIENTRY WinDrawText(HPS hps, LONG cchText, PCSZ lpchText, PRECTL prcl, LONG clrFore, LONG clrBack,
                          ULONG flCmd) {
  if (!lpchText || !prcl) return 0;
  std::string_view text(lpchText, cchText < 0 ? std::strlen(lpchText) : static_cast<std::size_t>(cchText));
  LONG drawn = 0;
  withPs(hps, [&](PresSpace& ps) {
    auto font = fontOf(ps);
    if (!font) return;
    draw::Rect box = fromRectl(*prcl);
    draw::TextPlacement p = draw::placeText(*font, text, box, flCmd);
    drawn = p.consumed;
    if (flCmd & DT_QUERYEXTENT) {
      // Measures only: the rectangle shrinks to the text's extent.
      *prcl = toRectl(p.extent);
      return;
    }
    if (flCmd & DT_TEXTATTRS) {
      clrFore = ps.color;
      clrBack = ps.backColor;
    }
    DrawOp op;
    op.kind = kDrawText;
    op.x = box.x;
    op.y = box.y;
    op.cx = box.cx;
    op.cy = box.cy;
    op.color = rgbIn(ps, clrFore);
    op.backColor = rgbIn(ps, clrBack);
    op.flags = flCmd;
    op.text = std::string(text.substr(0, static_cast<std::size_t>(p.consumed)));
    op.font = fontNameOf(ps);
    addOp(ps, std::move(op));
  });
  return drawn;
}

BOOL APIENTRY WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
  if (!prcl) return FALSE;
  return withPs(hps, [&](PresSpace& ps) {
    draw::Rect r = fromRectl(*prcl);
    DrawOp op;
    op.kind = kDrawFill;
    op.x = r.x;
    op.y = r.y;
    op.cx = r.cx;
    op.cy = r.cy;
    op.color = rgbIn(ps, lColor);
    addOp(ps, std::move(op));
  });
}

BOOL APIENTRY WinDrawBorder(HPS hps, const RECTL* prcl, LONG cx, LONG cy, LONG clrFore, LONG clrBack,
                            ULONG flCmd) {
  if (!prcl) return FALSE;
  constexpr ULONG kInterior = 0x0008;  // DB_INTERIOR: the inside takes the background colour
  return withPs(hps, [&](PresSpace& ps) {
    draw::Rect r = fromRectl(*prcl);
    if (flCmd & kInterior) {
      DrawOp fill;
      fill.kind = kDrawFill;
      fill.x = r.x;
      fill.y = r.y;
      fill.cx = r.cx;
      fill.cy = r.cy;
      fill.color = rgbIn(ps, clrBack);
      addOp(ps, std::move(fill));
    }
    DrawOp op;
    op.kind = kDrawBorder;
    op.x = r.x;
    op.y = r.y;
    op.cx = r.cx;
    op.cy = r.cy;
    op.cxBorder = std::max<LONG>(cx, 1);
    op.cyBorder = std::max<LONG>(cy, 1);
    op.color = rgbIn(ps, clrFore);
    op.backColor = rgbIn(ps, clrBack);
    op.flags = flCmd;
    addOp(ps, std::move(op));
  });
}

BOOL APIENTRY GpiSetColor(HPS hps, LONG lColor) {
  return withPs(hps, [&](PresSpace& ps) { ps.color = lColor; });
}

BOOL APIENTRY GpiSetBackColor(HPS hps, LONG lColor) {
  return withPs(hps, [&](PresSpace& ps) { ps.backColor = lColor; });
}

BOOL APIENTRY GpiMove(HPS hps, const POINTL* pptl) {
  if (!pptl) return FALSE;
  return withPs(hps, [&](PresSpace& ps) { ps.pos = *pptl; });
}

LONG APIENTRY GpiLine(HPS hps, const POINTL* pptl) {
  if (!pptl) return 0;
  bool ok = withPs(hps, [&](PresSpace& ps) {
    DrawOp op;
    op.kind = kDrawLine;
    op.px = ps.pos.x;
    op.py = ps.pos.y;
    op.qx = pptl->x;
    op.qy = pptl->y;
    op.x = std::min(op.px, op.qx);
    op.y = std::min(op.py, op.qy);
    op.cx = std::abs(op.px - op.qx) + 1;
    op.cy = std::abs(op.py - op.qy) + 1;
    op.color = rgbIn(ps, ps.color);
    ps.pos = *pptl;
    addOp(ps, std::move(op));
  });
  return ok ? 1 : 0;  // GPI_OK
}

LONG APIENTRY GpiBox(HPS hps, LONG lControl, const POINTL* pptlCorner, LONG lHRound, LONG lVRound) {
  if (!pptlCorner || lControl < DRO_FILL || lControl > DRO_OUTLINEFILL) return 0;
  bool ok = withPs(hps, [&](PresSpace& ps) {
    DrawOp op;
    op.kind = kDrawBox;
    // The box takes in both corners.
    op.x = std::min(ps.pos.x, pptlCorner->x);
    op.y = std::min(ps.pos.y, pptlCorner->y);
    op.cx = std::abs(ps.pos.x - pptlCorner->x) + 1;
    op.cy = std::abs(ps.pos.y - pptlCorner->y) + 1;
    op.color = rgbIn(ps, ps.color);
    op.backColor = rgbIn(ps, ps.backColor);
    op.flags = static_cast<std::uint32_t>(lControl);
    addOp(ps, std::move(op));
  });
  return ok ? 1 : 0;
}

LONG APIENTRY GpiCharStringAt(HPS hps, const POINTL* pptlStart, LONG lCount, PCSZ pchString) {
  if (!pptlStart || !pchString || lCount < 0) return 0;
  std::string_view text(pchString, static_cast<std::size_t>(lCount));
  bool ok = withPs(hps, [&](PresSpace& ps) {
    auto font = fontOf(ps);
    if (!font) return;
    std::int32_t width = font->measure(text);
    DrawOp op;
    op.kind = kDrawString;
    op.px = pptlStart->x;
    op.py = pptlStart->y;
    op.x = pptlStart->x;
    op.y = pptlStart->y - font->descent();
    op.cx = width;
    op.cy = font->height();
    op.text = std::string(text);
    op.font = fontNameOf(ps);
    op.color = rgbIn(ps, ps.color);
    ps.pos = {pptlStart->x + width, pptlStart->y};
    addOp(ps, std::move(op));
  });
  return ok ? 1 : 0;
}

BOOL APIENTRY GpiErase(HPS hps) {
  HWND hwnd = 0;
  RECTL area{};
  bool paint = false;
  if (!withPs(hps, [&](PresSpace& ps) {
        hwnd = ps.hwnd;
        paint = ps.paint;
        area = ps.paintArea;
      }))
    return FALSE;
  if (!paint && !WinQueryWindowRect(hwnd, &area)) return FALSE;
  return withPs(hps, [&](PresSpace& ps) {
    DrawOp op;
    op.kind = kDrawFill;
    op.x = area.xLeft;
    op.y = area.yBottom;
    op.cx = area.xRight - area.xLeft;
    op.cy = area.yTop - area.yBottom;
    op.color = rgbIn(ps, CLR_BACKGROUND);
    addOp(ps, std::move(op));
  });
}

LONG APIENTRY GpiQueryColor(HPS hps) {
  LONG color = -1;  // CLR_ERROR for a space that is not there
  withPs(hps, [&](PresSpace& ps) { color = ps.color; });
  return color;
}

LONG APIENTRY GpiQueryBackColor(HPS hps) {
  LONG color = -1;
  withPs(hps, [&](PresSpace& ps) { color = ps.backColor; });
  return color;
}

BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                                     const LONG* alTable) {
  if (lFormat < LCOLF_DEFAULT || lFormat > LCOLF_RGB || lCount < 0 || (lCount && !alTable)) return FALSE;
  if (lFormat == LCOLF_INDRGB && lCount % 2) return FALSE;
  return withPs(hps, [&](PresSpace& ps) {
    if ((flOptions & LCOL_RESET) || lFormat == LCOLF_DEFAULT) {
      ps.colorTable.clear();
      ps.rgbColors = false;
    }
    switch (lFormat) {
      case LCOLF_RGB: ps.rgbColors = true; break;
      case LCOLF_CONSECRGB:
        for (LONG i = 0; i < lCount; ++i) ps.colorTable[lStart + i] = static_cast<std::uint32_t>(alTable[i]) & 0xFFFFFF;
        break;
      case LCOLF_INDRGB:
        for (LONG i = 0; i + 1 < lCount; i += 2)
          ps.colorTable[alTable[i]] = static_cast<std::uint32_t>(alTable[i + 1]) & 0xFFFFFF;
        break;
      default: break;
    }
  });
}

BOOL APIENTRY VelmarSetFont(HPS hps, PCSZ pszFont) {
  if (!pszFont) return FALSE;
  auto choice = draw::parseFont(pszFont);
  if (!choice || !draw::Font::get(*choice)) return FALSE;
  return withPs(hps, [&](PresSpace& ps) { ps.font = draw::fontName(*choice); });
}

}  // extern "C"
