#pragma once
// Picture decoders: each turns one file format into RGBA8. Their error texts are the reason only,
// for the log; the caller words it for people by its kind (picture_refusal): a reason starts with
// "invalid " for a damaged file, "unsupported " for a form of the format not read here, "out of
// memory" when memory ran short, and holds kTooLarge for a picture over the decode limit. No
// decoder writes anything to standard output or standard error, and each checks the decode limit
// against the header before allocating pixels.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Every page of a picture file, in order: each directory of a TIFF file (a fax, a scanner's
// output), else the one picture decode_picture gives. The pages decoded together stay within
// max_bytes; more is refused before any page is decoded.
Result<std::vector<RgbaImage>> decode_picture_pages(Bytes file,
                                                    std::uint64_t max_bytes = kMaxDecodedBytes);
Result<std::vector<RgbaImage>> decode_tiff_pages(Bytes file,
                                                 std::uint64_t max_bytes = kMaxDecodedBytes);
Result<RgbaImage> decode_bmp(Bytes file);  // pure: no library, no I/O

// The shared "over the limit" reasons, so every format words them the same way; both hold
// kTooLarge.
inline constexpr std::string_view kTooLarge = "too large (more than ";
std::string too_large_reason(std::uint64_t width, std::uint64_t height,
                             std::uint64_t max_bytes = kMaxDecodedBytes);
std::string too_large_pages_reason(std::size_t pages, std::uint64_t max_bytes);

// Allocates the RGBA8 buffer for a picture whose size already passed the limit. Returns false
// instead of throwing when memory is short, so it can be called next to C libraries.
bool allocate_pixels(RgbaImage& image, std::uint32_t width, std::uint32_t height) noexcept;

}  // namespace pel::ocr
