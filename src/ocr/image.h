#pragma once
// The one picture form the recognition side works with: 8-bit RGBA, rows top-down, width × 4
// bytes per row, no padding.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pel::ocr {

struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Largest decoded picture accepted (512 MiB). Every decoder checks it against the size the header
// announces, before the pixel buffer is allocated, so a small file claiming a huge picture costs
// nothing.
inline constexpr std::uint64_t kMaxDecodedBytes = 536870912;

// Bytes of an RGBA8 buffer of w × h, in 64-bit so no header value can overflow it.
inline std::uint64_t rgba_bytes(std::uint64_t width, std::uint64_t height) {
  return width * height * 4;
}

inline bool fits_decode_limit(std::uint64_t width, std::uint64_t height) {
  // Each factor is below 2^32 in every format read here, so the product cannot wrap.
  return rgba_bytes(width, height) <= kMaxDecodedBytes;
}

}  // namespace pel::ocr
