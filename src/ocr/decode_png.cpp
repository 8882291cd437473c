// PNG through libpng's low-level reader. libpng reports errors by longjmp, so everything between
// setjmp and the library calls is plain data: no object with a destructor lives in that frame.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "ocr/decoders.h"

namespace pel::ocr {
namespace {

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char error[256];
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > src->size - src->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->error, sizeof src->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

enum class Outcome { kOk, kLibraryError, kTooLarge, kNoMemory, kTooLittleData };

// Bytes of image data (IDAT chunks) the file holds; a chunk cut short counts what is there.
std::uint64_t image_data_bytes(Bytes file) {
  std::uint64_t total = 0;
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint64_t length = (std::uint64_t{file[at]} << 24) |
                                 (std::uint64_t{file[at + 1]} << 16) |
                                 (std::uint64_t{file[at + 2]} << 8) | file[at + 3];
    const std::uint64_t present = std::min<std::uint64_t>(length, file.size() - at - 8);
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) total += present;
    if (std::memcmp(file.data() + at + 4, "IEND", 4) == 0) break;
    at += 8 + static_cast<std::size_t>(present) + 4;
  }
  return total;
}

// Deflate packs at most 258 bytes into 2 bits (1032 to 1), so image data of n bytes unpacks to
// at most 1032 n bytes, whatever the picture. A file declaring more pixels than that is refused
// before its pixels are allocated; the allowance covers a tiny picture's block overhead.
bool data_can_hold(std::uint64_t data_bytes, std::uint64_t pixel_bits) {
  return data_bytes * 1032 + 1024 >= pixel_bits / 8;
}

Outcome read_png(PngSource* src, RgbaImage* image, png_uint_32* width, png_uint_32* height,
                 std::uint64_t data_bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, src, on_error, on_warning);
  if (png == nullptr) return Outcome::kNoMemory;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Outcome::kNoMemory;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::kLibraryError;
  }
  png_set_read_fn(png, src, read_bytes);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  if (!fits_decode_limit(*width, *height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::kTooLarge;
  }
  const std::uint64_t pixel_bits =
      std::uint64_t{*width} * *height * png_get_bit_depth(png, info) * png_get_channels(png, info);
  if (!data_can_hold(data_bytes, pixel_bits)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::kTooLittleData;
  }
  // Palette, low bit depths and tRNS become 8-bit samples; 16-bit samples are scaled down;
  // grey becomes RGB; a missing alpha channel is filled opaque.
  const png_byte color_type = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(*width) * 4) {
    png_error(png, "unexpected row layout after conversion");
  }
  if (!allocate_pixels(*image, *width, *height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::kNoMemory;
  }
  const std::size_t stride = static_cast<std::size_t>(*width) * 4;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < *height; ++y) {
      png_read_row(png, image->pixels.data() + y * stride, nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return Outcome::kOk;
}

}  // namespace

Result<RgbaImage> decode_png(Bytes file) {
  PngSource src{file.data(), file.size(), 0, {}};
  RgbaImage image;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  switch (read_png(&src, &image, &width, &height, image_data_bytes(file))) {
    case Outcome::kOk:
      return image;
    case Outcome::kTooLarge:
      return err(too_large_reason(width, height));
    case Outcome::kNoMemory:
      return err("out of memory while decoding the PNG picture");
    case Outcome::kTooLittleData:
      return err("invalid PNG picture: " + std::to_string(file.size()) + " bytes cannot hold the " +
                 std::to_string(width) + "×" + std::to_string(height) + " pixels it declares");
    case Outcome::kLibraryError:
      break;
  }
  return err(std::string("invalid PNG picture: ") + src.error);
}

}  // namespace pel::ocr
