/*
 * Reads a picture's EXIF orientation and turns its decoded RGBA pixels upright. TiffReader checks
 * the byte-order mark and magic number, then reads bounds-checked integers in that byte order.
 * exif_orientation follows the first directory offset and scans its entries for the orientation
 * tag; any malformed or missing value falls back to top-left. turn_upright mirrors or flips rows
 * in place for the unturned orientations and builds a new buffer for quarter turns.
 */
#include "ocr/orientation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace pel::ocr {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
// Each directory entry holds tag (2 bytes), type (2), count (4) and a 4-byte value field.
constexpr std::size_t kEntrySize = 12;

// Reads integers of the block's byte order; every read is checked against the block's end.
class TiffReader {
 public:
  explicit TiffReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool read_byte_order() {
    if (bytes_.size() < 8) return false;
    if (bytes_[0] == 'I' && bytes_[1] == 'I') {
      little_ = true;
    } else if (bytes_[0] == 'M' && bytes_[1] == 'M') {
      little_ = false;
    } else {
      return false;
    }
    std::uint16_t magic = 0;
    return u16(2, magic) && magic == 42;
  }

  bool u16(std::uint64_t at, std::uint16_t& out) const {
    // at is compared before the subtraction, so a huge offset taken from the file cannot wrap past
    // the end.
    if (at > bytes_.size() || bytes_.size() - at < 2) return false;
    const unsigned a = bytes_[at], b = bytes_[at + 1];
    out = static_cast<std::uint16_t>(little_ ? a | b << 8 : a << 8 | b);
    return true;
  }

  bool u32(std::uint64_t at, std::uint32_t& out) const {
    std::uint16_t first = 0, second = 0;
    if (!u16(at, first) || !u16(at + 2, second)) return false;
    // Example: for little-endian bytes 01 02 03 04, first is 0x0201 and second is 0x0403, giving
    // 0x04030201.
    out = little_ ? std::uint32_t{second} << 16 | first : std::uint32_t{first} << 16 | second;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool little_ = true;
};

void copy_pixel(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 4); }

void swap_pixels(std::uint8_t* a, std::uint8_t* b) {
  std::uint8_t held[4];
  std::memcpy(held, a, 4);
  std::memcpy(a, b, 4);
  std::memcpy(b, held, 4);
}

// Mirrors every row left to right, in place.
void mirror_rows(RgbaImage& image) {
  const std::size_t w = image.width;
  for (std::size_t y = 0; y < image.height; ++y) {
    std::uint8_t* row = image.pixels.data() + y * w * 4;
    // The indices meet in the middle, and with an odd width the centre pixel stays put.
    // turn_upright returns early on an empty picture, so w - 1 cannot wrap.
    for (std::size_t l = 0, r = w - 1; l < r; ++l, --r) swap_pixels(row + l * 4, row + r * 4);
  }
}

// Swaps the rows top to bottom, in place.
void flip_rows(RgbaImage& image) {
  const std::size_t stride = std::size_t{image.width} * 4;
  std::uint8_t* p = image.pixels.data();
  for (std::size_t t = 0, b = image.height - 1; t < b; ++t, --b) {
    std::swap_ranges(p + t * stride, p + (t + 1) * stride, p + b * stride);
  }
}

}  // namespace

Orientation exif_orientation(std::span<const std::uint8_t> exif) {
  TiffReader tiff(exif);
  std::uint32_t directory = 0;
  std::uint16_t entries = 0;
  if (!tiff.read_byte_order() || !tiff.u32(4, directory) || !tiff.u16(directory, entries)) {
    return Orientation::kTopLeft;
  }
  // at is computed in 64 bits, so no entry count or offset read from the file can overflow it. The
  // first unreadable entry ends the scan.
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = std::uint64_t{directory} + 2 + i * kEntrySize;
    std::uint16_t tag = 0, type = 0, value = 0;
    std::uint32_t count = 0;
    if (!tiff.u16(at, tag) || !tiff.u16(at + 2, type) || !tiff.u32(at + 4, count)) break;
    if (tag != kOrientationTag) continue;
    // One SHORT, stored in the first two bytes of the entry's value field.
    if (type != kShortType || count != 1 || !tiff.u16(at + 8, value)) break;
    if (value >= 1 && value <= 8) return static_cast<Orientation>(value);
    break;
  }
  return Orientation::kTopLeft;
}

std::optional<Orientation> jpeg_app1_orientation(std::span<const std::uint8_t> app1) {
  // The explicit length keeps the two NUL bytes, which a plain literal would stop at.
  constexpr std::string_view kExifHeader("Exif\0\0", 6);
  if (app1.size() < kExifHeader.size() ||
      !std::equal(kExifHeader.begin(), kExifHeader.end(), app1.begin())) {
    return std::nullopt;
  }
  return exif_orientation(app1.subspan(kExifHeader.size()));
}

bool turn_upright(RgbaImage& image, Orientation orientation) noexcept {
  if (image.width == 0 || image.height == 0) return true;
  switch (orientation) {
    case Orientation::kTopLeft:
      return true;
    case Orientation::kTopRight:
      mirror_rows(image);
      return true;
    case Orientation::kBottomRight:
      mirror_rows(image);
      flip_rows(image);
      return true;
    case Orientation::kBottomLeft:
      flip_rows(image);
      return true;
    case Orientation::kLeftTop:
    case Orientation::kRightTop:
    case Orientation::kRightBottom:
    case Orientation::kLeftBottom:
      break;
  }

  // A quarter turn: the upright picture is as wide as the stored one is high. Each upright pixel
  // (x, y) comes from the stored pixel (sx, sy) below, with W × H the stored size.
  const std::size_t w = image.width, h = image.height;
  std::vector<std::uint8_t> turned;
  try {
    // The buffer is allocated before any pixel is written. On failure the picture is left
    // unchanged and false is returned, which keeps the function noexcept.
    turned.resize(image.pixels.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t y = 0; y < w; ++y) {
    for (std::size_t x = 0; x < h; ++x) {
      std::size_t sx = y, sy = x;  // kLeftTop: mirrored along the main diagonal
      if (orientation == Orientation::kRightTop) {
        sy = h - 1 - x;
      } else if (orientation == Orientation::kRightBottom) {
        sx = w - 1 - y;
        sy = h - 1 - x;
      } else if (orientation == Orientation::kLeftBottom) {
        sx = w - 1 - y;
      }
      // Example with a stored picture of W 3, H 2 and kRightTop: upright (x 0, y 0) reads stored
      // (sx 0, sy 1). The stored left column therefore becomes the top row, read bottom to top.
      copy_pixel(turned.data() + (y * h + x) * 4, image.pixels.data() + (sy * w + sx) * 4);
    }
  }
  image.pixels = std::move(turned);
  image.width = static_cast<std::uint32_t>(h);
  image.height = static_cast<std::uint32_t>(w);
  return true;
}

}  // namespace pel::ocr
