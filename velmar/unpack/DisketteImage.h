// A diskette image: a plain tar file of a diskette's files and folders, as
// `velmar diskette insert IMAGE` takes it. An image comes from outside the
// machine, so it is read here member by member, each member's kind and name
// judged before anything of it is written: only regular files and folders
// are made, with names a diskette can hold, and no more bytes than the
// diskette's capacity. Compressed or other archives are no images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "common/Result.h"

namespace velmar::unpack {

// Unpacks the image into `folder` (an empty folder of the caller's). On an
// Error the folder may hold part of the image; the caller removes it.
velmar::Result<void> unpackDisketteImage(const std::filesystem::path& image, const std::filesystem::path& folder,
                                         std::uint64_t capacity);
// The same from bytes in memory (for the fuzz target).
velmar::Result<void> unpackDisketteImage(const void* data, std::size_t size, const std::filesystem::path& folder,
                                         std::uint64_t capacity);

}  // namespace velmar::unpack
