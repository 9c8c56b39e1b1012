/*
 * Turns resources into the bytes a module carries and back again. On the way out, a per-type
 * encoder fills a Resource's data through Writer, and encodeChunk puts those resources behind a
 * header and directory. On the way in, readResourceSection fetches the section from an ELF file,
 * decodeChunks maps it by type and id, and the per-type decoders read each entry through Reader.
 * The directory's spans point into the section's bytes, which must outlive it. Each encoder and
 * its decoder must list the same fields in the same order, since the data carries no field names.
 */
#include "rc/ResourceFormat.h"

#include <elf.h>

#include <cstring>
#include <fstream>

#include "velmar/win.h"

namespace velmar::resfmt {

namespace {

// Numbers are split with shifts, so the result is little-endian on any host: u32(0x01020304)
// appends 04 03 02 01.
class Writer {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void text(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
  // Overwrites four bytes that were already written, for a value known only later. It does not
  // grow the buffer, so at + 4 must not exceed size().
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; i++) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::size_t size() const { return bytes_.size(); }
  // Moves the buffer out instead of copying it, so this has to be the last use of the writer.
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Reads within its span only; any read past the end makes it fail, and the
// decoder that owns it answers nothing.
class Reader {
 public:
  // Keeps a view and no copy, so the bytes must stay alive as long as the reader and the spans it
  // hands out.
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  bool ok() const { return ok_; }
  // This says nothing about failure. A byte read past the end leaves pos_ at the end, where
  // atEnd() is true as well, so decoders test ok() too.
  bool atEnd() const { return pos_ >= data_.size(); }
  std::size_t left() const { return ok_ ? data_.size() - pos_ : 0; }
  std::uint8_t u8() {
    if (!ok_ || pos_ + 1 > data_.size()) return fail();
    return data_[pos_++];
  }
  // With a single byte left, the low half is read and the high half fails, which still returns a
  // value that may not be zero. Only ok() tells whether a number is real.
  std::uint16_t u16() {
    std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    // The low half is read in a statement of its own because C++ does not fix the order in which
    // the two operands of | are evaluated.
    std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  std::span<const std::uint8_t> take(std::size_t n) {
    // Compares n with what is left instead of adding it to pos_, so a huge length cannot wrap
    // around. pos_ never passes the size, which keeps the subtraction from wrapping.
    if (!ok_ || n > data_.size() - pos_) {
      fail();
      return {};
    }
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::string text(std::size_t n) {
    auto s = take(n);
    return std::string(s.begin(), s.end());
  }

 private:
  // Nothing sets ok_ back to true. After the first failure further reads give 0 or nothing, so a
  // decoder can read several fields and check once.
  std::uint8_t fail() {
    ok_ = false;
    return 0;
  }
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

constexpr std::size_t kChunkHeaderSize = 16;
constexpr std::size_t kEntrySize = 16;
// Menus nest; a damaged resource must not recurse without end.
constexpr int kMaxMenuDepth = 16;

// Writes depth first: a submenu follows its item's text directly. The MIS_SUBMENU bit alone
// announces it to the decoder, so an item with the bit and no subitems still writes a count of 0.
// Counts and text lengths must fit in 16 bits.
void encodeMenuLevel(Writer& w, const std::vector<MenuItem>& items) {
  w.u16(static_cast<std::uint16_t>(items.size()));
  for (const MenuItem& item : items) {
    w.u16(item.style);
    w.u16(item.attribute);
    w.u16(item.id);
    w.u16(static_cast<std::uint16_t>(item.text.size()));
    w.text(item.text);
    if (item.style & MIS_SUBMENU) encodeMenuLevel(w, item.submenu);
  }
}

bool decodeMenuLevel(Reader& r, std::vector<MenuItem>& items, int depth) {
  // The top level is depth 0, so 17 levels are accepted and an eighteenth is refused.
  if (depth > kMaxMenuDepth) return false;
  std::uint16_t count = r.u16();
  // Testing ok() on each round stops a damaged count from adding up to 65535 empty items after the
  // data has run out.
  for (std::uint16_t i = 0; i < count && r.ok(); i++) {
    MenuItem item;
    item.style = r.u16();
    item.attribute = r.u16();
    item.id = r.u16();
    item.text = r.text(r.u16());
    if ((item.style & MIS_SUBMENU) && !decodeMenuLevel(r, item.submenu, depth + 1)) return false;
    items.push_back(std::move(item));
  }
  return r.ok();
}

// Rounds up to whole bytes, since each row starts on a byte of its own: 3 pixels of 4 bits are 12
// bits and take 2 bytes.
std::size_t rowBytes(std::int32_t cx, std::uint32_t bits) { return (static_cast<std::size_t>(cx) * bits + 7) / 8; }

bool validDepth(std::uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// The leftmost pixel takes the highest bits of its byte. Depths 1, 4 and 8 divide a byte evenly,
// so no pixel crosses into the next one; 24-bit pixels are stored as red, green, blue.
// image.pixels must hold cx * cy values.
void packPixels(Writer& w, const Image& image) {
  for (std::int32_t y = 0; y < image.cy; y++) {
    Bytes row(rowBytes(image.cx, image.bitCount));
    for (std::int32_t x = 0; x < image.cx; x++) {
      std::uint32_t v = image.pixels[static_cast<std::size_t>(y) * image.cx + x];
      if (image.bitCount == 24) {
        row[3 * x] = static_cast<std::uint8_t>(v >> 16);
        row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(v);
        continue;
      }
      std::size_t bit = static_cast<std::size_t>(x) * image.bitCount;
      // At 4 bits, pixel 0 is shifted by 8 - 4 - 0 = 4 into the high half and pixel 1 by 8 - 4 - 4
      // = 0 into the low half.
      int shift = 8 - static_cast<int>(image.bitCount) - static_cast<int>(bit % 8);
      // The row starts as zeros and values are merged in, so each must fit its depth; a larger one
      // would spill into its neighbour's bits.
      row[bit / 8] |= static_cast<std::uint8_t>(v << shift);
    }
    w.bytes(row);
  }
}

// The reverse of packPixels. It does not check the length: data must hold the stride times cy
// bytes, which decodeImages takes from its reader first.
void unpackPixels(std::span<const std::uint8_t> data, Image& image) {
  std::size_t stride = rowBytes(image.cx, image.bitCount);
  image.pixels.resize(static_cast<std::size_t>(image.cx) * image.cy);
  // At 4 bits this is 15. At 24 bits it is 0 and goes unused, as whole bytes are read there.
  std::uint32_t valueMask = (1u << (image.bitCount == 24 ? 0 : image.bitCount)) - 1;
  for (std::int32_t y = 0; y < image.cy; y++) {
    const std::uint8_t* row = data.data() + y * stride;
    for (std::int32_t x = 0; x < image.cx; x++) {
      std::uint32_t v;
      if (image.bitCount == 24) {
        v = (row[3 * x] << 16) | (row[3 * x + 1] << 8) | row[3 * x + 2];
      } else {
        std::size_t bit = static_cast<std::size_t>(x) * image.bitCount;
        int shift = 8 - static_cast<int>(image.bitCount) - static_cast<int>(bit % 8);
        v = (row[bit / 8] >> shift) & valueMask;
      }
      image.pixels[static_cast<std::size_t>(y) * image.cx + x] = v;
    }
  }
}

}  // namespace

Bytes encodeChunk(const std::vector<Resource>& resources) {
  Writer w;
  w.u32(kChunkMagic);
  w.u32(kVersion);
  w.u32(static_cast<std::uint32_t>(resources.size()));
  w.u32(0);  // the chunk's size, known at the end
  // Offsets count from the start of the chunk. Two resources of 1 and 2 bytes get 16 + 2 * 16 = 48
  // and 49; the data ends at 51 and is padded to 56.
  std::size_t offset = kChunkHeaderSize + kEntrySize * resources.size();
  for (const Resource& r : resources) {
    w.u32(r.type);
    w.u32(r.id);
    w.u32(static_cast<std::uint32_t>(offset));
    w.u32(static_cast<std::uint32_t>(r.data.size()));
    offset += r.data.size();
  }
  // The data must follow in the order of the directory loop above, which worked out the offsets
  // from it.
  for (const Resource& r : resources) w.bytes(r.data);
  while (w.size() % 8) w.u8(0);
  // Byte 12 is the fourth header field. The size includes the padding, so the decoder lands
  // exactly on whatever follows the chunk.
  w.put32(12, static_cast<std::uint32_t>(w.size()));
  return w.take();
}

std::optional<Directory> decodeChunks(std::span<const std::uint8_t> section) {
  Directory directory;
  std::size_t at = 0;
  while (at < section.size()) {
    // Alignment the linker may put between chunks is zeros.
    if (section[at] == 0) {
      // A chunk cannot be mistaken for padding, because the low byte of kChunkMagic, which comes
      // first, is not zero.
      at++;
      continue;
    }
    auto chunk = section.subspan(at);
    Reader r(chunk);
    std::uint32_t magic = r.u32(), version = r.u32(), count = r.u32(), size = r.u32();
    if (!r.ok() || magic != kChunkMagic || version != kVersion || size < kChunkHeaderSize || size > chunk.size())
      return std::nullopt;
    // Dividing avoids the overflow that count * kEntrySize could have. Once this holds, all the
    // entries lie inside the chunk and the loop's reads cannot fail.
    if (count > (size - kChunkHeaderSize) / kEntrySize) return std::nullopt;
    chunk = chunk.first(size);
    for (std::uint32_t i = 0; i < count; i++) {
      std::uint32_t type = r.u32(), id = r.u32(), offset = r.u32(), length = r.u32();
      // The offset is tested first, so size - offset cannot wrap and offset + length is never
      // computed.
      if (offset > size || length > size - offset) return std::nullopt;
      // emplace leaves an existing key alone, which is what makes the first definition win.
      directory.emplace(std::pair{type, id}, chunk.subspan(offset, length));
    }
    at += size;
  }
  return directory;
}

std::optional<Bytes> readResourceSection(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // True only if all n bytes were read. A short read leaves the stream in a failed state, so each
  // caller gives up at once.
  auto readAt = [&](std::uint64_t offset, void* to, std::size_t n) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(to), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount()) == n;
  };
  Elf64_Ehdr eh;
  // The section headers are read straight into an array of Elf64_Shdr, so their stated size has to
  // match. The name table's index must lie below the section count, which also rules out a file
  // with no sections.
  if (!readAt(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum)
    return std::nullopt;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  if (!readAt(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return std::nullopt;
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  // Sizes come from the file, so they are limited before memory is reserved: 1 MiB for the names
  // here, 1 GiB for the section below.
  if (names.sh_size > (1u << 20)) return std::nullopt;
  std::string nameTable(names.sh_size, '\0');
  if (!readAt(names.sh_offset, nameTable.data(), nameTable.size())) return std::nullopt;
  for (const Elf64_Shdr& s : sections) {
    // The offset is checked before use, and the std::string ends in a zero even if the table in
    // the file does not, so strcmp stops in time.
    if (s.sh_name >= nameTable.size() || std::strcmp(nameTable.c_str() + s.sh_name, kSectionName) != 0) continue;
    // A SHT_NOBITS section has a size but no bytes in the file to read.
    if (s.sh_type == SHT_NOBITS || s.sh_size > (1u << 30)) return std::nullopt;
    Bytes bytes(s.sh_size);
    if (!readAt(s.sh_offset, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
  }
  return Bytes{};
}

Bytes encodeMenu(const std::vector<MenuItem>& items) {
  Writer w;
  encodeMenuLevel(w, items);
  return w.take();
}

std::optional<std::vector<MenuItem>> decodeMenu(std::span<const std::uint8_t> data) {
  Reader r(data);
  std::vector<MenuItem> items;
  // Bytes left over after a complete menu are refused just like missing ones.
  if (!decodeMenuLevel(r, items, 0) || !r.atEnd()) return std::nullopt;
  return items;
}

namespace {

void encodeItem(Writer& w, const DialogItem& item) {
  for (const std::string* t : {&item.cls, &item.text, &item.font}) {
    w.u16(static_cast<std::uint16_t>(t->size()));
    w.text(*t);
  }
  w.u32(item.style);
  w.u16(item.id);
  // The cast keeps the bit pattern, so -1 is stored as 0xFFFF and decodeItem's cast turns it back
  // into -1.
  for (std::int16_t v : {item.x, item.y, item.cx, item.cy}) w.u16(static_cast<std::uint16_t>(v));
}

DialogItem decodeItem(Reader& r) {
  DialogItem item;
  for (std::string* t : {&item.cls, &item.text, &item.font}) *t = r.text(r.u16());
  item.style = r.u32();
  item.id = r.u16();
  for (std::int16_t* v : {&item.x, &item.y, &item.cx, &item.cy}) *v = static_cast<std::int16_t>(r.u16());
  return item;
}

}  // namespace

Bytes encodeDialog(const DialogTemplate& dialog) {
  Writer w;
  encodeItem(w, dialog.frame);
  w.u32(dialog.frameFlags);
  w.u16(static_cast<std::uint16_t>(dialog.controls.size()));
  for (const DialogItem& item : dialog.controls) encodeItem(w, item);
  return w.take();
}

std::optional<DialogTemplate> decodeDialog(std::span<const std::uint8_t> data) {
  Reader r(data);
  DialogTemplate d;
  d.frame = decodeItem(r);
  d.frameFlags = r.u32();
  std::uint16_t count = r.u16();
  // If the data runs out, the last control added is incomplete, but the check below then drops the
  // whole template.
  for (std::uint16_t i = 0; i < count && r.ok(); i++) d.controls.push_back(decodeItem(r));
  if (!r.ok() || !r.atEnd()) return std::nullopt;
  return d;
}

Bytes encodeAccelTable(const std::vector<AccelEntry>& entries) {
  Writer w;
  w.u16(static_cast<std::uint16_t>(entries.size()));
  for (const AccelEntry& e : entries) {
    w.u16(e.fs);
    w.u16(e.key);
    w.u16(e.cmd);
  }
  return w.take();
}

std::optional<std::vector<AccelEntry>> decodeAccelTable(std::span<const std::uint8_t> data) {
  Reader r(data);
  std::uint16_t count = r.u16();
  // Each entry is three words, so a count of 2 needs exactly 12 more bytes. This one comparison
  // refuses both missing and surplus entries, and the loop needs no checks of its own.
  if (r.left() != 6u * count) return std::nullopt;
  std::vector<AccelEntry> entries(count);
  for (AccelEntry& e : entries) {
    e.fs = r.u16();
    e.key = r.u16();
    e.cmd = r.u16();
  }
  return entries;
}

// A zero window id marks the end, so no row may have window 0: the decoder would stop there and
// drop the rest.
Bytes encodeHelpTable(const std::vector<HelpTableEntry>& rows) {
  Writer w;
  for (const HelpTableEntry& row : rows) {
    w.u16(row.window);
    w.u16(row.subtable);
    w.u16(0xFFFF);
    w.u16(row.extendedPanel);
  }
  w.u16(0);
  return w.take();
}

std::optional<std::vector<HelpTableEntry>> decodeHelpTable(std::span<const std::uint8_t> data) {
  Reader r(data);
  std::vector<HelpTableEntry> rows;
  for (;;) {
    std::uint16_t window = r.u16();
    // This must come before the test for zero, because a failed read also gives 0 and would pass
    // for the end of the table.
    if (!r.ok()) return std::nullopt;
    if (window == 0) return rows;
    HelpTableEntry row;
    row.window = window;
    row.subtable = r.u16();
    if (r.u16() != 0xFFFF) return std::nullopt;
    row.extendedPanel = r.u16();
    if (!r.ok()) return std::nullopt;
    rows.push_back(row);
  }
}

Bytes encodeHelpSubtable(const std::vector<HelpSubtableEntry>& items) {
  Writer w;
  w.u16(2);
  for (const HelpSubtableEntry& item : items) {
    w.u16(item.item);
    w.u16(item.panel);
  }
  w.u16(0);
  return w.take();
}

std::optional<std::vector<HelpSubtableEntry>> decodeHelpSubtable(std::span<const std::uint8_t> data) {
  Reader r(data);
  std::uint16_t words = r.u16();
  // An item needs at least its id and its panel.
  if (words < 2) return std::nullopt;
  std::vector<HelpSubtableEntry> items;
  for (;;) {
    std::uint16_t item = r.u16();
    if (!r.ok()) return std::nullopt;
    if (item == 0) return items;
    HelpSubtableEntry entry;
    entry.item = item;
    entry.panel = r.u16();
    // With 4 words per item, two are read and dropped here, which leaves the reader at the next
    // item.
    for (std::uint16_t extra = 2; extra < words; extra++) r.u16();
    if (!r.ok()) return std::nullopt;
    items.push_back(entry);
  }
}

Bytes encodeImages(const std::vector<Image>& images) {
  Writer w;
  w.u16(static_cast<std::uint16_t>(images.size()));
  for (const Image& image : images) {
    w.u32(static_cast<std::uint32_t>(image.cx));
    w.u32(static_cast<std::uint32_t>(image.cy));
    w.u16(static_cast<std::uint16_t>(image.bitCount));
    w.u16(static_cast<std::uint16_t>(image.palette.size()));
    w.u32(static_cast<std::uint32_t>(image.xHotspot));
    w.u32(static_cast<std::uint32_t>(image.yHotspot));
    w.u8(image.mask.empty() ? 0 : 1);
    for (std::uint32_t rgb : image.palette) w.u32(rgb);
    packPixels(w, image);
    if (image.mask.empty()) continue;
    // The mask is packed as a picture of depth 1, so its values must be 0 or 1 and there must be
    // one per pixel.
    Image mask{image.cx, image.cy, 1, {}, {image.mask.begin(), image.mask.end()}, {}, 0, 0};
    packPixels(w, mask);
  }
  return w.take();
}

std::optional<std::vector<Image>> decodeImages(std::span<const std::uint8_t> data) {
  Reader r(data);
  std::uint16_t count = r.u16();
  if (count == 0) return std::nullopt;
  std::vector<Image> images;
  for (std::uint16_t i = 0; i < count; i++) {
    Image image;
    std::uint32_t cx = r.u32(), cy = r.u32();
    image.bitCount = r.u16();
    std::uint16_t colours = r.u16();
    image.xHotspot = static_cast<std::int32_t>(r.u32());
    image.yHotspot = static_cast<std::int32_t>(r.u32());
    bool hasMask = r.u8() != 0;
    // Size and depth are checked before anything is computed from them. The limit of 4096 keeps
    // the casts to signed in range and a picture below 50 MB even at 24 bits.
    if (!r.ok() || !validDepth(image.bitCount) || cx == 0 || cy == 0 || cx > 4096 || cy > 4096) return std::nullopt;
    // 24-bit pixels are colours themselves and may have no palette. Otherwise the depth sets the
    // limit, for example 16 colours at 4 bits.
    if (image.bitCount == 24 ? colours != 0 : colours > (1u << image.bitCount)) return std::nullopt;
    image.cx = static_cast<std::int32_t>(cx);
    image.cy = static_cast<std::int32_t>(cy);
    for (std::uint16_t c = 0; c < colours; c++) image.palette.push_back(r.u32());
    // The reader must supply the packed rows before unpackPixels reserves memory for the pixels. A
    // palette that was cut short also shows up in the check below, as the failure stays set.
    auto pixels = r.take(rowBytes(image.cx, image.bitCount) * cy);
    if (!r.ok()) return std::nullopt;
    unpackPixels(pixels, image);
    // After this check every index can be used on the palette directly. With 3 colours at 4 bits,
    // a stored 5 is possible but refused.
    if (image.bitCount != 24)
      for (std::uint32_t index : image.pixels)
        if (index >= colours) return std::nullopt;
    if (hasMask) {
      Image mask;
      mask.cx = image.cx;
      mask.cy = image.cy;
      mask.bitCount = 1;
      auto bits = r.take(rowBytes(image.cx, 1) * cy);
      if (!r.ok()) return std::nullopt;
      unpackPixels(bits, mask);
      image.mask.assign(mask.pixels.begin(), mask.pixels.end());
    }
    images.push_back(std::move(image));
  }
  if (!r.atEnd()) return std::nullopt;
  return images;
}

}  // namespace velmar::resfmt
