#pragma once
// Standard base64 (RFC 4648 alphabet) with canonical "=" padding. Decoding is strict: anything a
// lenient decoder would skip or repair (stray characters, missing padding, non-zero trailing
// bits) is an error, so a damaged upload is reported instead of being read as a different file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace pel::ocr {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace pel::ocr
