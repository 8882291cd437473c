#pragma once
// UTF-8 validation and lossy decoding. Each maximal ill-formed subpart becomes one U+FFFD, the
// same replacement web pages get from their own decoder, so a body reads the same either way.

#include <string>
#include <string_view>

namespace pel {

bool is_valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

}  // namespace pel
