// BMP reader of our own: no library on the system reads every header version. Handles the core,
// info, V2/V3 (masks), V4 and V5 headers; 1, 4 and 8 bits with a palette, 16, 24 and 32 bits,
// uncompressed, with bit fields, RLE8 and RLE4; bottom-up and top-down rows.

#include <algorithm>
#include <array>
#include <bit>

#include "ocr/decoders.h"

namespace pel::ocr {
namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kAlphaBitfields = 6;

std::uint32_t u16_at(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32_at(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// One colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;

  static Channel from_mask(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask != 0) {
      c.shift = std::countr_zero(mask);
      const int bits = std::popcount(mask);
      c.max = (std::uint64_t{1} << bits) - 1;
    }
    return c;
  }
  bool contiguous() const {
    return mask == 0 || std::has_single_bit((mask >> shift) + std::uint64_t{1});
  }
  std::uint8_t get(std::uint32_t px, std::uint8_t absent) const {
    if (mask == 0) return absent;
    const std::uint64_t v = (px & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::uint32_t bpp = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colors_used = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool has_masks = false;
  std::size_t palette_at = 0;
  std::size_t palette_entry = 4;
};

Result<Header> read_header(Bytes b) {
  if (b.size() < 18) return err("invalid BMP picture: file too short");
  const std::uint32_t header_size = u32_at(b, 14);
  if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 &&
      header_size != 64 && header_size != 108 && header_size != 124) {
    return err("invalid BMP picture: unknown header size " + std::to_string(header_size));
  }
  if (b.size() < 14 + std::size_t{header_size}) return err("invalid BMP picture: file too short");
  Header h;
  std::int64_t height = 0;
  if (header_size == 12) {
    h.width = u16_at(b, 18);
    height = u16_at(b, 20);
    h.bpp = u16_at(b, 24);
    h.palette_entry = 3;
  } else {
    const auto width = static_cast<std::int32_t>(u32_at(b, 18));
    height = static_cast<std::int32_t>(u32_at(b, 22));
    if (width <= 0) return err("invalid BMP picture: bad width " + std::to_string(width));
    h.width = static_cast<std::uint32_t>(width);
    h.bpp = u16_at(b, 28);
    h.compression = u32_at(b, 30);
    h.colors_used = u32_at(b, 46);
  }
  if (height < 0) {
    h.top_down = true;
    height = -height;  // cannot overflow: height came from an int32
  }
  if (h.width == 0 || height == 0) return err("invalid BMP picture: empty image");
  h.height = static_cast<std::uint32_t>(height);

  std::size_t after_header = 14 + std::size_t{header_size};
  if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
    if (h.bpp != 16 && h.bpp != 32) {
      return err("invalid BMP picture: bit fields with " + std::to_string(h.bpp) + " bits");
    }
    // A V2 header holds the red, green and blue masks, V3 and later the alpha mask too; masks
    // the header has no room for follow it, as after a plain info header. Each mask read is
    // checked against the file, whatever the header size claims.
    const std::size_t in_header = header_size >= 56 ? 4 : header_size >= 52 ? 3 : 0;
    const std::size_t wanted = h.compression == kAlphaBitfields ? 4 : 3;
    for (std::size_t i = 0; i < std::max(in_header, wanted); ++i) {
      std::size_t at = 54 + i * 4;
      if (i >= in_header) {
        at = after_header;
        after_header += 4;
      }
      if (b.size() < at + 4) return err("invalid BMP picture: file too short");
      h.masks[i] = u32_at(b, at);
    }
    h.has_masks = true;
  } else if (h.compression == kRle8 || h.compression == kRle4) {
    if (h.bpp != (h.compression == kRle8 ? 8u : 4u)) {
      return err("invalid BMP picture: run-length coding with " + std::to_string(h.bpp) + " bits");
    }
  } else if (h.compression != kRgb) {
    return err("unsupported BMP picture: compression type " + std::to_string(h.compression));
  }
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) {
    return err("unsupported BMP picture: " + std::to_string(h.bpp) + " bits per pixel");
  }
  h.palette_at = after_header;
  return h;
}

// Writes decoded pixels; rows are given in file order and mapped to top-down output rows.
class Canvas {
 public:
  Canvas(RgbaImage& image, bool top_down) : image_(image), top_down_(top_down) {}
  void put(std::uint32_t file_row, std::uint32_t x, std::uint8_t r, std::uint8_t g, std::uint8_t b,
           std::uint8_t a) {
    if (file_row >= image_.height || x >= image_.width) return;
    const std::uint32_t y = top_down_ ? file_row : image_.height - 1 - file_row;
    std::uint8_t* px = image_.pixels.data() + (std::size_t{y} * image_.width + x) * 4;
    px[0] = r;
    px[1] = g;
    px[2] = b;
    px[3] = a;
  }

 private:
  RgbaImage& image_;
  bool top_down_;
};

void decode_rle(Bytes b, std::size_t at, const Header& h, const std::vector<Color>& palette,
                Canvas& canvas) {
  auto put_index = [&](std::uint32_t row, std::uint32_t x, std::uint32_t index) {
    const Color c = index < palette.size() ? palette[index] : Color{};
    canvas.put(row, x, c.r, c.g, c.b, 255);
  };
  const bool four = h.compression == kRle4;
  std::uint32_t x = 0;
  std::uint32_t row = 0;
  while (at + 1 < b.size() && row < h.height) {
    const std::uint32_t count = b[at];
    const std::uint32_t value = b[at + 1];
    at += 2;
    if (count > 0) {  // a run of one index (RLE8) or of two alternating indexes (RLE4)
      for (std::uint32_t i = 0; i < count; ++i, ++x) {
        put_index(row, x, four ? ((i % 2 == 0) ? value >> 4 : value & 15) : value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of picture
      return;
    } else if (value == 2) {  // move right and up
      if (at + 1 >= b.size()) return;
      x += b[at];
      row += b[at + 1];
      at += 2;
    } else {  // literal indexes, padded to an even number of bytes
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      for (std::uint32_t i = 0; i < value; ++i, ++x) {
        const std::size_t pos = at + (four ? i / 2 : i);
        if (pos >= b.size()) return;
        put_index(row, x, four ? ((i % 2 == 0) ? b[pos] >> 4 : b[pos] & 15) : b[pos]);
      }
      at += bytes + (bytes % 2);
    }
  }
}

}  // namespace

Result<RgbaImage> decode_bmp(Bytes b) {
  if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') return err("invalid BMP picture: no signature");
  auto parsed = read_header(b);
  if (!parsed) return err(parsed.error());
  const Header& h = parsed.value();
  if (!fits_decode_limit(h.width, h.height)) return err(too_large_reason(h.width, h.height));
  const std::size_t pixels_at = u32_at(b, 10);
  if (pixels_at < h.palette_at || pixels_at >= b.size()) {
    return err("invalid BMP picture: pixel data offset " + std::to_string(pixels_at) +
               " outside the file");
  }

  std::vector<Color> palette;
  if (h.bpp <= 8) {
    const std::uint32_t full = 1u << h.bpp;
    const std::uint32_t wanted = h.colors_used == 0 ? full : std::min(h.colors_used, full);
    // Some writers leave less room than the count claims; use the entries that are there.
    const std::size_t room = (pixels_at - h.palette_at) / h.palette_entry;
    palette.resize(std::min<std::size_t>(wanted, room));
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const std::size_t at = h.palette_at + i * h.palette_entry;
      palette[i] = Color{b[at + 2], b[at + 1], b[at]};
    }
  }

  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  const std::uint64_t stride = (std::uint64_t{h.width} * h.bpp + 31) / 32 * 4;
  const std::uint64_t last_row = (std::uint64_t{h.width} * h.bpp + 7) / 8;
  // Uncompressed rows take a fixed room, so a file too short for the size its header claims is
  // refused before the pixels are allocated: a few hundred bytes must not cost hundreds of MB.
  if (!rle && pixels_at + stride * (h.height - 1) + last_row > b.size()) {
    return err("invalid BMP picture: pixel data is truncated");
  }

  RgbaImage image;
  if (!allocate_pixels(image, h.width, h.height)) {
    return err("out of memory while decoding the BMP picture");
  }
  Canvas canvas(image, h.top_down);
  if (rle) {
    decode_rle(b, pixels_at, h, palette, canvas);
    return image;
  }

  std::array<Channel, 4> channels;
  if (h.bpp == 16 || h.bpp == 32) {
    std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    if (!h.has_masks) {
      masks[0] = h.bpp == 16 ? 0x7C00 : 0xFF0000;
      masks[1] = h.bpp == 16 ? 0x03E0 : 0x00FF00;
      masks[2] = h.bpp == 16 ? 0x001F : 0x0000FF;
      masks[3] = 0;
    }
    for (int i = 0; i < 4; ++i) {
      if (h.bpp == 16) masks[i] &= 0xFFFF;
      channels[static_cast<std::size_t>(i)] = Channel::from_mask(masks[i]);
      if (!channels[static_cast<std::size_t>(i)].contiguous()) {
        return err("invalid BMP picture: bit field mask is not contiguous");
      }
    }
  }

  for (std::uint32_t row = 0; row < h.height; ++row) {
    const std::size_t base = pixels_at + static_cast<std::size_t>(stride * row);
    for (std::uint32_t x = 0; x < h.width; ++x) {
      switch (h.bpp) {
        case 1:
        case 4:
        case 8: {
          const std::size_t bit = std::size_t{x} * h.bpp;
          const unsigned byte = b[base + bit / 8];
          const unsigned shift = 8 - h.bpp - static_cast<unsigned>(bit % 8);
          const unsigned index = (byte >> shift) & ((1u << h.bpp) - 1);
          const Color c = index < palette.size() ? palette[index] : Color{};
          canvas.put(row, x, c.r, c.g, c.b, 255);
          break;
        }
        case 24: {
          const std::size_t at = base + std::size_t{x} * 3;
          canvas.put(row, x, b[at + 2], b[at + 1], b[at], 255);
          break;
        }
        default: {  // 16 or 32 bits through the channel masks
          const std::size_t at = base + std::size_t{x} * (h.bpp / 8);
          const std::uint32_t px = h.bpp == 16 ? u16_at(b, at) : u32_at(b, at);
          canvas.put(row, x, channels[0].get(px, 0), channels[1].get(px, 0), channels[2].get(px, 0),
                     channels[3].get(px, 255));
          break;
        }
      }
    }
  }
  return image;
}

}  // namespace pel::ocr
