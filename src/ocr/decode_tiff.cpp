// TIFF through libtiff, read from memory; the first directory only. Errors and warnings go to a
// per-file handler instead of libtiff's default, which prints to standard error.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "ocr/decoders.h"

namespace pel::ocr {
namespace {

struct TiffSource {
  Bytes file;
  std::uint64_t pos = 0;
  char error[512] = {};
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size) {
  auto* src = static_cast<TiffSource*>(handle);
  if (size <= 0 || src->pos >= src->file.size()) return 0;
  const std::uint64_t n =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), src->file.size() - src->pos);
  std::memcpy(out, src->file.data() + src->pos, n);
  src->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* src = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = src->pos;
  if (whence == SEEK_END) base = src->file.size();
  // Offsets past the end are allowed (reads there return nothing); wrap-around is not.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  src->pos = base + offset;
  return src->pos;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<TiffSource*>(handle)->file.size(); }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* src = static_cast<TiffSource*>(user);
  if (src->error[0] == '\0') {  // the first error is the cause; later ones follow from it
    char text[400];
    std::vsnprintf(text, sizeof text, format, args);
    std::snprintf(src->error, sizeof src->error, "%s%s%s", module != nullptr ? module : "",
                  module != nullptr ? ": " : "", text);
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

void silence_global_handlers() {
  // A few libtiff paths still report through the process-wide handlers.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

}  // namespace

Result<RgbaImage> decode_tiff(Bytes file) {
  silence_global_handlers();
  TiffSource src{file};
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return err("out of memory while decoding the TIFF picture");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodedBytes));
  // "m": never map the memory, it already is memory; reads go through read_proc.
  std::unique_ptr<TIFF, TiffCloser> tiff(
      TIFFClientOpenExt("picture", "rm", &src, read_proc, write_proc, seek_proc, close_proc,
                        size_proc, map_proc, unmap_proc, options.get()));
  auto failure = [&](const char* fallback) {
    return err(std::string("invalid TIFF picture: ") + (src.error[0] ? src.error : fallback));
  };
  if (!tiff) return failure("the file could not be opened");

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0) {
    return failure("missing picture size");
  }
  if (!fits_decode_limit(width, height)) return err(too_large_reason(width, height));
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tiff.get(), why)) {
    return err(std::string("invalid TIFF picture: ") + why);
  }

  RgbaImage image;
  if (!allocate_pixels(image, width, height)) {
    return err("out of memory while decoding the TIFF picture");
  }
  // libtiff fills one uint32 per pixel, packed as A<<24 | B<<16 | G<<8 | R; the buffer is
  // rewritten in place as bytes R, G, B, A whatever the machine's byte order.
  auto* raster = reinterpret_cast<std::uint32_t*>(image.pixels.data());
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, ORIENTATION_TOPLEFT, 0)) {
    return failure("the image data could not be decoded");
  }
  std::uint8_t* out = image.pixels.data();
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < count; ++i, out += 4) {
    std::uint32_t px = 0;
    std::memcpy(&px, out, 4);
    out[0] = static_cast<std::uint8_t>(TIFFGetR(px));
    out[1] = static_cast<std::uint8_t>(TIFFGetG(px));
    out[2] = static_cast<std::uint8_t>(TIFFGetB(px));
    out[3] = static_cast<std::uint8_t>(TIFFGetA(px));
  }
  return image;
}

}  // namespace pel::ocr
