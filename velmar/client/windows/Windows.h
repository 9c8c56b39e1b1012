// Making windows (one, or several in one request to the desktop), their
// presentation parameters and text, and the default handling of frames.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/windows/LocalWindow.h"
#include "protocol/Protocol.h"
#include "velmar/win.h"

namespace velmar::client {

// Creates a window with frame creation flags for the desktop to see.
HWND createWindow(HWND parent, PCSZ cls, PCSZ name, ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner,
                  HWND behind, ULONG id, PVOID ctlData, ULONG frameFlags, PVOID presParams = nullptr);

// Stores presentation parameters given at creation (a PRESPARAMS block).
void takePresParams(LocalWindow& w, const void* presParams);

// Several windows in one request to the desktop (a dialog with its frame
// controls and its controls); each entry's window, or 0 where it could not
// be made. A parent or owner given as madeInBatch(k) is the window of entry
// k, an earlier one. This program's half of each is made in order after the
// request, and `made` (when given) hears of each as it is done: returning
// false stops there, when the rest is gone with a parent that refused.
struct NewWindow {
  HWND parent = 0;
  PCSZ cls = nullptr;
  PCSZ text = nullptr;
  ULONG style = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  HWND owner = 0;
  HWND behind = HWND_BOTTOM;
  ULONG id = 0;
  PVOID ctlData = nullptr;
  PVOID presParams = nullptr;
  ULONG frameFlags = 0;
};
inline HWND madeInBatch(std::size_t k) { return protocol::kMadeInBatch + static_cast<HWND>(k); }
std::vector<HWND> createWindows(const std::vector<NewWindow>& list,
                                const std::function<bool(std::size_t, HWND)>& made = {});

// Answers WM_QUERYWINDOWPARAMS with a window's text and its length.
MRESULT answerText(WNDPARAMS* wp, const std::string& text);
MRESULT frameDefault(const std::shared_ptr<LocalWindow>& w, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace velmar::client
