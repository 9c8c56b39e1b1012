// Bitmaps and pointers: loaded from a module's resources, drawn into a
// presentation space at their own colour depth, and the mouse pointer's shape.
#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <variant>

#include "client/connection/DesktopView.h"
#include "client/gpi/GpiState.h"
#include "client/resources/Resources.h"
#include "draw/Color.h"
#include "rc/TextImage.h"
#include "velmar/dos.h"

using namespace velmar::client;
using namespace velmar::client::gpi;
using namespace velmar::protocol;
namespace draw = velmar::draw;

namespace velmar::client::gpi {

namespace {

// Handles from this base plus 1 to plus 22 stand for system pointers and are computed, not entered
// in the registry. WinSetPointer and WinDrawPointer test that range before they look a handle up;
// the base itself is outside it.
constexpr HPOINTER kSystemPointerBase = 0x7FFF0000u;
constexpr LONG kLastSystemPointer = 22;

// The standard arrow, for drawing a system pointer into a window.
draw::Picture arrowPicture() {
  draw::Picture p;
  p.cx = 12;
  p.cy = 16;
  p.bitCount = 1;
  p.palette = {0xFFFFFF, 0x000000};
  p.pixels.assign(12 * 16, 0);
  // A mask of 1 leaves a pixel transparent. All start so, and the loop clears those the arrow
  // covers.
  p.mask.assign(12 * 16, 1);
  for (int row = 0; row < 16; ++row) {
    // The arrow widens from 1 pixel in its top row to 11 in row 10 and stays 11 wide to row 15.
    // Pictures hold their bottom row first, so row 0 goes to y = 15.
    int width = std::min(row, 10) + 1;
    int y = 15 - row;
    for (int x = 0; x < width; ++x) {
      p.mask[y * 12 + x] = 0;
      // Palette entry 1, black, outlines the left and right edges and the bottom row; entry 0,
      // white, fills the rest.
      p.pixels[y * 12 + x] = (x == 0 || x == width - 1 || row == 15) ? 1 : 0;
    }
  }
  return p;
}

// The message box icons: a disc in the icon's colour with a white mark,
// 32 x 32, transparent around the disc.
draw::Picture iconPicture(LONG which) {
  static const char* const kMarks[][7] = {
      {"X...X", ".X.X.", "..X..", "..X..", ".X.X.", "X...X", "....."},  // error
      {".XXX.", "X...X", "...X.", "..X..", "..X..", ".....", "..X.."},  // question
      {"..X..", "..X..", "..X..", "..X..", "..X..", ".....", "..X.."},  // warning
      {"..X..", ".....", ".XX..", "..X..", "..X..", "..X..", ".XXX."},  // information
  };
  static const std::uint32_t kColours[] = {0xD01010, 0x108010, 0xE0A000, 0x1040D0};
  // Picks the row of both tables, so `which` must lie between SPTR_ICONERROR and
  // SPTR_ICONINFORMATION; systemPicture checks that before it calls.
  std::size_t k = static_cast<std::size_t>(which - SPTR_ICONERROR);
  draw::Picture p;
  p.cx = p.cy = 32;
  p.bitCount = 24;
  p.pixels.assign(32 * 32, 0xFFFFFF);
  p.mask.assign(32 * 32, 1);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Distances run from the pixel's centre to the middle of the square. At x = 0, y = 15 they
      // are -15.5 and -0.5, whose squares add up to 240.5, just over the limit of 240.25: the disc
      // covers columns 1 to 30.
      double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
      if (dx * dx + dy * dy > 15.5 * 15.5) continue;
      p.mask[y * 32 + x] = 0;
      p.pixels[y * 32 + x] = kColours[k];
    }
  // The mark's 5 x 7 cells, 3 pixels each, top row first, centred.
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col) {
      if (kMarks[k][row][col] != 'X') continue;
      for (int py = 0; py < 3; ++py)
        for (int px = 0; px < 3; ++px) {
          // The mark takes x = 9 to 23 and y = 26 down to 6. That lies wholly within the disc,
          // where the mask is already 0, so only the colour needs setting.
          int x = 9 + col * 3 + px, y = 26 - row * 3 - py;
          p.pixels[y * 32 + x] = 0xFFFFFF;
        }
    }
  return p;
}

// Every system pointer other than the four message box icons is drawn as the standard arrow.
draw::Picture systemPicture(HPOINTER hptr) {
  LONG which = static_cast<LONG>(hptr - kSystemPointerBase);
  if (which >= SPTR_ICONERROR && which <= SPTR_ICONINFORMATION) return iconPicture(which);
  return arrowPicture();
}

// Atomic because currentPointer reads it without the registry's lock.
std::atomic<HPOINTER> gCurrentPointer{kSystemPointerBase + SPTR_ARROW};

}  // namespace

HPOINTER currentPointer() { return gCurrentPointer.load(); }

// The hotspot is not carried over; registerPointer takes it from the image itself.
draw::Picture pictureOf(const res::Image& img) {
  draw::Picture p;
  p.cx = img.cx;
  p.cy = img.cy;
  p.bitCount = img.bitCount;
  p.palette = img.palette;
  p.pixels = img.pixels;
  p.mask = img.mask;
  return p;
}

// A pointer or icon of the program's own, by the handle it is known by.
HPOINTER registerPointer(const res::Image& img) {
  Pointer p;
  p.picture = pictureOf(img);
  p.xHotspot = img.xHotspot;
  p.yHotspot = img.yHotspot;
  // The picture is copied before the lock is taken, which then covers only the numbering and the
  // insertion.
  Registry& r = registry();
  std::lock_guard guard(r.m);
  HPOINTER h = r.nextPointer++;
  r.pointers.emplace(h, std::move(p));
  return h;
}

}  // namespace velmar::client::gpi

extern "C" {

HBITMAP APIENTRY GpiLoadBitmap(HPS, HMODULE hmod, ULONG id, LONG cx, LONG cy) {
  // The picture is stretched to the size asked when it is drawn: a size
  // beyond what memory holds is refused here, not when drawing.
  if (cx < 0 || cy < 0 || !draw::fitsInMemory(cx, cy)) return 0;
  auto img = res::loadBitmap(hmod, id);
  // Later loops index pixels by width and height, so a picture with fewer pixels than its size
  // promises is refused here.
  if (!img || img->cx <= 0 || img->cy <= 0 || img->pixels.size() < static_cast<std::size_t>(img->cx) * img->cy)
    return 0;
  Bitmap b;
  b.id = id;
  // Stretched to the size asked; a size of 0 keeps the picture's own.
  b.cx = cx ? cx : img->cx;
  // Each side falls back on its own: a width of 0 with a height of 40 gives the picture's own
  // width, 40 high.
  b.cy = cy ? cy : img->cy;
  b.picture = pictureOf(*img);
  Registry& r = registry();
  std::lock_guard guard(r.m);
  HBITMAP hbm = r.nextBitmap++;
  r.bitmaps.emplace(hbm, std::move(b));
  return hbm;
}

// Drawing operations already collected hold their own copy of the image, so a bitmap may be
// deleted before the space is flushed.
BOOL APIENTRY GpiDeleteBitmap(HBITMAP hbm) {
  Registry& r = registry();
  std::lock_guard guard(r.m);
  return r.bitmaps.erase(hbm) ? TRUE : FALSE;
}

BOOL APIENTRY WinDrawBitmap(HPS hpsDst, HBITMAP hbm, const RECTL* pwrcSrc, const POINTL* pptlDst, LONG clrFore,
                            LONG clrBack, ULONG fl) {
  if (!pptlDst) return FALSE;
  Registry& r = registry();
  // Held to the end, since `bm` and the space are references into the registry's tables.
  std::lock_guard guard(r.m);
  auto b = r.bitmaps.find(hbm);
  auto s = r.spaces.find(hpsDst);
  if (b == r.bitmaps.end() || s == r.spaces.end()) return FALSE;
  const Bitmap& bm = b->second;
  // Source coordinates count in the size asked at loading, not the picture's own. In a 40 x 40
  // bitmap, a source from x = 30 to 50 is cut to 30 to 40, and without DBM_STRETCH the destination
  // is 10 wide as well.
  draw::Rect whole{0, 0, bm.cx, bm.cy};
  draw::Rect src = whole;
  if (pwrcSrc) src = draw::intersect({pwrcSrc->xLeft, pwrcSrc->yBottom, pwrcSrc->xRight - pwrcSrc->xLeft,
                                      pwrcSrc->yTop - pwrcSrc->yBottom}, whole);
  if (src.empty()) return FALSE;
  DrawOp op;
  op.kind = kDrawBitmap;
  op.id = bm.id;
  if (src == whole) {
    // The picture travels at its own size; the desktop stretches it.
    op.image = imageData(bm.picture);
  } else {
    // The part can be cut only after stretching: of a 16 x 16 picture loaded as 32 x 32, the
    // source 0, 0 to 16, 16 is the lower left 8 x 8 of the original.
    draw::Picture stretched = draw::stretch(bm.picture, bm.cx, bm.cy);
    draw::Picture part;
    part.cx = src.cx;
    part.cy = src.cy;
    part.bitCount = stretched.bitCount;
    part.palette = stretched.palette;
    for (std::int32_t y = src.y; y < src.top(); ++y)
      for (std::int32_t x = src.x; x < src.right(); ++x) part.pixels.push_back(stretched.pixels[y * stretched.cx + x]);
    op.image = imageData(part);
  }
  draw::Rect dest{pptlDst->x, pptlDst->y, src.cx, src.cy};
  if (fl & DBM_STRETCH) {
    // With DBM_STRETCH the destination is a rectangle to fill.
    const auto* target = reinterpret_cast<const RECTL*>(pptlDst);
    // With this flag the caller must pass a whole RECTL through the POINTL pointer, as its upper
    // right corner is read too.
    dest = {target->xLeft, target->yBottom, target->xRight - target->xLeft, target->yTop - target->yBottom};
  }
  op.x = dest.x;
  op.y = dest.y;
  op.cx = dest.cx;
  op.cy = dest.cy;
  // Colours become RGB values now, so a later change to the space's colour table leaves this
  // operation as it is.
  op.color = rgbIn(s->second, clrFore);
  op.backColor = rgbIn(s->second, clrBack);
  op.flags = fl;
  PresSpace& ps = s->second;
  draw::Rect clip = clipOf(ps);
  op.clipX = clip.x;
  op.clipY = clip.y;
  op.clipCx = clip.cx;
  op.clipCy = clip.cy;
  ps.ops.push_back(std::move(op));
  return TRUE;
}

// Each call registers a new handle, even for the same resource, and it lasts until
// WinDestroyPointer.
HPOINTER APIENTRY WinLoadPointer(HWND, HMODULE hmod, ULONG id) {
  auto img = res::loadPointer(hmod, id);
  if (!img || img->cx <= 0 || img->cy <= 0 || img->pixels.size() < static_cast<std::size_t>(img->cx) * img->cy)
    return 0;
  return registerPointer(*img);
}

// Icon files are small pictures; anything larger is no icon and is not read
// whole into memory.
constexpr ULONG kMaxIconFile = 256 * 1024;
constexpr LONG kIconSize = 32;

HPOINTER APIENTRY WinLoadFileIcon(PCSZ pszFileName, BOOL) {
  if (!pszFileName || !*pszFileName) return 0;
  HFILE hf = 0;
  ULONG action = 0;
  if (DosOpen(pszFileName, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr) != NO_ERROR)
    return 0;
  // One byte above the limit tells a file that just fits from a larger one: 262144 bytes pass,
  // 262145 do not.
  std::string text(kMaxIconFile + 1, '\0');
  ULONG got = 0, total = 0;
  // A read may bring less than asked, so reading goes on until the buffer is full or a read brings
  // nothing.
  while (total < text.size() && DosRead(hf, text.data() + total, static_cast<ULONG>(text.size() - total), &got) == NO_ERROR &&
         got > 0)
    total += got;
  DosClose(hf);
  if (total > kMaxIconFile) return 0;
  // Drops the unused zero bytes so that the parser sees only what was read.
  text.resize(total);
  auto parsed = velmar::rc::parseTextImage(text);
  auto* images = std::get_if<std::vector<res::Image>>(&parsed);
  if (!images || images->empty()) return 0;
  // The size nearest to the system's icon size.
  const res::Image* best = &images->front();
  // Nearness is the sum of both sides' differences from 32: 16 x 16 scores 32 and 40 x 40 scores
  // 16, so the latter wins. On a tie the earlier image stays.
  for (const res::Image& img : *images)
    if (std::abs(img.cx - kIconSize) + std::abs(img.cy - kIconSize) <
        std::abs(best->cx - kIconSize) + std::abs(best->cy - kIconSize))
      best = &img;
  return registerPointer(*best);
}

// File icons and loaded pointers share one table, so either call frees either kind.
BOOL APIENTRY WinFreeFileIcon(HPOINTER hptr) { return WinDestroyPointer(hptr); }

BOOL APIENTRY WinDestroyPointer(HPOINTER hptr) {
  Registry& r = registry();
  std::lock_guard guard(r.m);
  return r.pointers.erase(hptr) ? TRUE : FALSE;
}

HPOINTER APIENTRY WinQuerySysPointer(HWND, LONG iptr, BOOL) {
  if (iptr < 1 || iptr > kLastSystemPointer) return 0;
  return kSystemPointerBase + static_cast<HPOINTER>(iptr);
}

BOOL APIENTRY WinSetPointer(HWND, HPOINTER hptrNew) {
  DesktopView* view = DesktopView::get();
  if (!view || !hptrNew) return FALSE;
  SetPointer req;
  if (hptrNew > kSystemPointerBase && hptrNew <= kSystemPointerBase + kLastSystemPointer) {
    // The number is 1 to 22 and so never zero, which the choice of outcome below relies on to tell
    // a system pointer from one sent as an image.
    req.system = hptrNew - kSystemPointerBase;
  } else {
    Registry& r = registry();
    // The lock ends with this block, before the request goes to the desktop.
    std::lock_guard guard(r.m);
    auto it = r.pointers.find(hptrNew);
    if (it == r.pointers.end()) return FALSE;
    req.image = imageData(it->second.picture);
    req.xHotspot = it->second.xHotspot;
    req.yHotspot = it->second.yHotspot;
  }
  // The desktop takes every system pointer; the shared picture does not
  // show the pointer.
  auto outcome = req.system ? DesktopView::Outcome::taken : DesktopView::Outcome::unknown;
  if (view->request(req, outcome, DesktopView::Shown::notInPicture) != NO_ERROR) return FALSE;
  // Reached only when the request succeeded, so after a failure currentPointer still names the
  // previous shape.
  gCurrentPointer = hptrNew;
  return TRUE;
}

// The point given is the picture's lower left corner; the hotspot plays no part, and the picture
// keeps its own size.
BOOL APIENTRY WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG) {
  Registry& r = registry();
  std::lock_guard guard(r.m);
  auto s = r.spaces.find(hps);
  if (s == r.spaces.end()) return FALSE;
  draw::Picture pic;
  if (hptr > kSystemPointerBase && hptr <= kSystemPointerBase + kLastSystemPointer) {
    pic = systemPicture(hptr);
  } else {
    auto it = r.pointers.find(hptr);
    if (it == r.pointers.end()) return FALSE;
    pic = it->second.picture;
  }
  DrawOp op;
  op.kind = kDrawPointer;
  op.x = x;
  op.y = y;
  op.cx = pic.cx;
  op.cy = pic.cy;
  op.image = imageData(pic);
  PresSpace& ps = s->second;
  draw::Rect clip = clipOf(ps);
  op.clipX = clip.x;
  op.clipY = clip.y;
  op.clipCx = clip.cx;
  op.clipCy = clip.cy;
  ps.ops.push_back(std::move(op));
  return TRUE;
}

}  // extern "C"
