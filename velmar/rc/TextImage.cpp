/*
 * Reads a text of pictures line by line into a list of images and stops at the first line that
 * breaks a rule. A Builder holds the image being read: without one only "image" is accepted, and
 * its inRows flag decides whether a line is taken as pixels or split into words. The header lines
 * set size, colours and hot spot, the rows are only checked and collected, and "end" turns them
 * into pixels and moves the image to the result. A fault noticed after the last line carries that
 * line's number.
 */
#include "rc/TextImage.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

namespace velmar::rc {

using client::res::Image;

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The whole word must be a number: strtol has to stop at the terminating null, so "12x" fails. A
// value too large for a long comes back as the nearest limit, which the callers' range checks then
// refuse.
bool parseNumber(const std::string& text, long& out, int base = 10) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, base);
  return *end == 0;
}

// Made by "image" and destroyed at "end", so no colour, flag or row carries over to the next
// image.
struct Builder {
  Image image;
  std::map<char, std::uint32_t> index;  // character -> palette index (or RGB at 24 bits)
  char transparent = 0;
  bool hasTransparent = false;
  bool inRows = false;
  std::vector<std::string> rows;
};

// Also drops the '\r' of a CRLF line end, which getline leaves and which would make a row one
// character too wide.
std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

std::variant<std::vector<Image>, TextImageError> parseTextImage(const std::string& text) {
  std::vector<Image> images;
  std::optional<Builder> b;
  std::istringstream in(text);
  int lineNo = 0;
  auto error = [&](std::string message) { return TextImageError{lineNo, std::move(message)}; };
  for (std::string raw; std::getline(in, raw);) {
    lineNo++;
    std::string line = rtrim(raw);
    // Rows are taken before the comment check below, so a row may begin with '#'.
    if (b && b->inRows && line != "end") {
      // Tested before the push, so rows never exceeds the height; even an empty line after the
      // last row counts as one too many.
      if (static_cast<std::int32_t>(b->rows.size()) == b->image.cy)
        return error("more than " + std::to_string(b->image.cy) + " rows; expected \"end\"");
      if (static_cast<std::int32_t>(line.size()) != b->image.cx)
        return error("row is " + std::to_string(line.size()) + " characters wide, the image " +
                     std::to_string(b->image.cx));
      for (char c : line)
        if (!b->index.count(c) && !(b->hasTransparent && c == b->transparent))
          return error(std::string("character '") + c + "' has no colour");
      b->rows.push_back(line);
      continue;
    }
    auto w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& key = w[0];
    if (key == "image") {
      if (b) return error("\"image\" inside an image; close the previous one with \"end\"");
      long cx, cy, bits;
      if (w.size() != 4 || !parseNumber(w[1], cx) || !parseNumber(w[2], cy) || !parseNumber(w[3], bits))
        return error("expected: image WIDTH HEIGHT BITS");
      // With at most 4096 a side the casts to 32 bits lose nothing and the pixel count stays at or
      // below 16,777,216.
      if (cx < 1 || cy < 1 || cx > 4096 || cy > 4096) return error("image size must be 1 to 4096 pixels a side");
      if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return error("bits per pixel must be 1, 4, 8 or 24");
      b.emplace();
      b->image.cx = static_cast<std::int32_t>(cx);
      b->image.cy = static_cast<std::int32_t>(cy);
      b->image.bitCount = static_cast<std::uint32_t>(bits);
      continue;
    }
    if (!b) return error("expected \"image\"");
    if (key == "colour" || key == "color") {
      if (w.size() != 3 || w[1].size() != 1) return error("expected: colour CHARACTER RRGGBB (or transparent)");
      char c = w[1][0];
      if (b->index.count(c) || (b->hasTransparent && c == b->transparent))
        return error(std::string("character '") + c + "' has a colour already");
      if (w[2] == "transparent") {
        if (b->hasTransparent) return error("an image has one transparent character");
        b->hasTransparent = true;
        b->transparent = c;
        continue;
      }
      long rgb;
      if (w[2].size() != 6 || !parseNumber(w[2], rgb, 16)) return error("colour must be six hex digits RRGGBB");
      if (b->image.bitCount == 24) {
        b->index[c] = static_cast<std::uint32_t>(rgb);
        continue;
      }
      // Tested before the push: at 1 bit per pixel the indices 0 and 1 fit and a third colour is
      // refused, so an index always fits in the image's bits.
      if (b->image.palette.size() == (1u << b->image.bitCount))
        return error("more than " + std::to_string(1u << b->image.bitCount) + " colours for " +
                     std::to_string(b->image.bitCount) + " bits per pixel");
      b->index[c] = static_cast<std::uint32_t>(b->image.palette.size());
      b->image.palette.push_back(static_cast<std::uint32_t>(rgb));
      continue;
    }
    if (key == "hotspot") {
      long x, y;
      if (w.size() != 3 || !parseNumber(w[1], x) || !parseNumber(w[2], y)) return error("expected: hotspot X Y");
      if (x < 0 || y < 0 || x >= b->image.cx || y >= b->image.cy) return error("hot spot lies outside the image");
      b->image.xHotspot = static_cast<std::int32_t>(x);
      b->image.yHotspot = static_cast<std::int32_t>(y);
      continue;
    }
    if (key == "rows") {
      if (b->index.empty()) return error("no colours before \"rows\"");
      b->inRows = true;
      continue;
    }
    if (key == "end") {
      if (!b->inRows) return error("\"end\" before \"rows\"");
      if (static_cast<std::int32_t>(b->rows.size()) != b->image.cy)
        return error(std::to_string(b->rows.size()) + " rows, the image " + std::to_string(b->image.cy));
      Image& image = b->image;
      // The new pixels are 0, and a transparent one stays so; the mask is what marks it.
      image.pixels.resize(static_cast<std::size_t>(image.cx) * image.cy);
      if (b->hasTransparent) image.mask.assign(image.pixels.size(), 0);
      // Rows are written top first; the image keeps the bottom row first.
      for (std::int32_t r = 0; r < image.cy; r++) {
        // In an image 4 wide and 3 high, row 0 goes to y 2 and so starts at pixel 8.
        std::size_t y = static_cast<std::size_t>(image.cy - 1 - r);
        for (std::int32_t x = 0; x < image.cx; x++) {
          char c = b->rows[r][x];
          std::size_t at = y * image.cx + x;
          if (b->hasTransparent && c == b->transparent) {
            image.mask[at] = 1;
            continue;
          }
          // This finds an entry and never adds one: each character was checked when its row was
          // read.
          image.pixels[at] = b->index[c];
        }
      }
      // image refers into b, so it must be moved out before reset destroys the builder.
      images.push_back(std::move(image));
      b.reset();
      continue;
    }
    return error("unknown line \"" + key + "\"");
  }
  if (b) return error("image not closed with \"end\"");
  if (images.empty()) return error("no image");
  return images;
}

}  // namespace velmar::rc
