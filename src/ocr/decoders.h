#pragma once
// Picture decoders: each turns one file format into RGBA8. Their error texts are the reason only;
// the caller adds the user-facing prefix. No decoder writes anything to standard output or
// standard error, and each checks the decode limit against the header before allocating pixels.

#include <cstdint>
#include <span>
#include <string>

#include "ocr/image.h"
#include "ocr/picture_format.h"
#include "util/result.h"

namespace pel::ocr {

using Bytes = std::span<const std::uint8_t>;

// Picks the decoder by the file's signature.
Result<RgbaImage> decode_picture(Bytes file);

// The decoder of one format, whatever the file's signature says; kUnknown fails.
Result<RgbaImage> decode_as(PictureFormat format, Bytes file);

Result<RgbaImage> decode_png(Bytes file);
Result<RgbaImage> decode_jpeg(Bytes file);
Result<RgbaImage> decode_gif(Bytes file);   // first image only
Result<RgbaImage> decode_webp(Bytes file);  // first frame of an animation
Result<RgbaImage> decode_tiff(Bytes file);  // first directory only
Result<RgbaImage> decode_bmp(Bytes file);   // pure: no library, no I/O

// The shared "over the limit" reason, so every format words it the same way.
std::string too_large_reason(std::uint64_t width, std::uint64_t height);

// Allocates the RGBA8 buffer for a picture whose size already passed the limit. Returns false
// instead of throwing when memory is short, so it can be called next to C libraries.
bool allocate_pixels(RgbaImage& image, std::uint32_t width, std::uint32_t height) noexcept;

}  // namespace pel::ocr
