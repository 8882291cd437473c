#pragma once
// PNG writer for RGBA8 pixels: signature, IHDR (8-bit, colour type 6, no interlace), IDAT, IEND
// and nothing else; zlib at its fastest level, since the file only feeds text recognition and
// the region picker.

#include <cstdint>
#include <span>
#include <vector>

#include "util/result.h"

namespace pel::ocr {

// Errors read "png encode failed: " + the reason.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels,
                                             std::uint32_t width, std::uint32_t height);

}  // namespace pel::ocr
