/*
 * Turns a picture file into RGBA pixels by reading its signature and handing it to the matching
 * format decoder through decode_as. decode_picture_pages sends TIFF files to the multi-page reader
 * with their byte budget and wraps any other picture in a one-page vector. The reason builders
 * keep the over-the-limit wording shared, and allocate_pixels sizes pixel buffers without
 * throwing.
 */
#include <new>

#include "ocr/decoders.h"
#include "ocr/picture_format.h"

namespace pel::ocr {

std::string too_large_reason(std::uint64_t width, std::uint64_t height, std::uint64_t max_bytes) {
  // kTooLarge ends with an open parenthesis that this text closes: 100, 50, 1000 gives "picture of
  // 100×50 pixels is too large (more than 1000 bytes when decoded)".
  return "picture of " + std::to_string(width) + "×" + std::to_string(height) + " pixels is " +
         std::string(kTooLarge) + std::to_string(max_bytes) + " bytes when decoded)";
}

std::string too_large_pages_reason(std::size_t pages, std::uint64_t max_bytes) {
  return "the first " + std::to_string(pages) + " pages together are " + std::string(kTooLarge) +
         std::to_string(max_bytes) + " bytes when decoded)";
}

bool allocate_pixels(RgbaImage& image, std::uint32_t width, std::uint32_t height) noexcept {
  try {
    image.pixels.assign(static_cast<std::size_t>(rgba_bytes(width, height)), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The size is recorded only after the buffer exists, so a failed allocation leaves the old width
  // and height.
  image.width = width;
  image.height = height;
  return true;
}

Result<RgbaImage> decode_picture(Bytes file) { return decode_as(sniff_picture_format(file), file); }

Result<std::vector<RgbaImage>> decode_picture_pages(Bytes file, std::uint64_t max_bytes) {
  const PictureFormat format = sniff_picture_format(file);
  if (format == PictureFormat::kTiff) return decode_tiff_pages(file, max_bytes);
  auto picture = decode_as(format, file);
  if (!picture) return err(picture.error());
  std::vector<RgbaImage> pages;
  try {
    // Growing the vector can throw bad_alloc, which becomes an error result here.
    pages.push_back(std::move(picture).value());
  } catch (const std::bad_alloc&) {
    return err("out of memory while decoding the picture");
  }
  return pages;
}

Result<RgbaImage> decode_as(PictureFormat format, Bytes file) {
  switch (format) {
    case PictureFormat::kPng:
      return decode_png(file);
    case PictureFormat::kJpeg:
      return decode_jpeg(file);
    case PictureFormat::kGif:
      return decode_gif(file);
    case PictureFormat::kWebp:
      return decode_webp(file);
    case PictureFormat::kTiff:
      return decode_tiff(file);
    case PictureFormat::kBmp:
      return decode_bmp(file);
    case PictureFormat::kUnknown:
      break;
  }
  return err("unknown picture format (readable formats: PNG, JPEG, GIF, WebP, TIFF, BMP)");
}

}  // namespace pel::ocr
