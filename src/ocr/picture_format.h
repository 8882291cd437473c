#pragma once
// Which picture format a file holds, judged from its first bytes only (never from its name).

#include <cstdint>
#include <span>
#include <string_view>

namespace pel::ocr {

enum class PictureFormat { kUnknown, kPng, kJpeg, kGif, kWebp, kTiff, kBmp };

PictureFormat sniff_picture_format(std::span<const std::uint8_t> bytes);
std::string_view picture_format_name(PictureFormat format);

}  // namespace pel::ocr
