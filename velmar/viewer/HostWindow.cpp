/*
 * Keeps a fixed-size X window and a client-side copy of the picture in it. open builds everything
 * in one go: connection, window, hints, blank cursor, graphics context and an XImage laid over
 * imageData_. show and showParts check the incoming pixels, convert them into that image and send
 * it to the server, and redraw sends the same image again without new pixels. The methods work on
 * the members open has filled, so they need a window that open returned.
 */
#include "viewer/HostWindow.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace velmar::viewer {

namespace {

// The place of a colour channel in a pixel of the visual, from its mask.
struct Channel {
  int shift = 0;
  int bits = 0;
  explicit Channel(unsigned long mask) {
    if (!mask) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask);
  }
  // Scales an 8-bit value to the channel's width and moves it into place. For mask 0xF800 shift is
  // 11 and bits is 5, so 0xFF becomes 31 << 11 = 0xF800; a 10-bit channel at shift 20 takes the
  // value << 22, leaving its two lowest bits zero. An empty mask gives 0.
  unsigned long place(std::uint8_t value) const {
    return bits >= 8 ? static_cast<unsigned long>(value) << (shift + bits - 8)
                     : static_cast<unsigned long>(value >> (8 - bits)) << shift;
  }
};

}  // namespace

velmar::Result<std::unique_ptr<HostWindow>> HostWindow::open(std::int32_t cx, std::int32_t cy,
                                                             const std::string& title) {
  if (cx <= 0 || cy <= 0) return velmar::Error{"the desktop reports no screen size"};
  // From here on, an early return lets the destructor release whatever has been made so far.
  std::unique_ptr<HostWindow> w(new HostWindow());
  w->display_ = XOpenDisplay(nullptr);
  if (!w->display_) {
    const char* name = std::getenv("DISPLAY");
    return velmar::Error{std::string("cannot open the host display ") + (name ? name : "(DISPLAY is not set)")};
  }
  Display* d = w->display_;
  int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  int depth = DefaultDepth(d, screen);
  // Channel builds pixels from the visual's colour masks, which palette visuals do not offer.
  if (visual->c_class != TrueColor && visual->c_class != DirectColor)
    return velmar::Error{"the host display has no true-colour visual"};

  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(d, screen);
  attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     FocusChangeMask | ExposureMask | StructureNotifyMask;
  w->window_ = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(cx), static_cast<unsigned>(cy),
                             0, depth, InputOutput, visual, CWBackPixel | CWEventMask, &attrs);
  w->cx_ = cx;
  w->cy_ = cy;

  XStoreName(d, w->window_, title.c_str());
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w->window_, netName, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XClassHint cls{const_cast<char*>("velmar-viewer"), const_cast<char*>("Velmar")};
  XSetClassHint(d, w->window_, &cls);
  // The screen has one size: the window neither grows nor shrinks.
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = cx;
  hints->min_height = hints->max_height = cy;
  XSetWMNormalHints(d, w->window_, hints);
  XFree(hints);
  // Closing the window ends the viewer, not the desktop.
  w->wmDelete_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // Without this protocol a window manager has no message to send on closing and may cut the
  // connection instead.
  XSetWMProtocols(d, w->window_, &w->wmDelete_, 1);

  // The desktop draws its own pointer, in the shape its programs set; the
  // host's would stand beside it.
  static const char blank[1] = {0};
  // The bitmap serves as shape and mask alike; its mask bit is 0, so the cursor paints nothing.
  Pixmap empty = XCreateBitmapFromData(d, w->window_, blank, 1, 1);
  XColor black{};
  Cursor none = XCreatePixmapCursor(d, empty, empty, &black, &black, 0, 0);
  XDefineCursor(d, w->window_, none);
  // The server keeps the cursor as long as the window uses it, so our handle can go at once.
  XFreeCursor(d, none);
  XFreePixmap(d, empty);

  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
  w->detectableRepeat_ = supported;

  w->gc_ = XCreateGC(d, w->window_, 0, nullptr);
  // Four bytes a pixel suffice for depths up to 32. image_ points straight into this buffer, so it
  // must not be resized while the image lives.
  w->imageData_.assign(static_cast<std::size_t>(cx) * cy * 4, 0);
  w->image_ = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, w->imageData_.data(),
                           static_cast<unsigned>(cx), static_cast<unsigned>(cy), 32, 0);
  if (!w->image_) return velmar::Error{"cannot make a picture of the screen's size for the host display"};
  // True when the incoming bytes already are the host's pixels: blue, green, red, unused in memory
  // read as 0x00RRGGBB in a little-endian 32-bit word. Rows must also have no padding, since
  // convert copies the whole picture as one block.
  w->directCopy_ = w->image_->bits_per_pixel == 32 && w->image_->byte_order == LSBFirst &&
                   w->image_->bytes_per_line == cx * 4 && visual->red_mask == 0xFF0000 &&
                   visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
  return w;
}

HostWindow::~HostWindow() {
  if (!display_) return;
  if (image_) {
    // XDestroyImage would otherwise call free on memory the vector owns.
    image_->data = nullptr;  // the pixels belong to imageData_
    XDestroyImage(image_);
  }
  if (gc_) XFreeGC(display_, gc_);
  if (window_) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void HostWindow::map() {
  XMapWindow(display_, window_);
  // Xlib only buffers requests; the flush sends this one without waiting for a later call.
  XFlush(display_);
}

void HostWindow::raise() {
  XMapRaised(display_, window_);
  // A window manager moves the focus only when asked through the root.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window_;
  ev.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // asked for by the user's tool, not by a program on its own
  ev.xclient.data.l[1] = CurrentTime;
  // Sent to the root window with these masks, the message reaches the window manager, which
  // listens there.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display_);
}

bool HostWindow::isCloseRequest(const XEvent& ev) const {
  return ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete_;
}

void HostWindow::convert(std::span<const std::uint8_t> bgrx) {
  if (directCopy_) {
    // The length is that of our own buffer; show has checked that bgrx holds at least as much.
    std::memcpy(imageData_.data(), bgrx.data(), imageData_.size());
    return;
  }
  Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
  Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  for (std::int32_t y = 0; y < cy_; ++y)
    for (std::int32_t x = 0; x < cx_; ++x) {
      const std::uint8_t* p = bgrx.data() + (static_cast<std::size_t>(y) * cx_ + x) * 4;
      XPutPixel(image_, x, y, red.place(p[2]) | green.place(p[1]) | blue.place(p[0]));
    }
}

bool HostWindow::show(std::span<const std::uint8_t> bgrx, std::int32_t cx, std::int32_t cy) {
  if (cx != cx_ || cy != cy_ || bgrx.size() < static_cast<std::size_t>(cx) * cy * 4) return false;
  convert(bgrx);
  redraw();
  return true;
}

// The part's rows are packed at r.cx pixels, while the image's rows are cx_ wide. On a screen 1024
// wide, a part at x 10, y 2 starts at byte (2 * 1024 + 10) * 4 = 8232 of imageData_.
void HostWindow::convertPart(const std::uint8_t* bgrx, const Part& r) {
  Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
  Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  for (std::int32_t y = 0; y < r.cy; ++y) {
    const std::uint8_t* row = bgrx + static_cast<std::size_t>(y) * r.cx * 4;
    if (directCopy_) {
      std::memcpy(imageData_.data() + (static_cast<std::size_t>(r.y + y) * cx_ + r.x) * 4, row,
                  static_cast<std::size_t>(r.cx) * 4);
      continue;
    }
    for (std::int32_t x = 0; x < r.cx; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      XPutPixel(image_, r.x + x, r.y + y, red.place(p[2]) | green.place(p[1]) | blue.place(p[0]));
    }
  }
}

// Checks every part before touching the image, so a refusal leaves the last picture whole.
bool HostWindow::showParts(std::span<const std::uint8_t> bgrx, std::span<const Part> rects) {
  std::size_t need = 0;
  for (const Part& r : rects) {
    if (r.x < 0 || r.y < 0 || r.cx <= 0 || r.cy <= 0 || r.x + r.cx > cx_ || r.y + r.cy > cy_) return false;
    need += static_cast<std::size_t>(r.cx) * r.cy * 4;
  }
  if (bgrx.size() < need) return false;
  std::size_t at = 0;
  for (const Part& r : rects) {
    convertPart(bgrx.data() + at, r);
    // The next part's pixels follow directly: after a part of 10 by 2 they start 80 bytes further
    // on.
    at += static_cast<std::size_t>(r.cx) * r.cy * 4;
    // Source and target place are the same, because image_ mirrors the whole window; the changed
    // part also stays in it for a later redraw.
    XPutImage(display_, window_, gc_, image_, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.cx),
              static_cast<unsigned>(r.cy));
  }
  XFlush(display_);
  return true;
}

void HostWindow::redraw() {
  XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(cx_), static_cast<unsigned>(cy_));
  XFlush(display_);
}

}  // namespace velmar::viewer
