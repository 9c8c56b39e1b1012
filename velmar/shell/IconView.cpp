/*
 * Lays a view's objects out in a grid of fixed cells, paints them, and turns mouse presses and
 * keys into a selection. The layout is not stored: painting, hit testing and key movement work it
 * out anew from the window's present size through the same grid helper. An icon is known by its
 * index in the item list, which holds only until the next refill, so refilling carries the
 * selection over by object handle.
 */
#include "shell/IconView.h"

#include <algorithm>
#include <map>
#include <string>

namespace velmar::shell {

namespace {

// The heights depend on one another: 2 above the picture, 32 for it, 4 between and three title
// lines of 14 make 80 of a cell's 84.
constexpr LONG kCellCx = 104;
constexpr LONG kCellCy = 84;
constexpr LONG kMargin = 12;
constexpr LONG kPicture = 32;
constexpr LONG kLineCy = 14;
constexpr auto kDoubleClick = std::chrono::milliseconds(500);

struct Grid {
  LONG cx = 0, cy = 0;
  int perLine = 1;  // icons in a column (desktop) or row (folder)
};

Grid gridOf(HWND hwnd, const IconView& view) {
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  Grid g{r.xRight - r.xLeft, r.yTop - r.yBottom, 1};
  LONG room = view.columns ? g.cy - 2 * kMargin : g.cx - 2 * kMargin;
  // At least 1, since cellOf divides by it even when the window is smaller than a cell. A desktop
  // 768 high has 744 between its margins, and 744 / 84 gives 8 icons to a column.
  g.perLine = std::max<LONG>(1, room / (view.columns ? kCellCy : kCellCx));
  return g;
}

// The cell of icon i: its lower-left corner and size, in window coordinates.
RECTL cellOf(const Grid& g, const IconView& view, int i) {
  int line = i / g.perLine, place = i % g.perLine;
  int col = view.columns ? line : place;
  int row = view.columns ? place : line;
  LONG x = kMargin + col * kCellCx;
  LONG yTop = g.cy - kMargin - row * kCellCy;
  return {x, yTop - kCellCy, x + kCellCx, yTop};
}

void box(HPS hps, LONG x1, LONG y1, LONG x2, LONG y2, LONG color, LONG control) {
  GpiSetColor(hps, color);
  POINTL from{x1, y1}, to{x2, y2};
  GpiMove(hps, &from);
  GpiBox(hps, control, &to, 0, 0);
}

// A folder: a tab and its body.
void folderPicture(HPS hps, LONG x, LONG y) {
  box(hps, x + 2, y + 22, x + 14, y + 27, CLR_BROWN, DRO_OUTLINEFILL);
  // The body is filled after the tab to cover its lower edge, and outlined last.
  box(hps, x + 2, y + 4, x + 30, y + 23, CLR_YELLOW, DRO_FILL);
  box(hps, x + 2, y + 4, x + 30, y + 23, CLR_BROWN, DRO_OUTLINE);
}

// A program: a small window with its title bar.
void programPicture(HPS hps, LONG x, LONG y) {
  box(hps, x + 2, y + 4, x + 30, y + 28, CLR_WHITE, DRO_FILL);
  box(hps, x + 2, y + 22, x + 30, y + 28, CLR_DARKBLUE, DRO_FILL);
  box(hps, x + 2, y + 4, x + 30, y + 28, CLR_BLACK, DRO_OUTLINE);
  box(hps, x + 6, y + 16, x + 24, y + 17, CLR_DARKGRAY, DRO_FILL);
  box(hps, x + 6, y + 11, x + 20, y + 12, CLR_DARKGRAY, DRO_FILL);
}

// The icon file an object names (ICONFILE), read once it can be; an object
// whose file is missing or is no picture shows its class's own picture.
HPOINTER iconOf(const std::string& file) {
  static std::map<std::string, HPOINTER> loaded;
  if (file.empty()) return 0;
  if (auto it = loaded.find(file); it != loaded.end()) return it->second;
  HPOINTER icon = WinLoadFileIcon(file.c_str(), FALSE);
  // Only a loaded icon is remembered, so a file that failed is tried again at the next paint.
  if (icon) loaded.emplace(file, icon);
  return icon;
}

// The title under the picture, on up to three lines broken between words.
void title(HPS hps, const RECTL& cell, const std::string& text, bool selected, bool onDesktop) {
  LONG fore = selected || onDesktop ? CLR_WHITE : CLR_BLACK;
  LONG back = selected ? CLR_DARKBLUE : CLR_BACKGROUND;
  const char* p = text.data();
  LONG left = static_cast<LONG>(text.size());
  LONG top = cell.yTop - kPicture - 6;
  for (int line = 0; line < 3 && left > 0; ++line) {
    RECTL r{cell.xLeft + 2, top - kLineCy, cell.xRight - 2, top};
    // The count of characters drawn tells where the next line goes on; what is left after three
    // lines is not shown.
    LONG drawn = WinDrawText(hps, left, p, &r, fore, back, DT_CENTER | DT_TOP | DT_WORDBREAK | (selected ? DT_ERASERECT : 0));
    if (drawn <= 0) break;
    p += drawn;
    left -= drawn;
    while (left > 0 && *p == ' ') ++p, --left;
    top -= kLineCy;
  }
}

}  // namespace

void refill(IconView& view, const std::vector<protocol::ObjectInfo>& all) {
  std::uint32_t keep = view.selected >= 0 && view.selected < static_cast<int>(view.items.size())
                           ? view.items[static_cast<std::size_t>(view.selected)].handle
                           : 0;
  view.items.clear();
  for (const auto& o : all) {
    std::string a = o.location, b = view.location;
    std::transform(a.begin(), a.end(), a.begin(), ::toupper);
    std::transform(b.begin(), b.end(), b.begin(), ::toupper);
    if (a == b) view.items.push_back(o);
  }
  view.selected = -1;
  for (std::size_t i = 0; i < view.items.size(); ++i)
    if (view.items[i].handle == keep) view.selected = static_cast<int>(i);
  // With the selected object gone the first icon takes over; -1 remains only for an empty view.
  if (view.selected < 0 && !view.items.empty()) view.selected = 0;
}

void paintIcons(HWND hwnd, IconView& view) {
  if (view.items.empty() && !view.drawn) {
    WinDefWindowProc(hwnd, WM_PAINT, nullptr, nullptr);
    return;
  }
  // After the last icon goes, one more paint runs in full before the short way above is taken.
  view.drawn = !view.items.empty();
  RECTL paint{};
  HPS hps = WinBeginPaint(hwnd, 0, &paint);
  if (!hps) return;
  VelmarSetFont(hps, "9.Helv");
  Grid g = gridOf(hwnd, view);
  for (std::size_t i = 0; i < view.items.size(); ++i) {
    const auto& o = view.items[i];
    RECTL cell = cellOf(g, view, static_cast<int>(i));
    LONG px = cell.xLeft + (kCellCx - kPicture) / 2;
    LONG py = cell.yTop - kPicture - 2;
    if (HPOINTER icon = iconOf(o.iconFile)) WinDrawPointer(hps, px, py, icon, DP_NORMAL);
    else if (o.className == "DKFolder") folderPicture(hps, px, py);
    else programPicture(hps, px, py);
    title(hps, cell, o.title, static_cast<int>(i) == view.selected, view.columns);
  }
  WinEndPaint(hps);
}

int iconAt(HWND hwnd, const IconView& view, LONG x, LONG y) {
  Grid g = gridOf(hwnd, view);
  for (std::size_t i = 0; i < view.items.size(); ++i) {
    RECTL c = cellOf(g, view, static_cast<int>(i));
    // The trimmed sides leave a strip of 8 between neighbours that belongs to neither.
    if (x >= c.xLeft + 4 && x < c.xRight - 4 && y >= c.yBottom + 4 && y < c.yTop) return static_cast<int>(i);
  }
  return -1;
}

int moveSelection(HWND hwnd, const IconView& view, USHORT vk) {
  int n = static_cast<int>(view.items.size());
  if (n == 0) return -1;
  int at = std::max(view.selected, 0);
  int line = gridOf(hwnd, view).perLine;
  // Along a line the selection moves by one, across lines by a line's length.
  int along = 1, across = line;
  int step = 0;
  switch (vk) {
    case VK_UP: step = view.columns ? -along : -across; break;
    case VK_DOWN: step = view.columns ? along : across; break;
    case VK_LEFT: step = view.columns ? -across : -along; break;
    case VK_RIGHT: step = view.columns ? across : along; break;
    case VK_HOME: return 0;
    case VK_END: return n - 1;
    default: return at;
  }
  int to = at + step;
  // A step off the list changes nothing: with 10 icons, 8 to a column, Right from 5 would give 13
  // and stays at 5, while Down from 7 goes on to 8 in the next column.
  return to < 0 || to >= n ? at : to;
}

bool pressAt(HWND hwnd, IconView& view, LONG x, LONG y) {
  int i = iconAt(hwnd, view, x, y);
  auto now = std::chrono::steady_clock::now();
  bool twice = i >= 0 && i == view.lastClicked && now - view.lastClickAt <= kDoubleClick;
  // Forgetting the icon after a double-click lets a third press start a new pair: of presses at 0,
  // 300 and 600 ms only the second gives true.
  view.lastClicked = twice ? -1 : i;
  view.lastClickAt = now;
  if (i >= 0) view.selected = i;
  return twice;
}

}  // namespace velmar::shell
