// The compiled form of a module's resources, shared by the resource compiler
// (which writes it) and the client library's loaders (which read it).
//
// A module carries its resources in the ELF section ".velmar.res": one or
// more chunks, each a header, a directory of (type, id) entries and their
// data. Every number is little-endian. Each resource type has a binary
// layout of its own; strings and messages are their bytes, help tables and
// subtables the word layout the help manager reads, the rest below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/resources/Resources.h"

namespace velmar::resfmt {

using Bytes = std::vector<std::uint8_t>;
using client::res::AccelEntry;
using client::res::HelpSubtableEntry;
using client::res::HelpTableEntry;
using client::res::Image;
using client::res::MenuItem;

inline constexpr const char* kSectionName = ".velmar.res";
inline constexpr std::uint32_t kChunkMagic = 0x53455256;  // "VRES"
inline constexpr std::uint32_t kVersion = 1;

struct Resource {
  std::uint32_t type = 0;
  std::uint32_t id = 0;
  Bytes data;
};

// ---- The chunk ------------------------------------------------------------------

// One chunk of resources, padded to a multiple of 8 bytes so that chunks the
// linker puts side by side still follow each other exactly.
Bytes encodeChunk(const std::vector<Resource>& resources);

// Every resource of a section's bytes, by type and id. The first chunk that
// defines a (type, id) wins. Nothing for bytes that are not chunks.
using Directory = std::map<std::pair<std::uint32_t, std::uint32_t>, std::span<const std::uint8_t>>;
std::optional<Directory> decodeChunks(std::span<const std::uint8_t> section);

// The bytes of the resource section of an ELF file on disk; an empty vector
// when the file has no such section, nothing when it is not a readable ELF file.
std::optional<Bytes> readResourceSection(const std::string& path);

// ---- Per type -------------------------------------------------------------------

Bytes encodeMenu(const std::vector<MenuItem>& items);
std::optional<std::vector<MenuItem>> decodeMenu(std::span<const std::uint8_t> data);

// The frame, then a count and the controls: each class, text and font as
// length and bytes, style, id, and x, y, cx, cy as signed words.
using client::res::DialogItem;
using client::res::DialogTemplate;
Bytes encodeDialog(const DialogTemplate& dialog);
std::optional<DialogTemplate> decodeDialog(std::span<const std::uint8_t> data);

Bytes encodeAccelTable(const std::vector<AccelEntry>& entries);
std::optional<std::vector<AccelEntry>> decodeAccelTable(std::span<const std::uint8_t> data);

// Rows of window id, subtable (id in the low word of a 32-bit field whose high
// word is 0xFFFF) and extended panel; a zero word ends the table.
Bytes encodeHelpTable(const std::vector<HelpTableEntry>& rows);
std::optional<std::vector<HelpTableEntry>> decodeHelpTable(std::span<const std::uint8_t> data);

// The number of words per item (2 here; readers skip words beyond the
// first two), then the items, then a zero word.
Bytes encodeHelpSubtable(const std::vector<HelpSubtableEntry>& items);
std::optional<std::vector<HelpSubtableEntry>> decodeHelpSubtable(std::span<const std::uint8_t> data);

// A bitmap, icon or pointer: one or more images (sizes) of the same picture.
Bytes encodeImages(const std::vector<Image>& images);
std::optional<std::vector<Image>> decodeImages(std::span<const std::uint8_t> data);

}  // namespace velmar::resfmt
