// The viewer's window on the host's X display: the desktop's screen at its
// own size, and the host's input events that arrive in it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "common/Result.h"

namespace velmar::viewer {

class HostWindow {
 public:
  // Opens the host display ($DISPLAY) and makes a window of cx by cy
  // pixels titled `title`, not yet shown.
  static velmar::Result<std::unique_ptr<HostWindow>> open(std::int32_t cx, std::int32_t cy, const std::string& title);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  void map();
  // Brings the window to the front of the host's windows, and the focus to it.
  void raise();
  Display* display() const { return display_; }
  Window window() const { return window_; }
  int connectionFd() const { return ConnectionNumber(display_); }
  // False when the server cannot report held keys' auto-repeat as presses
  // alone; the viewer then folds X's release-press pairs itself.
  bool detectableAutoRepeat() const { return detectableRepeat_; }
  bool isCloseRequest(const XEvent& ev) const;

  // Shows a screen of cx by cy pixels, top row first, bytes blue, green,
  // red, unused per pixel. A picture of another size is refused.
  bool show(std::span<const std::uint8_t> bgrx, std::int32_t cx, std::int32_t cy);
  // Changes parts of the screen shown last: `rects` (x, y from the top, cx,
  // cy), their pixels one after another in `bgrx`. Refused when a part lies
  // outside the screen or the pixels do not add up.
  struct Part {
    std::int32_t x, y, cx, cy;
  };
  bool showParts(std::span<const std::uint8_t> bgrx, std::span<const Part> rects);
  // Puts the last picture up again (after an exposure).
  void redraw();

 private:
  HostWindow() = default;
  void convert(std::span<const std::uint8_t> bgrx);
  void convertPart(const std::uint8_t* bgrx, const Part& r);

  Display* display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  Atom wmDelete_ = 0;
  XImage* image_ = nullptr;
  std::vector<char> imageData_;
  bool directCopy_ = false;
  bool detectableRepeat_ = false;
  std::int32_t cx_ = 0, cy_ = 0;
};

}  // namespace velmar::viewer
