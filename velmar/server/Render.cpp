#include "server/Render.h"

#include <algorithm>
#include <cmath>

#include "draw/Color.h"
#include "draw/Font.h"
#include "draw/Text.h"
#include "server/FrameGeometry.h"
#include "server/RenderParts.h"
#include "server/Scene.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

namespace velmar::server {

using draw::Canvas;
namespace ui = draw::ui;
using render::centredText;
using render::smallFont;
using render::uiFont;

namespace render {

// Looked up once, and the answer holds for the life of the process. uiFont and smallFont
// dereference their font without a test, so the public drawing methods ask here first.
bool haveFonts() {
  static const bool have = draw::Font::get({draw::Family::Sans, 9}) && draw::Font::get({draw::Family::Sans, 8});
  return have;
}

const draw::Font& uiFont() {
  static auto font = draw::Font::get({draw::Family::Sans, 9});
  return *font;
}

const draw::Font& smallFont() {
  static auto font = draw::Font::get({draw::Family::Sans, 8});
  return *font;
}

// The box only places the text; a caller that must keep it inside sets the clip first, as
// frameEdges does for the title.
void centredText(Canvas& c, const draw::Font& f, const draw::Rect& box, const std::string& text, std::uint32_t rgb) {
  auto p = draw::placeText(f, text, box, DT_CENTER | DT_VCENTER);
  c.text(f, p.x, p.baseline, p.shown, rgb);
}

}  // namespace render

namespace {

// Draws a picture straight from its wire form, without a copy.
void image(Canvas& c, const protocol::ImageData& img, const draw::Rect& dest, const std::optional<draw::MonoColors>& mono) {
  std::size_t n = static_cast<std::size_t>(std::max(img.cx, 0)) * std::max(img.cy, 0);
  bool rgb24 = img.bitCount == 24;
  // Filling instead of returning empty-handed matters: Paints counts an unmasked bitmap as opaque
  // and has already cut away the drawing beneath it.
  if (n == 0 || img.pixels.size() < (rgb24 ? 3 * n : n)) {
    c.fill(dest, ui::kBorder);  // a picture that did not arrive whole
    return;
  }
  bool masked = img.mask.size() >= n;
  // The two colours replace the palette only for one-bit pictures; deeper ones keep their own
  // colours even when mono is given.
  bool recolour = mono && img.bitCount == 1;
  c.blit(img.cx, img.cy, dest, [&](std::int32_t sx, std::int32_t sy, std::uint32_t& rgb) {
    // Pixels lie row after row: in a picture 4 wide, sx 1 and sy 2 give index 9. A nonzero mask
    // entry there leaves the canvas pixel as it was.
    std::size_t i = static_cast<std::size_t>(sy) * img.cx + sx;
    if (masked && img.mask[i]) return false;
    if (rgb24) {
      rgb = (std::uint32_t{img.pixels[3 * i]} << 16) | (std::uint32_t{img.pixels[3 * i + 1]} << 8) | img.pixels[3 * i + 2];
      return true;
    }
    // An index beyond the palette gives black, so a short palette is never read past its end.
    std::uint8_t v = img.pixels[i];
    if (recolour) rgb = v ? mono->fore : mono->back;
    else rgb = v < img.palette.size() ? img.palette[v] : 0;
    return true;
  });
}

// Each covering window can split a piece into several, so the list could grow long under many
// overlapping windows. The test comes before the cut, so the list may pass 64 once before it stops
// changing.
constexpr std::size_t kMostUncoveredPieces = 64;

}  // namespace

// The pointer goes on last, over menus and lock screen too. The clip is set again first because
// renderArea leaves its own behind.
void Renderer::renderScreen(Canvas& c, const PointerImage* p) const {
  draw::Rect all{0, 0, c.width(), c.height()};
  renderArea(c, all);
  c.setClip(all);
  if (p && render::haveFonts()) pointer(c, *p);
}

void Renderer::renderArea(Canvas& c, const draw::Rect& area) const {
  c.setClip(area);
  const draw::Rect clip = c.clip();
  if (clip.empty()) return;
  if (!render::haveFonts()) {
    c.fill(clip, ui::kDesktop);  // a host without fonts shows the bare desktop
    return;
  }
  // Top first, each top-level window shows only where none above it covers
  // it; a frame paints every pixel of its rectangle, so that nothing below
  // it shows there. Each window draws once, within the box round the parts
  // it shows in: what it draws there beyond them, the windows above it draw
  // over, bottom first.
  struct Shown {
    const Window* w;
    draw::Rect box;
  };
  std::vector<Shown> shown;
  std::vector<draw::Rect> uncovered{clip}, next;
  // One box can span gaps: pieces (0, 0, 10, 10) and (30, 0, 10, 10) give (0, 0, 40, 10). The
  // covered middle is then drawn too, and painted over by the windows above.
  auto boxOf = [](const std::vector<draw::Rect>& parts, const draw::Rect& within) {
    draw::Rect box;
    for (const draw::Rect& p : parts) box = draw::unite(box, draw::intersect(p, within));
    return box;
  };
  for (std::uint32_t h : scene_.topLevel()) {
    if (uncovered.empty()) break;
    const Window* w = scene_.find(h);
    if (!w || !w->visible()) continue;
    // These may leave pixels unpainted, so they are not cut out of the uncovered parts. Their box
    // is not held to the window's rectangle, because an icon's title reaches beyond it.
    if (w->minimized() || !(frame::isFrame(*w) || w->isDesktopWindow)) {
      shown.push_back({w, boxOf(uncovered, clip)});  // draws over what lies below it
      continue;
    }
    const draw::Rect r{w->rect.x, w->rect.y, w->rect.cx, w->rect.cy};
    draw::Rect box = boxOf(uncovered, r);
    if (box.empty()) continue;
    shown.push_back({w, box});
    // Past this many pieces the windows below draw wherever they lie in the
    // area, and the ones above over them.
    if (uncovered.size() > kMostUncoveredPieces) continue;
    next.clear();
    // On an area of 100 by 100, a frame over the left 40 columns leaves (40, 0, 60, 100) for the
    // windows below.
    for (const draw::Rect& u : uncovered) draw::subtract(u, r, next);
    uncovered.swap(next);
  }
  // Must come before the windows: icons and frameless windows were not cut out, and this fill
  // would wipe them.
  for (const draw::Rect& u : uncovered) c.fill(u, ui::kDesktop);
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    c.setClip(it->box);
    window(c, *it->w, 0, 0, it->box);
  }
  c.setClip(clip);
  openMenus(c);
  if (const LockPrompt* prompt = scene_.lockPrompt()) {
    // The lock screen lies over everything, within the area composed.
    lockScreen(c, *prompt);
    c.setClip(clip);
  }
}

// Must stay in step with what pointer draws. The built-in shapes get a margin of a pixel: a hot
// spot at (100, 100) gives x from 91 to 112 and y from 83 to 111.
draw::Rect Renderer::pointerArea(const PointerImage& p) {
  if (p.system == 0 && p.picture) return {p.x - p.xHotspot, p.y - p.yHotspot, p.picture->cx, p.picture->cy};
  // The arrow and the hourglass lie within 11 pixels right, 16 down, 10 up and 8 left of the hot spot.
  return {p.x - 9, p.y - 17, 22, 29};
}

std::optional<Canvas> Renderer::renderWindow(std::uint32_t hwnd) const {
  const Window* w = scene_.find(hwnd);
  if (!w || !draw::fitsInMemory(w->rect.cx, w->rect.cy)) return std::nullopt;
  Canvas c(std::max(w->rect.cx, 1), std::max(w->rect.cy, 1), ui::kDesktop);
  if (!render::haveFonts()) return c;
  // Drawn with its lower-left corner at the canvas's, shown even when hidden:
  // the window is moved there, rather than the canvas offset by -x, which
  // a window at the far left of the range could not be.
  Window shown = *w;
  shown.style |= WS_VISIBLE;
  shown.rect.x = 0;
  shown.rect.y = 0;
  window(c, shown, 0, 0, {0, 0, c.width(), c.height()});
  return c;
}

// ox and oy are the parent's lower-left corner on the canvas, and clip is what the parent could
// show. Each level intersects it with its own rectangle, so no ordinary child draws outside its
// ancestors.
void Renderer::window(Canvas& c, const Window& w, std::int32_t ox, std::int32_t oy, const draw::Rect& clip) const {
  if (!w.visible()) return;
  draw::Rect screen = draw::Rect{w.rect.x, w.rect.y, w.rect.cx, w.rect.cy}.offset(ox, oy);
  if (w.parent == HWND_DESKTOP && w.minimized()) {
    icon(c, w, screen, clip);
    return;
  }
  draw::Rect inner = draw::intersect(clip, screen);
  if (inner.empty()) return;
  c.setClip(inner);
  // Other windows get no background: where their kept drawing leaves a gap, what lies below shows
  // through.
  if (w.isDesktopWindow) c.fill(screen, ui::kDesktop);
  else if (frame::isFrame(w)) frameParts(c, w, screen);
  else if (w.id == FID_CLIENT) c.fill(screen, ui::kWindow);
  keptDrawing(c, w, screen, inner);
  // keptDrawing leaves the clip at the last part it drew.
  c.setClip(inner);
  if (!w.menu.items.empty()) menuBar(c, w, screen);
  // The first child is the topmost, so the list is walked backwards and it draws last.
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
    if (const Window* child = scene_.find(*it)) window(c, *child, screen.x, screen.y, inner);
  // A frame's border and title row lie over what it and its children draw,
  // as a dialog's controls and its own drawing never cover them.
  if (frame::isFrame(w) && !w.isDesktopWindow) {
    c.setClip(inner);
    frameEdges(c, w, screen);
  }
}

// Fills the frame's full rectangle, which renderArea relies on when it treats whatever lies under
// a frame as hidden.
void Renderer::frameParts(Canvas& c, const Window& w, const draw::Rect& screen) const {
  frame::Layout l = frame::layout(w, scene_.screen().cxBorder);
  c.fill(screen, ui::kDialog);
  if (!l.menuBar.empty()) c.fill(l.menuBar.offset(screen.x, screen.y), ui::kMenu);
}

void Renderer::frameEdges(Canvas& c, const Window& w, const draw::Rect& screen) const {
  frame::Layout l = frame::layout(w, scene_.screen().cxBorder);
  if (l.border > 0) {
    c.outline(screen, l.border, l.border, ui::kBorder);
    c.outline(screen, 1, 1, ui::kBorderDark);
  }
  auto at = [&](const draw::Rect& r) { return r.offset(screen.x, screen.y); };
  bool active = scene_.active() == w.hwnd;
  if (!l.titleRow.empty()) {
    c.fill(at(l.titleRow), active ? ui::kTitleActive : ui::kTitleInactive);
    draw::Rect title = at(l.title);
    draw::Rect keep = c.clip();
    // Keeps a long title off the buttons beside it; the old clip comes back afterwards so that
    // those can be drawn.
    c.setClip(draw::intersect(keep, title));
    centredText(c, uiFont(), title, w.text, active ? ui::kTitleTextActive : ui::kTitleTextInactive);
    c.setClip(keep);
  }
  if (!l.sysMenu.empty()) {
    draw::Rect r = at(l.sysMenu);
    // Two pixels are left free on each side: a 20 by 20 cell gets a 16 by 16 face.
    draw::Rect face{r.x + 2, r.y + 2, r.cx - 4, r.cy - 4};
    c.fill(face, ui::kButton);
    c.bevel(face, true);
    c.fill({face.x + 3, face.y + face.cy / 2 - 1, face.cx - 6, 3}, ui::kBorderDark);
  }
  auto button = [&](const draw::Rect& r, bool big) {
    draw::Rect face{r.x + 2, r.y + 2, r.cx - 4, r.cy - 4};
    c.fill(face, ui::kButton);
    c.bevel(face, true);
    if (big) c.outline({face.x + 3, face.y + 3, face.cx - 6, face.cy - 6}, 1, 2, ui::kBorderDark);
    else c.fill({face.x + face.cx / 2 - 2, face.y + 4, 4, 4}, ui::kBorderDark);
  };
  // A frame without this button has an empty rectangle in its layout, and nothing is drawn.
  if (!l.minButton.empty()) button(at(l.minButton), false);
  if (!l.maxButton.empty()) button(at(l.maxButton), true);
}

void Renderer::icon(Canvas& c, const Window& w, const draw::Rect& screen, const draw::Rect& clip) const {
  // A minimized window: a small picture of a window, its title beneath.
  draw::Rect area{screen.x - 16, screen.y - 16, screen.cx + 32, screen.cy + 16};
  c.setClip(draw::intersect(clip, area));
  bool active = scene_.active() == w.hwnd;
  // Centred across, with its top 4 pixels below the window's: a window at (200, 100) of 64 by 48
  // puts the picture at (216, 112).
  draw::Rect pic{screen.x + (screen.cx - 32) / 2, screen.y + screen.cy - 36, 32, 32};
  if (w.icon) {
    // The frame's own icon, at the icon size.
    image(c, *w.icon, pic, std::nullopt);
  } else {
    c.fill(pic, ui::kWindow);
    c.outline(pic, 1, 1, ui::kBorderDark);
    c.fill({pic.x + 1, pic.top() - 8, pic.cx - 2, 7}, active ? ui::kTitleActive : ui::kTitleInactive);
    c.fill({pic.x + 4, pic.y + 4, pic.cx - 8, 2}, ui::kBorder);
    c.fill({pic.x + 4, pic.y + 9, pic.cx - 12, 2}, ui::kBorder);
  }
  draw::Rect label{area.x, screen.y - 16, area.cx, 16};
  auto p = draw::placeText(smallFont(), w.text, label, DT_CENTER | DT_VCENTER);
  // Only the text's own extent is highlighted, held to the label so that a long title does not
  // spread.
  if (active) c.fill(draw::intersect(p.extent, label), ui::kTitleActive);
  c.text(smallFont(), p.x, p.baseline, p.shown, ui::kIconText);
}

// An operation is drawn once for each part where it still shows, at the same place every time with
// only the clip changing, so the pieces join up. Kept order is oldest first, which puts newer
// drawing on top.
void Renderer::keptDrawing(Canvas& c, const Window& w, const draw::Rect& screen, const draw::Rect& clip) const {
  for (const KeptOp& kept : scene_.kept(w.hwnd))
    for (const draw::Rect& part : kept.clips) {
      draw::Rect opClip = draw::intersect(clip, part.offset(screen.x, screen.y));
      if (opClip.empty()) continue;
      c.setClip(opClip);
      drawOp(c, *kept.op, screen);
    }
}

// The operation's own clip fields are not used here; the caller has already set the clip from the
// kept parts.
void Renderer::drawOp(draw::Canvas& c, const protocol::DrawOp& op, const draw::Rect& screen) const {
  draw::Rect r = draw::Rect{op.x, op.y, op.cx, op.cy}.offset(screen.x, screen.y);
  switch (op.kind) {
    case protocol::kDrawFill:
      c.fill(r, op.color);
      break;
    case protocol::kDrawText:
    case protocol::kDrawString: {
      // An unreadable font name falls back to the default font; if the font cannot be had, the
      // text is skipped.
      auto choice = draw::parseFont(op.font).value_or(draw::kDefaultFont);
      auto font = draw::Font::get(choice);
      if (!font) break;
      if (op.kind == protocol::kDrawString) {
        c.text(*font, screen.x + op.px, screen.y + op.py, op.text, op.color);
        break;
      }
      if (op.flags & DT_ERASERECT) c.fill(r, op.backColor);
      auto p = draw::placeText(*font, op.text, r, op.flags);
      c.text(*font, p.x, p.baseline, p.shown, op.color);
      if (p.mnemonic >= 0 && p.mnemonic < static_cast<int>(p.shown.size())) {
        // The line starts after the text before the mnemonic: in "Save" with mnemonic 1 it begins
        // past the width of "S" and is as wide as "a".
        std::int32_t ux = p.x + font->measure(std::string_view(p.shown).substr(0, p.mnemonic));
        std::int32_t uw = font->measure(std::string_view(p.shown).substr(p.mnemonic, 1));
        c.fill({ux, p.baseline - 2, uw, 1}, op.color);
      }
      if (op.flags & DT_UNDERSCORE) c.fill({p.x, p.baseline - 2, p.extent.cx, 1}, op.color);
      // A third of the ascent above the baseline: 4 pixels for an ascent of 12.
      if (op.flags & DT_STRIKEOUT) c.fill({p.x, p.baseline + font->ascent() / 3, p.extent.cx, 1}, op.color);
      break;
    }
    case protocol::kDrawLine:
      c.line(screen.x + op.px, screen.y + op.py, screen.x + op.qx, screen.y + op.qy, op.color);
      break;
    case protocol::kDrawBox:
      // Paints treats a box with this flag as opaque, so the fill has to cover the full rectangle.
      if (op.flags & DRO_FILL) c.fill(r, op.color);
      if (op.flags & DRO_OUTLINE) c.outline(r, 1, 1, op.color);
      break;
    case protocol::kDrawBorder:
      c.outline(r, op.cxBorder, op.cyBorder, op.color);
      break;
    case protocol::kDrawBitmap:
      image(c, op.image, r, draw::MonoColors{op.color, op.backColor});
      break;
    case protocol::kDrawPointer:
      image(c, op.image, r, std::nullopt);
      break;
    default:
      break;
  }
}

void Renderer::pointer(Canvas& c, const PointerImage& p) const {
  if (p.system == 0 && p.picture) {
    draw::Rect r{p.x - p.xHotspot, p.y - p.yHotspot, p.picture->cx, p.picture->cy};
    c.picture(*p.picture, r);
    return;
  }
  if (p.system == SPTR_WAIT) {
    // An hourglass centred on the hot spot.
    for (std::int32_t i = 0; i < 8; ++i) {
      // The upper half narrows downwards, from 16 pixels at y + 8 to 2 at y + 1; the next line
      // mirrors it from y - 8 up to y - 1.
      c.fill({p.x - 8 + i, p.y + 8 - i, 16 - 2 * i, 1}, 0x000000);
      c.fill({p.x - 8 + i, p.y - 8 + i, 16 - 2 * i, 1}, 0x000000);
    }
    c.fill({p.x - 8, p.y + 8, 16, 2}, 0x000000);
    c.fill({p.x - 8, p.y - 10, 16, 2}, 0x000000);
    return;
  }
  // The arrow: its tip at the hot spot, a white body with a black edge.
  for (std::int32_t row = 0; row < 16; ++row) {
    // Grows from 1 pixel at the tip to 11 at row 10, then stays at 11 down to row 15.
    std::int32_t width = std::min(row, 10) + 1;
    std::int32_t y = p.y - row;
    c.fill({p.x, y, width, 1}, 0x000000);
    // Leaves a black pixel at each end: row 5 is 6 wide with 4 white inside. Rows 0 and 1 are too
    // narrow for white, and row 15 stays black as the lower edge.
    if (width > 2 && row < 15) c.fill({p.x + 1, y, width - 2, 1}, 0xFFFFFF);
  }
}

}  // namespace velmar::server
