// What the drawing calls of this process share: presentation spaces,
// loaded bitmaps and pointers, and the hand-over of drawing to the desktop.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/resources/Resources.h"
#include "draw/Canvas.h"
#include "protocol/Protocol.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

namespace velmar::client::gpi {

struct PresSpace {
  HWND hwnd = 0;
  bool paint = false;         // between WinBeginPaint and WinEndPaint
  bool paintOpened = false;   // the paint's first part has gone to the desktop
  bool ownedByPaint = false;  // made by WinBeginPaint, which also ends it
  RECTL paintArea{};
  LONG color = CLR_DEFAULT;
  LONG backColor = CLR_BACKGROUND;
  POINTL pos{};
  std::string font;           // as VelmarSetFont names it; empty for the default
  std::vector<protocol::DrawOp> ops;
  // The logical colour table: LCOLF_RGB takes every colour as RGB; entries
  // set by GpiCreateLogColorTable replace the default ones.
  bool rgbColors = false;
  std::map<LONG, std::uint32_t> colorTable;
};

// A colour of the space as RGB (0xRRGGBB), through its colour table.
std::uint32_t rgbIn(const PresSpace& ps, LONG color);

struct Bitmap {
  ULONG id = 0;
  LONG cx = 0, cy = 0;    // the size it was loaded at
  draw::Picture picture;  // at its own size; stretched to cx x cy when drawn
};

struct Pointer {
  LONG system = 0;  // SPTR_* for a system pointer
  draw::Picture picture;
  LONG xHotspot = 0, yHotspot = 0;
};

// Every table is guarded by `m`; handles are never reused.
struct Registry {
  std::mutex m;
  std::map<HPS, PresSpace> spaces;
  std::map<HBITMAP, Bitmap> bitmaps;
  std::map<HPOINTER, Pointer> pointers;
  HPS nextPs = 0x50000001u;
  HBITMAP nextBitmap = 0x60000001u;
  HPOINTER nextPointer = 0x70000001u;
};
Registry& registry();

// Where a space from WinGetPS may draw: wherever the window reaches.
inline constexpr draw::Rect kUnclipped{-(1 << 18), -(1 << 18), 1 << 19, 1 << 19};
// The area a space draws in: its paint's, or anywhere.
draw::Rect clipOf(const PresSpace& ps);

protocol::ImageData imageData(const draw::Picture& pic);
// A resource picture as the drawing code keeps it.
draw::Picture pictureOf(const res::Image& img);
// Hands the space's drawing to the desktop and empties it.
// Sends what the space drew; `closesPaint` for the last part of a paint.
void flush(PresSpace& ps, bool closesPaint = false);
// The pointer this process last set (the arrow until it sets one).
HPOINTER currentPointer();
// Makes a window valid without drawing (the default WM_PAINT handling).
void validateWindow(HWND hwnd);

}  // namespace velmar::client::gpi
