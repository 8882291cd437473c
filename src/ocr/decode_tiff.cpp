// TIFF through libtiff, read from memory: every directory (page) in order. Errors and warnings go
// to a per-file handler instead of libtiff's default, which prints to standard error.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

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

float sample_at(const std::uint8_t* row, std::size_t index, std::uint16_t bits) {
  if (bits == 64) {
    double v = 0;
    std::memcpy(&v, row + index * 8, 8);
    return static_cast<float>(v);
  }
  float v = 0;
  std::memcpy(&v, row + index * 4, 4);
  return v;
}

std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// Floating-point samples (nominally 0 to 1), which libtiff's RGBA reader does not take: grey or
// RGB, with or without alpha, in strips with interleaved samples.
Result<RgbaImage> read_float_tiff(TIFF* tiff, std::uint32_t width, std::uint32_t height,
                                  const char* error) {
  std::uint16_t bits = 0, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const std::uint16_t colour_samples = grey ? 1 : 3;
  if ((bits != 32 && bits != 64) || (!grey && photometric != PHOTOMETRIC_RGB) ||
      samples < colour_samples || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff)) {
    return err("unsupported TIFF picture: floating-point samples in this layout");
  }
  const bool alpha = samples > colour_samples;
  const std::uint64_t line_size = TIFFScanlineSize64(tiff);
  if (line_size < std::uint64_t{width} * samples * (bits / 8) || line_size > kMaxDecodedBytes) {
    return err("invalid TIFF picture: unexpected row size");
  }
  RgbaImage image;
  std::vector<std::uint8_t> line;
  try {
    line.resize(static_cast<std::size_t>(line_size));
  } catch (const std::bad_alloc&) {
    return err("out of memory while decoding the TIFF picture");
  }
  if (!allocate_pixels(image, width, height)) {
    return err("out of memory while decoding the TIFF picture");
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) {
      return err(std::string("invalid TIFF picture: ") +
                 (error[0] ? error : "the image data could not be decoded"));
    }
    std::uint8_t* out = image.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      const std::size_t first = std::size_t{x} * samples;
      if (grey) {
        float v = sample_at(line.data(), first, bits);
        if (photometric == PHOTOMETRIC_MINISWHITE) v = 1.0f - v;
        out[0] = out[1] = out[2] = to_byte(v);
      } else {
        for (std::size_t c = 0; c < 3; ++c)
          out[c] = to_byte(sample_at(line.data(), first + c, bits));
      }
      out[3] = alpha ? to_byte(sample_at(line.data(), first + colour_samples, bits)) : 255;
    }
  }
  return image;
}

// The page the directory that libtiff stands on holds, of the width and height it declares.
Result<RgbaImage> read_page(TIFF* tiff, std::uint32_t width, std::uint32_t height,
                            const TiffSource& src) {
  auto failure = [&](const char* fallback) {
    return err(std::string("invalid TIFF picture: ") + (src.error[0] ? src.error : fallback));
  };
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
  if (sample_format == SAMPLEFORMAT_IEEEFP) return read_float_tiff(tiff, width, height, src.error);
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tiff, why)) return err(std::string("invalid TIFF picture: ") + why);

  RgbaImage image;
  if (!allocate_pixels(image, width, height)) {
    return err("out of memory while decoding the TIFF picture");
  }
  // libtiff fills one uint32 per pixel, packed as A<<24 | B<<16 | G<<8 | R; the buffer is
  // rewritten in place as bytes R, G, B, A whatever the machine's byte order.
  auto* raster = reinterpret_cast<std::uint32_t*>(image.pixels.data());
  if (!TIFFReadRGBAImageOriented(tiff, width, height, raster, ORIENTATION_TOPLEFT, 0)) {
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

// Reads the file's pages in order; `all` false stops after the first.
Result<std::vector<RgbaImage>> read_pages(Bytes file, std::uint64_t max_bytes, bool all) {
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

  // Every page's size first, so that pages too large together are refused before any of them
  // is decoded. libtiff refuses a directory chain that loops back on itself.
  struct PageSize {
    tdir_t directory = 0;
    std::uint32_t width = 0, height = 0;
  };
  std::vector<PageSize> sizes;
  std::uint64_t bytes = 0;
  for (tdir_t directory = 0;; ++directory) {
    // A reduced copy of a page (a scanner's thumbnail) or a transparency mask is no page of its
    // own; the first directory is read whatever it is.
    std::uint32_t kind = 0;
    const bool page = directory == 0 || !TIFFGetField(tiff.get(), TIFFTAG_SUBFILETYPE, &kind) ||
                      (kind & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) == 0;
    if (page) {
      PageSize size{directory};
      if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &size.width) ||
          !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &size.height) || size.width == 0 ||
          size.height == 0) {
        return failure("missing picture size");
      }
      if (rgba_bytes(size.width, size.height) > max_bytes) {
        return err(too_large_reason(size.width, size.height, max_bytes));
      }
      bytes += rgba_bytes(size.width, size.height);
      if (bytes > max_bytes) return err(too_large_pages_reason(sizes.size() + 1, max_bytes));
      sizes.push_back(size);
    }
    if (!all || TIFFReadDirectory(tiff.get()) != 1) break;
  }
  // The chain of pages ended with a damaged one.
  if (all && src.error[0] != '\0') return failure("");

  std::vector<RgbaImage> pages;
  for (const PageSize& size : sizes) {
    if (!TIFFSetDirectory(tiff.get(), size.directory)) {
      return failure("a page could not be found again");
    }
    auto page = read_page(tiff.get(), size.width, size.height, src);
    if (!page) return err(page.error());
    try {
      pages.push_back(std::move(page).value());
    } catch (const std::bad_alloc&) {
      return err("out of memory while decoding the TIFF picture");
    }
  }
  return pages;
}

}  // namespace

Result<RgbaImage> decode_tiff(Bytes file) {
  auto pages = read_pages(file, kMaxDecodedBytes, false);
  if (!pages) return err(pages.error());
  return std::move(pages.value().front());
}

Result<std::vector<RgbaImage>> decode_tiff_pages(Bytes file, std::uint64_t max_bytes) {
  return read_pages(file, max_bytes, true);
}

}  // namespace pel::ocr
