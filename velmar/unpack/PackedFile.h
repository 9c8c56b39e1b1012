// The packed-file format of the distribution diskettes: what UNPACK.EXE
// reads and the diskette builder writes.
//
// A packed file is two standard zstd frames: a skippable frame that names
// the file (so that UNPACK knows what to call it in the target folder), and
// one compressed frame with the content size and a checksum of the content.
// Any zstd tool on a host can therefore test or decompress a diskette's
// files; the checksum lets UNPACK tell a damaged file from a good one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace velmar::unpack {

// The name a file has once unpacked: one plain name, no folders.
inline constexpr std::size_t kMaxPackedName = 255;
bool isPlainFileName(std::string_view name);

// The name a packed file goes under on a diskette: the last character of
// the extension becomes '_' (ZORVANK.EXE -> ZORVANK.EX_, README -> README._),
// so a packed file is never taken for the file itself, while the start of
// its extension still says what it holds.
std::string packedName(std::string_view name);

// Compresses `in` (to its end) into `out` as a packed file named `name`.
velmar::Result<void> pack(std::FILE* in, std::string_view name, std::FILE* out);

struct PackedHeader {
  std::string name;
  std::uint64_t size = 0;
};

// Why an unpack failed: the packed input is at fault, or the output.
enum class UnpackFault { None, Input, Output };

struct UnpackError {
  UnpackFault fault = UnpackFault::None;
  std::string message;
};

// Reads the naming frame at the start of a packed file.
velmar::Result<PackedHeader> readHeader(std::FILE* in);

// Decompresses the rest of a packed file (after readHeader) into `out`,
// checking the content size, the checksum and that nothing follows the
// frame. Output errors (a full disk) are told apart from damaged input.
// More than `room` bytes of content is an output error, whatever the
// header says: the drive has no more.
UnpackError unpackBody(std::FILE* in, const PackedHeader& header, std::FILE* out,
                       std::uint64_t room = UINT64_MAX);

}  // namespace velmar::unpack
