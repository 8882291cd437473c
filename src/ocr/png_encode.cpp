// libpng reports errors by longjmp, so the frame that calls it holds only plain data; the output
// vector lives in the caller and is grown by a callback that never lets an exception escape.

#include "ocr/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>

namespace pel::ocr {
namespace {

// Passed to libpng both as the write target and as the error pointer; the fixed error buffer
// carries on_error's message back past the longjmp to encode_png.
struct PngSink {
  std::vector<std::uint8_t>* out;
  char error[256];
};

// Appends each chunk libpng produces to the caller's vector.
void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // png_error is called only after the try block has ended, so its longjmp never leaves through a
  // live catch handler; it lands in write_png's setjmp.
  if (!grown) png_error(png, "out of memory");
}

// The output is an in-memory vector, so there is nothing to flush.
void flush_bytes(png_structp) {}

// snprintf truncates the message to 255 characters and always ends it with a NUL.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop the write.
void on_warning(png_structp, png_const_charp) {}

bool write_png(PngSink* sink, const std::uint8_t* pixels, std::uint32_t width,
               std::uint32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(sink->error, sizeof sink->error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink->error, sizeof sink->error, "out of memory");
    return false;
  }
  // setjmp returns nonzero when on_error jumps back here. Both structs are then freed, and
  // sink->error already holds the reason.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, write_bytes, flush_bytes);
  png_set_compression_level(png, 1);
  // Every row uses the Sub filter, which predicts each byte from the pixel to its left.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, pixels + y * stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels,
                                             std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) {
    return err("png encode failed: zero-sized picture (" + std::to_string(width) + "×" +
               std::to_string(height) + ")");
  }
  // The product is computed in 64 bits so it cannot wrap. For example, 1920×1080 needs 8,294,400
  // bytes.
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  // A longer buffer is accepted; bytes past width × height × 4 are never read.
  if (pixels.size() < needed) {
    return err("png encode failed: pixel buffer of " + std::to_string(pixels.size()) +
               " bytes is shorter than the " + std::to_string(needed) + " bytes of a " +
               std::to_string(width) + "×" + std::to_string(height) + " RGBA picture");
  }
  std::vector<std::uint8_t> out;
  // The error buffer starts zeroed, so it reads as an empty string until a failure fills it.
  PngSink sink{&out, {}};
  if (!write_png(&sink, pixels.data(), width, height)) {
    return err(std::string("png encode failed: ") + sink.error);
  }
  return out;
}

}  // namespace pel::ocr
