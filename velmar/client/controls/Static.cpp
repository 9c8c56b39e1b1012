// Statics (WC_STATIC): texts, group boxes, icons, bitmaps, rectangles and
// frames. They take no input (the desktop lets the mouse through them to
// the window below); a text's "~" letter gives the focus to the control
// after it. Icons and bitmaps come from the program's own module, named in
// the text ("#301").
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "client/controls/Controls.h"
#include "client/controls/PaintKit.h"
#include "client/gpi/GpiState.h"
#include "client/windows/Process.h"

using namespace velmar::client;
namespace paint = velmar::client::paint;

namespace velmar::client {

namespace {

struct Static {
  ULONG style = 0;
  HPOINTER icon = 0;     // SS_ICON, loaded on first paint
  bool iconLoaded = false;
};

Static* staticOf(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  return w && w->className == "#5" ? static_cast<Static*>(w->instance.get()) : nullptr;
}

ULONG kindOf(ULONG style) { return style & 0x001F; }

// "#301" names resource 301.
ULONG resourceId(const std::string& text) {
  if (text.size() < 2 || text[0] != '#') return 0;
  char* end = nullptr;
  unsigned long id = std::strtoul(text.c_str() + 1, &end, 10);
  return end && !*end && id <= 0xFFFF ? static_cast<ULONG>(id) : 0;
}

// What the text styles of a static may ask of WinDrawText.
constexpr ULONG kTextFlags = DT_LEFT | DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_HALFTONE | DT_MNEMONIC |
                             DT_WORDBREAK;

// The lines a text breaks into at blanks (and at its own line ends) in the
// rectangle's width: the first character and the length of each.
std::vector<std::pair<std::size_t, std::size_t>> linesOf(HPS hps, const std::string& text, const RECTL& r,
                                                         ULONG flags) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t at = 0;
  while (at < text.size() && lines.size() < 200) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    RECTL box = r;
    LONG n = WinDrawText(hps, static_cast<LONG>(end - at), text.c_str() + at, &box, 0, 0,
                         (flags & ~(DT_VCENTER | DT_BOTTOM)) | DT_QUERYEXTENT);
    std::size_t used = std::max<std::size_t>(static_cast<std::size_t>(std::max<LONG>(n, 0)), 1);
    if (used > end - at) used = end - at;
    lines.push_back({at, used});
    at += used;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

void wrappedText(HPS hps, const std::string& text, const RECTL& r, ULONG flags, LONG colour) {
  RECTL probe = r;
  WinDrawText(hps, 1, "X", &probe, 0, 0, DT_TOP | DT_QUERYEXTENT);
  LONG lineCy = std::max<LONG>(probe.yTop - probe.yBottom, 1);
  auto lines = linesOf(hps, text, r, flags);
  LONG total = lineCy * static_cast<LONG>(lines.size());
  LONG top = r.yTop;
  if (flags & DT_VCENTER) top = r.yTop - std::max<LONG>((r.yTop - r.yBottom - total) / 2, 0);
  if (flags & DT_BOTTOM) top = r.yBottom + std::min(total, r.yTop - r.yBottom);
  ULONG lineFlags = (flags & ~(DT_VCENTER | DT_BOTTOM | DT_WORDBREAK)) | DT_TOP;
  for (auto [at, length] : lines) {
    if (top - lineCy < r.yBottom - 1) break;
    RECTL line{r.xLeft, top - lineCy, r.xRight, top};
    WinDrawText(hps, static_cast<LONG>(length), text.c_str() + at, &line, colour, 0, lineFlags);
    top -= lineCy;
  }
}

void draw(HWND hwnd, HPS hps, Static& s) {
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  paint::prepare(hps, hwnd);
  bool enabled = WinIsWindowEnabled(hwnd);
  switch (kindOf(s.style)) {
    case SS_TEXT: {
      paint::fill(hps, r, theme::kDialog);
      std::string text = paint::textOf(hwnd);
      ULONG flags = s.style & kTextFlags;
      // A text without "~" marks shows its tildes as they are.
      if (text.find('~') == std::string::npos) flags &= ~DT_MNEMONIC;
      LONG colour = enabled ? theme::kText : theme::kDisabledText;
      if (flags & DT_WORDBREAK) {
        wrappedText(hps, text, r, flags, colour);
        return;
      }
      WinDrawText(hps, -1, text.c_str(), &r, colour, 0, flags);
      return;
    }
    case SS_GROUPBOX: {
      // Only its lines and label: the controls it groups show through it.
      std::string text = paint::textOf(hwnd);
      RECTL extent = r;
      WinDrawText(hps, -1, text.c_str(), &extent, 0, 0, DT_LEFT | DT_TOP | DT_MNEMONIC | DT_QUERYEXTENT);
      LONG half = (extent.yTop - extent.yBottom) / 2;
      RECTL line{r.xLeft, r.yBottom, r.xRight, r.yTop - half};
      paint::frame(hps, line, theme::kShadow);
      paint::frame(hps, {line.xLeft + 1, line.yBottom - 1, line.xRight + 1, line.yTop - 1}, theme::kLight);
      if (text.empty()) return;
      RECTL label{r.xLeft + 6, extent.yBottom, r.xLeft + 10 + (extent.xRight - extent.xLeft), r.yTop};
      paint::fill(hps, label, theme::kDialog);
      label.xLeft += 2;
      WinDrawText(hps, -1, text.c_str(), &label, enabled ? theme::kText : theme::kDisabledText, 0,
                  DT_LEFT | DT_TOP | DT_MNEMONIC);
      return;
    }
    case SS_ICON: {
      paint::fill(hps, r, theme::kDialog);
      if (!s.iconLoaded) {
        s.icon = WinLoadPointer(HWND_DESKTOP, 0, resourceId(paint::textOf(hwnd)));
        s.iconLoaded = true;
      }
      // The icon keeps its own size, centred on the static.
      if (s.icon) WinDrawPointer(hps, (r.xRight - 32) / 2, (r.yTop - 32) / 2, s.icon, DP_NORMAL);
      return;
    }
    case SS_BITMAP: {
      HBITMAP bmp = GpiLoadBitmap(hps, 0, resourceId(paint::textOf(hwnd)), 0, 0);
      if (!bmp) {
        paint::fill(hps, r, theme::kDialog);
        return;
      }
      POINTL at{0, 0};
      WinDrawBitmap(hps, bmp, nullptr, &at, theme::kText, theme::kDialog, DBM_NORMAL);
      GpiDeleteBitmap(bmp);
      return;
    }
    case SS_FGNDRECT: paint::fill(hps, r, theme::kDark); return;
    case SS_HALFTONERECT: paint::fill(hps, r, theme::kShadow); return;
    case SS_BKGNDRECT: paint::fill(hps, r, theme::kDialog); return;
    case SS_FGNDFRAME: paint::frame(hps, r, theme::kDark); return;
    case SS_HALFTONEFRAME: paint::frame(hps, r, theme::kShadow); return;
    case SS_BKGNDFRAME: paint::frame(hps, r, theme::kDialog); return;
    default: return;
  }
}

// A bitmap static shows its whole picture: it takes the picture's own size,
// its lower-left corner staying where the template put it.
void fitToBitmap(HWND hwnd) {
  HBITMAP bmp = GpiLoadBitmap(0, 0, resourceId(paint::textOf(hwnd)), 0, 0);
  if (!bmp) return;
  LONG cx = 0, cy = 0;
  {
    auto& reg = gpi::registry();
    std::lock_guard lock(reg.m);
    if (auto it = reg.bitmaps.find(bmp); it != reg.bitmaps.end()) {
      cx = it->second.picture.cx;
      cy = it->second.picture.cy;
    }
  }
  GpiDeleteBitmap(bmp);
  if (cx > 0 && cy > 0) WinSetWindowPos(hwnd, 0, 0, 0, cx, cy, SWP_SIZE);
}

}  // namespace

MRESULT EXPENTRY StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) {
    auto w = Process::get().window(hwnd);
    if (!w) return MRFROMLONG(TRUE);
    auto s = std::make_shared<Static>();
    // The style the window is made with; WS_DISABLED is asked afresh when it paints.
    auto* cs = static_cast<CREATESTRUCT*>(PVOIDFROMMP(mp2));
    s->style = cs ? cs->flStyle : WinQueryWindowULong(hwnd, QWL_STYLE);
    w->instance = s;
    if (kindOf(s->style) == SS_BITMAP) fitToBitmap(hwnd);
    return nullptr;
  }
  Static* s = staticOf(hwnd);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      draw(hwnd, hps, *s);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_DESTROY:
      if (s->icon) WinDestroyPointer(s->icon);
      s->icon = 0;
      return nullptr;
    case WM_QUERYDLGCODE: return MRFROMLONG(DLGC_STATIC);
    case WM_MATCHMNEMONIC:
      return MRFROMLONG(kindOf(s->style) == SS_TEXT && (s->style & DT_MNEMONIC) &&
                        paint::hasMnemonic(paint::textOf(hwnd), static_cast<unsigned char>(SHORT1FROMMP(mp1))));
    case SM_SETHANDLE: {
      if (s->icon) WinDestroyPointer(s->icon);
      s->icon = static_cast<HPOINTER>(LONGFROMMP(mp1));
      s->iconLoaded = true;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return nullptr;
    }
    case SM_QUERYHANDLE: return MRFROMLONG(s->icon);
    case WM_ENABLE:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return nullptr;
    case controls::kDescribeControl: {
      auto* state = static_cast<controls::ControlState*>(PVOIDFROMMP(mp1));
      if (!state) return nullptr;
      static const char* kKinds[] = {"",           "text",         "groupbox",      "icon",
                                     "bitmap",     "rectangle",    "rectangle",     "rectangle",
                                     "frame",      "frame",        "frame"};
      ULONG kind = kindOf(s->style);
      state->kind = kind < std::size(kKinds) ? kKinds[kind] : "";
      return MRFROMLONG(TRUE);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace velmar::client
