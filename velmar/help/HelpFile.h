// Our help file: a readable source of panels, and the compiled form that the
// help manager opens.
//
// Source, line by line:
//   # comment                      ignored (only in the first column)
//   :panel 501 "Title" [hidden]    starts panel 501; "hidden" keeps it out of the index
//   text...                        paragraphs; a blank line ends one
//   - text...                      a list item: always a paragraph of its own
//   \:text                         a backslash first takes the next character as text
//
// Compiled form, little-endian:
//   header (32 bytes): "VHLP", u16 version 1, u16 header size 32, u32 file
//     size, u32 CRC-32 of every byte after offset 16, u32 panel count, u32
//     index count, u32 offset and u32 size of the string area;
//   directory: per panel, in ascending id order, u16 id, u16 flags (1 = in
//     the index), u32 title offset, u32 title length, u32 text offset, u32
//     text length (offsets into the string area);
//   index: u16 panel ids, in the order the index shows them (by title);
//   string area: titles and texts; a text's paragraphs are separated by '\n'.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace velmar::help {

inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDirectoryEntrySize = 20;
inline constexpr std::size_t kMaxTitleLength = 255;
inline constexpr std::uint16_t kPanelInIndex = 0x0001;

struct Panel {
  std::uint16_t id = 0;
  std::string title;
  std::vector<std::string> paragraphs;  // a list item keeps its leading "- "
  bool inIndex = true;
};

struct Document {
  std::vector<Panel> panels;        // ascending id order
  std::vector<std::uint16_t> index;  // ids of the indexed panels, by title

  const Panel* find(std::uint16_t id) const;
};

// Reads a source text; errors read "NAME:LINE: message".
Result<Document> parseSource(std::string_view source, std::string_view fileName);

// The compiled bytes of a document (from parseSource, whose index it recomputes).
std::vector<std::uint8_t> compile(const Document& doc);

// Reads compiled bytes, checking every size, offset and reference.
Result<Document> read(std::span<const std::uint8_t> bytes);

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace velmar::help
