// PNG files of canvases, for screenshots.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "draw/Canvas.h"

namespace velmar::draw {

// The canvas as a PNG file's bytes (8-bit RGB); nothing if encoding failed.
std::optional<std::vector<std::uint8_t>> encodePng(const Canvas& canvas);
// Reads a PNG file's bytes back into a canvas (tests and tools).
std::optional<Canvas> decodePng(const std::vector<std::uint8_t>& bytes);

}  // namespace velmar::draw
