#include "webview/FrameMessage.h"

#include <algorithm>
#include <cstring>

namespace velmar::webview {

namespace {

using protocol::FrameRect;

std::uint8_t* put32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}

// A row of the desktop's pixels (blue, green, red, unused) as the canvas's
// (red, green, blue, opaque).
std::uint8_t* putRow(std::uint8_t* out, const std::uint8_t* in, std::int32_t pixels) {
  for (std::int32_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
  return out;
}

std::size_t area(const FrameRect& r) { return static_cast<std::size_t>(r.cx) * static_cast<std::size_t>(r.cy); }

}  // namespace

std::optional<std::vector<std::uint8_t>> PageScreen::encode(const viewing::ScreenUpdate& update) {
  auto in = update.pixels.bytes();
  std::vector<FrameRect> parts = update.rects;
  if (!update.partial) parts = {{0, 0, update.cx, update.cy}};
  std::size_t pixels = 0;
  for (const FrameRect& r : parts) {
    if (r.x < 0 || r.y < 0 || r.cx < 0 || r.cy < 0 || r.x + r.cx > update.cx || r.y + r.cy > update.cy) return std::nullopt;
    pixels += area(r);
  }
  // A file shorter than its parts say is not shown: nothing is read past its end.
  if (update.cx <= 0 || update.cy <= 0 || in.size() < pixels * 4) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(update.cx) * 4;

  std::vector<FrameRect> sent;
  if (!update.partial || update.cx != cx_ || update.cy != cy_) {
    // A whole screen, or one of another size: all of it goes.
    if (update.partial) return std::nullopt;  // parts of a screen the page has not got
    cx_ = update.cx;
    cy_ = update.cy;
    shown_.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(stride * cy_));
    sent = parts;
  } else {
    const std::uint8_t* from = in.data();
    for (const FrameRect& r : parts) {
      const std::size_t partStride = static_cast<std::size_t>(r.cx) * 4;
      for (std::int32_t ty = r.y; ty < r.y + r.cy; ty += kTile) {
        std::int32_t th = std::min(kTile, r.y + r.cy - ty);
        FrameRect run{0, ty, 0, th};
        for (std::int32_t tx = r.x; tx < r.x + r.cx; tx += kTile) {
          std::int32_t tw = std::min(kTile, r.x + r.cx - tx);
          bool differs = false;
          for (std::int32_t row = ty; row < ty + th; ++row) {
            const std::uint8_t* src = from + static_cast<std::size_t>(row - r.y) * partStride + (tx - r.x) * 4;
            std::uint8_t* dst = &shown_[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(tx) * 4];
            if (std::memcmp(src, dst, static_cast<std::size_t>(tw) * 4) == 0) continue;
            differs = true;
            std::memcpy(dst, src, static_cast<std::size_t>(tw) * 4);
          }
          if (differs && run.cx > 0 && run.x + run.cx == tx) {
            run.cx += tw;  // beside the run before: one part
            continue;
          }
          if (run.cx > 0) sent.push_back(run);
          run = differs ? FrameRect{tx, ty, tw, th} : FrameRect{0, ty, 0, th};
        }
        if (run.cx > 0) sent.push_back(run);
      }
      from += area(r) * 4;
    }
    if (sent.empty()) return std::vector<std::uint8_t>{};
  }

  std::size_t out = 0;
  for (const FrameRect& r : sent) out += area(r);
  // Sized once and filled in place: a part of a dragged window is a few
  // hundred kilobytes, on the way of every step of the drag.
  std::vector<std::uint8_t> message((kFrameHeaderWords + 4 * sent.size()) * 4 + out * 4);
  std::uint8_t* at = message.data();
  at = put32(at, static_cast<std::uint32_t>(cx_));
  at = put32(at, static_cast<std::uint32_t>(cy_));
  at = put32(at, static_cast<std::uint32_t>(sent.size()));
  for (const FrameRect& r : sent)
    for (std::int32_t v : {r.x, r.y, r.cx, r.cy}) at = put32(at, static_cast<std::uint32_t>(v));
  for (const FrameRect& r : sent)
    for (std::int32_t row = r.y; row < r.y + r.cy; ++row)
      at = putRow(at, &shown_[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(r.x) * 4], r.cx);
  return message;
}

}  // namespace velmar::webview
