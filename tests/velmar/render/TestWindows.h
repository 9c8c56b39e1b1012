// Windows made straight in an in-process desktop, as a program's
// CreateWindow request makes them, for the render tests.
#pragma once

#include <cstdint>
#include <string>

#include "draw/Geometry.h"
#include "server/Desktop.h"
#include "velmar/win.h"

namespace rendertest {

inline constexpr std::uint32_t kStandardFrame = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;

// A visible window on top of its siblings, of process 100, thread 1.
inline std::uint32_t createWindow(velmar::server::Desktop& d, std::uint32_t parent, const std::string& cls,
                                  std::uint32_t id, std::uint32_t fcf, const velmar::draw::Rect& r,
                                  const std::string& text = "") {
  velmar::protocol::CreateWindow req;
  req.parent = parent;
  req.className = cls;
  req.text = text;
  req.style = WS_VISIBLE;
  req.x = r.x;
  req.y = r.y;
  req.cx = r.cx;
  req.cy = r.cy;
  req.id = id;
  req.frameFlags = fcf;
  req.behind = HWND_TOP;
  return d.create(req, 100, 1).hwnd;
}

// A frame with a client window; returns the frame.
inline std::uint32_t createFrame(velmar::server::Desktop& d, const velmar::draw::Rect& r, const std::string& title,
                                 std::uint32_t fcf = kStandardFrame) {
  std::uint32_t f = createWindow(d, HWND_DESKTOP, "#1", 1, fcf, r, title);
  createWindow(d, f, "Client", FID_CLIENT, 0, {0, 0, 0, 0});
  return f;
}

}  // namespace rendertest
