#include "webview/FrameMessage.h"

namespace velmar::webview {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> encodeFrame(const viewing::ScreenUpdate& update) {
  std::vector<protocol::FrameRect> parts = update.rects;
  if (!update.partial) parts = {{0, 0, update.cx, update.cy}};
  std::size_t pixels = 0;
  for (const protocol::FrameRect& r : parts) pixels += static_cast<std::size_t>(r.cx) * static_cast<std::size_t>(r.cy);
  auto in = update.pixels.bytes();
  // A file shorter than its parts say is not shown: nothing is read past its end.
  if (in.size() < pixels * 4) return {};

  std::vector<std::uint8_t> out;
  out.reserve((kFrameHeaderWords + 4 * parts.size()) * 4 + pixels * 4);
  put32(out, static_cast<std::uint32_t>(update.cx));
  put32(out, static_cast<std::uint32_t>(update.cy));
  put32(out, static_cast<std::uint32_t>(parts.size()));
  for (const protocol::FrameRect& r : parts)
    for (std::int32_t v : {r.x, r.y, r.cx, r.cy}) put32(out, static_cast<std::uint32_t>(v));
  std::size_t at = out.size();
  out.resize(at + pixels * 4);
  std::uint8_t* o = out.data() + at;
  const std::uint8_t* p = in.data();
  // The desktop's pixels are blue, green, red, unused; the canvas's red, green, blue, alpha.
  for (std::size_t i = 0; i < pixels; ++i, p += 4, o += 4) {
    o[0] = p[2];
    o[1] = p[1];
    o[2] = p[0];
    o[3] = 255;
  }
  return out;
}

}  // namespace velmar::webview
