// What the desktop window and every open folder window show: the objects of
// one location as icons with their titles, laid out in a grid, one of them
// selected. Double-click or Enter opens the selected object.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "protocol/Protocol.h"
#include "velmar.h"

namespace velmar::shell {

struct IconView {
  std::string location;  // "<DK_DESKTOP>" or a folder's object id
  bool columns = false;  // the desktop fills columns from the top left; a folder, rows
  std::vector<protocol::ObjectInfo> items;
  int selected = -1;
  bool drawn = false;  // the window's kept drawing shows icons
  int lastClicked = -1;
  std::chrono::steady_clock::time_point lastClickAt{};
};

// Takes the view's objects out of the whole list, keeping the selection on
// the same object where it is still there.
void refill(IconView& view, const std::vector<protocol::ObjectInfo>& all);

// Draws the icons; a window that shows none and showed none is only made
// valid, so that an empty desktop is not drawn anew.
void paintIcons(HWND hwnd, IconView& view);

// The icon at a point of the window, or -1.
int iconAt(HWND hwnd, const IconView& view, LONG x, LONG y);

// The index an arrow key moves the selection to.
int moveSelection(HWND hwnd, const IconView& view, USHORT vk);

// A press of mouse button 1: selects; true when it makes a double-click on
// the same icon (the object should open).
bool pressAt(HWND hwnd, IconView& view, LONG x, LONG y);

}  // namespace velmar::shell
