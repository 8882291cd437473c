/*
 * Names a picture's format from its leading signature bytes alone: sniff_picture_format checks
 * fixed prefixes one after another and returns the first match, and picture_format_name turns any
 * result into a short display label.
 */
#include "ocr/picture_format.h"

#include <cstring>

namespace pel::ocr {
namespace {

// The length check comes first, so input shorter than at plus the prefix gives false instead of
// comparing bytes past its end.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

PictureFormat sniff_picture_format(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return PictureFormat::kPng;
  if (starts_with(bytes, "\xff\xd8\xff"sv)) return PictureFormat::kJpeg;
  if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return PictureFormat::kGif;
  // A WebP file is a RIFF container: "RIFF" at offset 0, then a four-byte size, then "WEBP" at
  // offset 8.
  if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return PictureFormat::kWebp;
  // The little-endian and big-endian forms of the TIFF header.
  if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv)) return PictureFormat::kTiff;
  if (starts_with(bytes, "BM"sv)) return PictureFormat::kBmp;
  return PictureFormat::kUnknown;
}

std::string_view picture_format_name(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return "PNG";
    case PictureFormat::kJpeg:
      return "JPEG";
    case PictureFormat::kGif:
      return "GIF";
    case PictureFormat::kWebp:
      return "WebP";
    case PictureFormat::kTiff:
      return "TIFF";
    case PictureFormat::kBmp:
      return "BMP";
    case PictureFormat::kUnknown:
      // Falls out of the switch, as does any value outside the enumerators, to the shared
      // "unknown" return.
      break;
  }
  return "unknown";
}

}  // namespace pel::ocr
