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

// The desktop's pixel (blue, green, red, unused) as the canvas's colour
// word (red, green, blue, opaque).
std::uint32_t colourOf(const std::uint8_t* in) {
  return in[2] | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[0]} << 16) | 0xFF000000u;
}

// Writes one part's pixels as stretches, in one pass over its rows. A row
// the same as the one above it goes in a stretch of rows (a window's sides
// and a dragged frame are rows alike, one under the other). Otherwise
// pixels of one colour are held until the colour changes (they may go on
// into the next row); then they go as a run if there are enough of them,
// else into the literal being written. A literal's word comes only at the
// part's start or after another stretch; a run saves at least two words
// and a stretch of rows (of two pixels or more) at least one, so a part is
// never more than one word longer than its pixels.
class PartCoder {
 public:
  explicit PartCoder(std::uint8_t* out) : out_(out) {}

  void add(std::uint32_t colour, std::uint32_t n) {
    if (held_ > 0 && colour == colour_) {
      held_ += n;
      return;
    }
    flush();
    closeRows();
    colour_ = colour;
    held_ = n;
  }
  // A row of n pixels the same as the row above it.
  void addRowAsAbove(std::uint32_t n) {
    flush();
    closeLiteral();
    if (!rows_) {
      rows_ = out_;
      out_ += 4;
    }
    rowPixels_ += n;
  }
  // Past the part's last word.
  std::uint8_t* finish() {
    flush();
    closeLiteral();
    closeRows();
    return out_;
  }

 private:
  void flush() {
    if (held_ >= static_cast<std::uint32_t>(PageScreen::kShortestRun)) {
      closeLiteral();
      out_ = put32(out_, kRunFlag | held_);
      out_ = put32(out_, colour_);
    } else if (held_ > 0) {
      if (!literal_) {
        literal_ = out_;
        out_ += 4;
      }
      for (std::uint32_t i = 0; i < held_; ++i) out_ = put32(out_, colour_);
      literalPixels_ += held_;
    }
    held_ = 0;
  }
  void closeLiteral() {
    if (literal_) put32(literal_, literalPixels_);
    literal_ = nullptr;
    literalPixels_ = 0;
  }
  void closeRows() {
    if (rows_) put32(rows_, kRowsFlag | rowPixels_);
    rows_ = nullptr;
    rowPixels_ = 0;
  }

  std::uint8_t* out_;
  std::uint8_t* literal_ = nullptr;  // the word of the literal being written
  std::uint32_t literalPixels_ = 0;
  std::uint8_t* rows_ = nullptr;  // the word of the stretch of rows being written
  std::uint32_t rowPixels_ = 0;
  std::uint32_t colour_ = 0, held_ = 0;
};

std::uint8_t* putPart(std::uint8_t* out, const std::uint8_t* shown, std::size_t stride, const FrameRect& r) {
  PartCoder coder(out);
  const std::size_t width = static_cast<std::size_t>(r.cx) * 4;
  // Whether the row before was all one colour: a ground of one colour goes
  // on as one run, which the page fills at once.
  bool flat = false;
  std::uint32_t flatColour = 0;
  for (std::int32_t row = r.y; row < r.y + r.cy; ++row) {
    const std::uint8_t* p = shown + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(r.x) * 4;
    const std::uint8_t* end = p + width;
    if (row > r.y && r.cx > 1 && std::memcmp(p, p - stride, width) == 0) {
      if (flat)
        coder.add(flatColour, static_cast<std::uint32_t>(r.cx));
      else
        coder.addRowAsAbove(static_cast<std::uint32_t>(r.cx));
      continue;
    }
    flatColour = colourOf(p);
    flat = true;
    while (p < end) {
      std::uint32_t colour = colourOf(p);
      const std::uint8_t* q = p + 4;
      while (q < end && colourOf(q) == colour) q += 4;
      coder.add(colour, static_cast<std::uint32_t>((q - p) / 4));
      flat = flat && colour == flatColour;
      p = q;
    }
  }
  return coder.finish();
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
  // A stretch's word counts up to a screen of pixels, no more.
  if (area({0, 0, update.cx, update.cy}) > kStretchPixels) return std::nullopt;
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
      // A run of tiles just under one of the row before, as wide and in the
      // same place, makes that part taller: a dragged window's sides go as
      // one tall part each, drawn by the page at once, each row after its
      // first a stretch of rows.
      const std::size_t first = sent.size();
      auto add = [&](const FrameRect& run) {
        for (std::size_t k = first; k < sent.size(); ++k) {
          FrameRect& above = sent[k];
          if (above.x == run.x && above.cx == run.cx && above.y + above.cy == run.y) {
            above.cy += run.cy;
            return;
          }
        }
        sent.push_back(run);
      };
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
          if (run.cx > 0) add(run);
          run = differs ? FrameRect{tx, ty, tw, th} : FrameRect{0, ty, 0, th};
        }
        if (run.cx > 0) add(run);
      }
      from += area(r) * 4;
    }
    if (sent.empty()) return std::vector<std::uint8_t>{};
  }

  // Sized once for the most the parts can take, filled in place and cut to
  // what they took: a part of a dragged window is a few hundred kilobytes
  // of pixels, on the way of every step of the drag.
  std::size_t most = (kFrameHeaderWords + 4 * sent.size()) * 4;
  for (const FrameRect& r : sent) most += 4 + area(r) * 4;
  std::vector<std::uint8_t> message(most);
  std::uint8_t* at = message.data();
  at = put32(at, static_cast<std::uint32_t>(cx_));
  at = put32(at, static_cast<std::uint32_t>(cy_));
  at = put32(at, static_cast<std::uint32_t>(sent.size()));
  for (const FrameRect& r : sent)
    for (std::int32_t v : {r.x, r.y, r.cx, r.cy}) at = put32(at, static_cast<std::uint32_t>(v));
  for (const FrameRect& r : sent) at = putPart(at, shown_.data(), stride, r);
  message.resize(static_cast<std::size_t>(at - message.data()));
  return message;
}

namespace {

std::uint32_t get32(std::span<const std::uint8_t> m, std::size_t at) {
  return m[at] | (std::uint32_t{m[at + 1]} << 8) | (std::uint32_t{m[at + 2]} << 16) | (std::uint32_t{m[at + 3]} << 24);
}

}  // namespace

std::optional<Frame> readFrame(std::span<const std::uint8_t> m) {
  if (m.size() < kFrameHeaderWords * 4) return std::nullopt;
  Frame frame;
  std::uint32_t cx = get32(m, 0), cy = get32(m, 4), count = get32(m, 8);
  if (cx > 0x7FFFFFFF || cy > 0x7FFFFFFF || count > (m.size() / 4 - kFrameHeaderWords) / 4) return std::nullopt;
  frame.cx = static_cast<std::int32_t>(cx);
  frame.cy = static_cast<std::int32_t>(cy);
  std::size_t at = (kFrameHeaderWords + 4 * static_cast<std::size_t>(count)) * 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t table = (kFrameHeaderWords + 4 * static_cast<std::size_t>(i)) * 4;
    std::uint64_t x = get32(m, table), y = get32(m, table + 4), w = get32(m, table + 8), h = get32(m, table + 12);
    if (x + w > cx || y + h > cy) return std::nullopt;
    FramePart part{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(w),
                   static_cast<std::int32_t>(h), {}};
    // No more pixels than the message's words could code, each a stretch as long as can be.
    if (w * h > (m.size() / 4) * std::uint64_t{kStretchPixels}) return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(w * h);
    part.pixels.reserve(std::min(pixels, m.size()));
    while (part.pixels.size() < pixels) {
      if (at + 4 > m.size()) return std::nullopt;
      std::uint32_t word = get32(m, at);
      std::size_t n = word & kStretchPixels;
      bool run = (word & kRunFlag) != 0, rows = (word & kRowsFlag) != 0;
      at += 4;
      if (n == 0 || (run && rows) || n > pixels - part.pixels.size()) return std::nullopt;
      if (rows) {
        if (part.pixels.size() < w) return std::nullopt;  // no row above
        for (std::size_t k = 0; k < n; ++k) part.pixels.push_back(part.pixels[part.pixels.size() - w]);
        continue;
      }
      if (at + (run ? 4 : 4 * n) > m.size()) return std::nullopt;
      if (run) {
        part.pixels.insert(part.pixels.end(), n, get32(m, at));
        at += 4;
        continue;
      }
      for (std::size_t k = 0; k < n; ++k, at += 4) part.pixels.push_back(get32(m, at));
    }
    frame.parts.push_back(std::move(part));
  }
  if (at != m.size()) return std::nullopt;
  return frame;
}

}  // namespace velmar::webview
