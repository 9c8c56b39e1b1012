/*
 * Turns a canvas into 8-bit RGB PNG bytes in memory and back, with libpng doing the format work
 * and small callbacks moving the bytes. Each direction makes its libpng structures, sets a setjmp
 * point, installs its callback and then works row by row. A libpng error jumps back to that point,
 * where the structures are freed and nothing is returned.
 */
#include "draw/Png.h"

#include <cstring>

#include <png.h>

namespace velmar::draw {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void noFlush(png_structp) {}

struct ReadSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos = 0;
};

void readBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below stays within the input. Comparing with the bytes
  // left, rather than adding size to pos, cannot wrap, since pos never passes the end.
  if (src->bytes->size() - src->pos < size) png_error(png, "truncated");
  std::memcpy(data, src->bytes->data() + src->pos, size);
  src->pos += size;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePng(const Canvas& canvas) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(canvas.width()) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, appendBytes, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()), static_cast<png_uint_32>(canvas.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  const auto& px = canvas.pixels();
  for (std::int32_t y = 0; y < canvas.height(); ++y) {
    for (std::int32_t x = 0; x < canvas.width(); ++x) {
      std::uint32_t p = px[static_cast<std::size_t>(y) * canvas.width() + x];
      // The low 24 bits are red, green, blue: 0x112233 is written as 0x11, 0x22, 0x33.
      row[3 * x] = static_cast<std::uint8_t>(p >> 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<Canvas> decodePng(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  ReadSource src{&bytes};
  std::optional<Canvas> result;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &src, readBytes);
  png_read_info(png, info);
  // These calls bring palette, grey, 16-bit and alpha images to three 8-bit samples a pixel, which
  // the loop's 3 * x relies on. The update call must follow them so that png_get_rowbytes gives
  // the converted size.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  auto w = static_cast<std::int32_t>(png_get_image_width(png, info));
  auto h = static_cast<std::int32_t>(png_get_image_height(png, info));
  if (w <= 0 || h <= 0 || !fitsInMemory(w, h)) png_error(png, "bad size");
  std::vector<std::uint8_t> row(png_get_rowbytes(png, info));
  Canvas canvas(w, h);
  // PNG rows come top first while fill counts y from the bottom, so with h = 3 row 0 goes to y =
  // 2.
  for (std::int32_t y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (std::int32_t x = 0; x < w; ++x)
      canvas.fill({x, h - 1 - y, 1, 1}, (std::uint32_t{row[3 * x]} << 16) | (std::uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2]);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  result.emplace(std::move(canvas));
  return result;
}

}  // namespace velmar::draw
