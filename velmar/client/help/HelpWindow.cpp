// The help window: a frame titled as the instance asks, and a client of class
// "#HelpPanel" that holds and paints one panel, with the standard scroll bar
// along its right edge while the panel is longer than the window. The
// client's window id is the panel's id and its text the panel's title, so
// the client is made anew for every panel; the frame stays for the life of
// the instance.
#include <algorithm>

#include "client/help/HelpManager.h"
#include "client/windows/Process.h"
#include "velmar/gpi.h"

namespace velmar::client::help {

namespace {

constexpr const char* kPanelClass = "#HelpPanel";
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_SHELLPOSITION;
// The desktop's frame layout for these flags: a sizing border and a title bar.
constexpr LONG kSizeBorder = 4;
constexpr LONG kTitleBar = 20;
constexpr LONG kMargin = 8;
constexpr LONG kLineFallback = 16;  // when the text's height cannot be measured
constexpr LONG kScrollBarWidth = 16;
constexpr ULONG kScrollBarId = 1;  // the panel's only child

PFNWP gFrameDefault = nullptr;

std::shared_ptr<Instance> instanceOfWindow(HWND hwnd) {
  auto inst = instanceServing(hwnd);
  return inst && isHelpWindowOf(*inst, hwnd) ? inst : nullptr;
}

void placeClient(HWND frame, HWND client) {
  SWP swp{};
  if (!WinQueryWindowPos(frame, &swp) || !client) return;
  LONG cx = std::max<LONG>(swp.cx - 2 * kSizeBorder, 0);
  LONG cy = std::max<LONG>(swp.cy - 2 * kSizeBorder - kTitleBar, 0);
  WinSetWindowPos(client, 0, kSizeBorder, kSizeBorder, cx, cy, SWP_MOVE | SWP_SIZE);
}

LONG lineHeightOf(HPS hps) {
  RECTL r{0, 0, 10000, 1000};
  WinDrawText(hps, -1, "Ay", &r, 0, 0, DT_LEFT | DT_BOTTOM | DT_QUERYEXTENT);
  LONG h = r.yTop - r.yBottom;
  return h > 0 && h < 1000 ? h + 2 : kLineFallback;
}

// One line of a panel as the window shows it, top down.
struct PanelLine {
  std::string text;
  const char* font;
  LONG indent = 0;
  LONG gapBefore = 0;  // space above it, unless it is the top line shown
  LONG height = 0;
};

constexpr const char* kTitleFont = "12.Helv";
constexpr const char* kBodyFont = "10.Helv";

// Breaks one paragraph into lines `width` wide at word boundaries.
void wrap(HPS hps, const std::string& text, const char* font, LONG indent, LONG gap, LONG width,
          std::vector<PanelLine>& out) {
  VelmarSetFont(hps, font);
  LONG height = lineHeightOf(hps) + (font == kTitleFont ? 4 : 0);
  const char* p = text.data();
  LONG left = static_cast<LONG>(text.size());
  do {
    RECTL room{0, 0, std::max<LONG>(width - indent, 1), 1000};
    LONG fits = left > 0 ? WinDrawText(hps, left, p, &room, 0, 0, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_QUERYEXTENT) : 0;
    if (left > 0 && fits <= 0) fits = left;  // a word wider than the window goes whole
    out.push_back(PanelLine{std::string(p, static_cast<std::size_t>(fits)), font, indent, gap, height});
    gap = 0;
    p += fits;
    left -= fits;
    while (left > 0 && *p == ' ') ++p, --left;
  } while (left > 0);
}

// The whole panel as lines, and for the index the line each entry starts on.
std::vector<PanelLine> layoutPanel(HPS hps, const Instance& inst, LONG width, std::vector<int>* entryLines) {
  const ShownPanel& panel = inst.shown;
  std::vector<PanelLine> lines;
  std::string title = panel.title;
  if (inst.showPanelId && panel.kind == PanelKind::File) title = std::to_string(panel.id) + "  " + title;
  wrap(hps, title, kTitleFont, 0, 0, width, lines);
  VelmarSetFont(hps, kBodyFont);
  LONG line = lineHeightOf(hps);
  for (std::size_t i = 0; i < panel.paragraphs.size(); ++i) {
    const std::string& paragraph = panel.paragraphs[i];
    LONG gap = i == 0 ? kMargin : (panel.kind == PanelKind::Index ? 0 : line / 2);
    if (panel.kind == PanelKind::Index) {
      if (entryLines) entryLines->push_back(static_cast<int>(lines.size()));
      // The selected subject is marked; Enter opens it.
      wrap(hps, (i == panel.selected ? "\xBB " : "   ") + paragraph, kBodyFont, 0, gap, width, lines);
      continue;
    }
    // A list item hangs its bullet in the margin.
    bool item = paragraph.starts_with("- ");
    wrap(hps, item ? "\xB7 " + paragraph.substr(2) : paragraph, kBodyFont, item ? kMargin : 0, gap, width, lines);
  }
  return lines;
}

// How many lines fit in `room` from `first` on.
int linesFitting(const std::vector<PanelLine>& lines, int first, LONG room) {
  int n = 0;
  LONG used = 0;
  for (std::size_t i = static_cast<std::size_t>(first); i < lines.size(); ++i) {
    used += lines[i].height + (n == 0 ? 0 : lines[i].gapBefore);
    if (used > room) break;
    ++n;
  }
  return std::max(n, lines.empty() ? 0 : 1);
}

// The first line from which the panel's end shows.
int lastFirstLine(const std::vector<PanelLine>& lines, LONG room) {
  LONG used = 0;
  for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
    used += lines[static_cast<std::size_t>(i)].height;
    if (used > room) return i + 1 < static_cast<int>(lines.size()) ? i + 1 : i;
    used += lines[static_cast<std::size_t>(i)].gapBefore;
  }
  return 0;
}

// Lays the panel out for the window's size; the bar takes its room only when
// the panel is longer than the window.
ScrollRange rangeFor(HPS hps, Instance& inst, const RECTL& client, std::vector<PanelLine>& lines) {
  LONG room = client.yTop - client.yBottom - 2 * kMargin;
  std::vector<int> entries;
  LONG width = client.xRight - client.xLeft - 2 * kMargin;
  lines = layoutPanel(hps, inst, width, &entries);
  if (lastFirstLine(lines, room) > 0) {
    entries.clear();
    lines = layoutPanel(hps, inst, width - kScrollBarWidth, &entries);
  }
  ScrollRange r;
  r.total = static_cast<int>(lines.size());
  r.lastFirst = lastFirstLine(lines, room);
  r.first = std::clamp(inst.shown.scroll.first, 0, r.lastFirst);
  // The index keeps its selected entry in view.
  if (inst.shown.kind == PanelKind::Index && inst.shown.selected < entries.size()) {
    int selected = entries[inst.shown.selected];
    if (selected < r.first) r.first = selected;
    while (r.first < r.lastFirst && selected >= r.first + linesFitting(lines, r.first, room)) ++r.first;
  }
  r.shown = linesFitting(lines, r.first, room);
  return r;
}

// The bar follows the panel as last painted: there while the panel is
// longer than the window, along its right edge, its thumb where the
// window is. Only what changed is told to it, so that the bar does not
// paint again with every paint of the panel.
void showScrollBar(HWND panel, const RECTL& client, const ScrollRange& range, const ScrollRange& before) {
  HWND bar = WinWindowFromID(panel, kScrollBarId);
  if (!bar && !range.needed()) return;
  const bool made = !bar;
  if (made) bar = WinCreateWindow(panel, WC_SCROLLBAR, "", SBS_VERT, 0, 0, 0, 0, panel, HWND_TOP, kScrollBarId,
                                  nullptr, nullptr);
  if (!bar) return;
  SWP now{};
  WinQueryWindowPos(bar, &now);
  const bool shown = now.fl & SWP_SHOW;
  if (!range.needed()) {
    if (shown) WinShowWindow(bar, FALSE);
    return;
  }
  const LONG x = client.xRight - kScrollBarWidth, cy = client.yTop - client.yBottom;
  if (!shown || now.x != x || now.y != client.yBottom || now.cx != kScrollBarWidth || now.cy != cy)
    WinSetWindowPos(bar, HWND_TOP, x, client.yBottom, kScrollBarWidth, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  const ULONG extent = MAKELONG(0, range.last());
  if (LONGFROMMR(WinSendMsg(bar, SBM_QUERYRANGE, nullptr, nullptr)) != extent)
    WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(range.first), MPFROM2SHORT(0, range.last()));
  else if (LONGFROMMR(WinSendMsg(bar, SBM_QUERYPOS, nullptr, nullptr)) != static_cast<ULONG>(range.first))
    WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(range.first), nullptr);
  if (made || !shown || range.shown != before.shown || range.total != before.total)
    WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(range.shown, range.total), nullptr);
}

void paintPanel(HWND hwnd, Instance& inst) {
  RECTL update{};
  HPS hps = WinBeginPaint(hwnd, 0, &update);
  if (!hps) return;
  RECTL client{};
  WinQueryWindowRect(hwnd, &client);
  WinFillRect(hps, &client, SYSCLR_WINDOW);
  std::vector<PanelLine> lines;
  ScrollRange range = rangeFor(hps, inst, client, lines);
  const ScrollRange before = inst.shown.scroll;
  inst.shown.scroll = range;

  LONG top = client.yTop - kMargin;
  LONG right = client.xRight - kMargin - (range.needed() ? kScrollBarWidth : 0);
  for (int i = range.first; i < range.first + range.shown; ++i) {
    const PanelLine& l = lines[static_cast<std::size_t>(i)];
    if (i > range.first) top -= l.gapBefore;
    VelmarSetFont(hps, l.font);
    RECTL row{client.xLeft + kMargin + l.indent, top - l.height, right, top};
    WinDrawText(hps, static_cast<LONG>(l.text.size()), l.text.c_str(), &row, SYSCLR_WINDOWTEXT, SYSCLR_WINDOW,
                DT_LEFT | DT_TOP);
    top -= l.height;
  }
  WinEndPaint(hps);
  showScrollBar(hwnd, client, range, before);
}

enum class ScrollAction { LineUp, LineDown, PageUp, PageDown };

// The first line after the action, kept within the range.
int scrolled(const ScrollRange& range, ScrollAction action) {
  int page = std::max(range.shown - 1, 1);
  int first = range.first;
  switch (action) {
    case ScrollAction::LineUp: first -= 1; break;
    case ScrollAction::LineDown: first += 1; break;
    case ScrollAction::PageUp: first -= page; break;
    case ScrollAction::PageDown: first += page; break;
  }
  return std::clamp(first, 0, range.last());
}

void scrollTo(HWND hwnd, Instance& inst, int first) {
  if (first == inst.shown.scroll.first) return;
  inst.shown.scroll.first = first;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

// The cursor keys, PgUp/PgDn and Home/End move through a panel longer than
// the window; on the index Up and Down move the selection instead.
bool scrollKey(HWND hwnd, Instance& inst, USHORT vk) {
  const ScrollRange& r = inst.shown.scroll;
  switch (vk) {
    case VK_UP: scrollTo(hwnd, inst, scrolled(r, ScrollAction::LineUp)); return true;
    case VK_DOWN: scrollTo(hwnd, inst, scrolled(r, ScrollAction::LineDown)); return true;
    case VK_PAGEUP: scrollTo(hwnd, inst, scrolled(r, ScrollAction::PageUp)); return true;
    case VK_PAGEDOWN: scrollTo(hwnd, inst, scrolled(r, ScrollAction::PageDown)); return true;
    case VK_HOME: scrollTo(hwnd, inst, 0); return true;
    case VK_END: scrollTo(hwnd, inst, r.last()); return true;
    default: return false;
  }
}

// What the person asked of the scroll bar (WM_VSCROLL).
void scrollBarCommand(HWND hwnd, Instance& inst, USHORT cmd, SHORT pos) {
  const ScrollRange& r = inst.shown.scroll;
  switch (cmd) {
    case SB_LINEUP: scrollTo(hwnd, inst, scrolled(r, ScrollAction::LineUp)); return;
    case SB_LINEDOWN: scrollTo(hwnd, inst, scrolled(r, ScrollAction::LineDown)); return;
    case SB_PAGEUP: scrollTo(hwnd, inst, scrolled(r, ScrollAction::PageUp)); return;
    case SB_PAGEDOWN: scrollTo(hwnd, inst, scrolled(r, ScrollAction::PageDown)); return;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION: scrollTo(hwnd, inst, std::clamp<int>(pos, 0, r.last())); return;
    default: return;
  }
}

MRESULT EXPENTRY HelpPanelProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT:
      if (auto inst = instanceOfWindow(hwnd)) paintPanel(hwnd, *inst);
      return nullptr;
    case WM_CHAR: {
      USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
      auto inst = instanceOfWindow(hwnd);
      if (!inst || (fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      // Esc puts the help away, as the frame's Close does.
      if (vk == VK_ESC) {
        hideHelpWindow(*inst);
        return MRFROMLONG(TRUE);
      }
      if (indexKey(*inst, vk)) return MRFROMLONG(TRUE);
      if (scrollKey(hwnd, *inst, vk)) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_VSCROLL:
      if (auto inst = instanceOfWindow(hwnd))
        scrollBarCommand(hwnd, *inst, SHORT2FROMMP(mp2), static_cast<SHORT>(SHORT1FROMMP(mp2)));
      return nullptr;
    case WM_CLOSE:
      if (auto inst = instanceOfWindow(hwnd)) hideHelpWindow(*inst);
      return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The help frame: closing it only hides it, and its client follows its size.
MRESULT EXPENTRY HelpFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CLOSE:
      if (auto inst = instanceOfWindow(hwnd)) hideHelpWindow(*inst);
      return nullptr;
    case WM_SIZE:
      if (auto inst = instanceOfWindow(hwnd)) placeClient(hwnd, inst->client);
      return nullptr;
    case WM_CHAR:
      // Keys reach the frame while no client has the focus; a key the
      // client left comes up to the frame and goes on from here.
      if (auto inst = instanceOfWindow(hwnd); inst && inst->client && WinQueryFocus(HWND_DESKTOP) != inst->client)
        return WinSendMsg(inst->client, msg, mp1, mp2);
      break;
    case WM_DESTROY:
      if (auto inst = instanceOfWindow(hwnd)) inst->frame = inst->client = 0;
      break;
    default: break;
  }
  return gFrameDefault ? gFrameDefault(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool ensurePanelClass() {
  Process::WindowClass cls;
  if (Process::get().findClass(kPanelClass, cls)) return true;
  return WinRegisterClass(0, kPanelClass, HelpPanelProc, CS_SIZEREDRAW, 0);
}

bool ensureFrame(Instance& inst) {
  if (inst.frame) return true;
  FRAMECDATA fcd{sizeof(FRAMECDATA), kFrameFlags, 0, 0};
  HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, inst.windowTitle.c_str(), 0, 0, 0, 0, 0, inst.hwnd,
                               HWND_TOP, 0, &fcd, nullptr);
  if (!frame) return false;
  PFNWP old = WinSubclassWindow(frame, HelpFrameProc);
  if (!gFrameDefault) gFrameDefault = old;
  inst.frame = frame;
  return true;
}

}  // namespace

bool showHelpWindow(Instance& inst, ShownPanel panel) {
  if (!ensurePanelClass() || !ensureFrame(inst)) return false;
  bool samePanel = inst.client && inst.shown.kind == panel.kind && inst.shown.id == panel.id &&
                   inst.shown.title == panel.title;
  inst.shown = std::move(panel);
  if (!samePanel) {
    HWND old = inst.client;
    inst.client = 0;
    if (old) WinDestroyWindow(old);
    inst.client = WinCreateWindow(inst.frame, kPanelClass, inst.shown.title.c_str(), WS_VISIBLE, 0, 0, 0, 0,
                                  inst.frame, HWND_TOP, inst.shown.id, nullptr, nullptr);
    if (!inst.client) return false;
  }
  SWP swp{};
  ULONG fl = SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE;
  if (WinQueryWindowPos(inst.frame, &swp) && (swp.fl & SWP_MINIMIZE)) fl |= SWP_RESTORE;
  WinSetWindowPos(inst.frame, HWND_TOP, 0, 0, 0, 0, fl);
  placeClient(inst.frame, inst.client);
  WinSetFocus(HWND_DESKTOP, inst.client);
  WinInvalidateRect(inst.client, nullptr, FALSE);
  return true;
}

void hideHelpWindow(Instance& inst) {
  if (inst.frame) WinShowWindow(inst.frame, FALSE);
}

void destroyHelpWindow(Instance& inst) {
  HWND frame = inst.frame;
  inst.frame = inst.client = 0;
  if (frame) WinDestroyWindow(frame);
}

}  // namespace velmar::client::help
