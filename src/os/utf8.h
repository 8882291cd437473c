#pragma once
// UTF-8 rules every native folder shares: validation, lossy decoding and white-space trimming.
// Lossy decoding replaces each maximal ill-formed subpart with one U+FFFD, as the pages' own
// decoder does, so the same bad bytes read the same on both sides ("\xE2\x82" + "A" is one
// U+FFFD then "A", not two).

#include <cstddef>
#include <string>
#include <string_view>

namespace pel::os {

bool is_valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

// The size of utf8_lossy(bytes) once written inside a JSON string as dump_json writes it: a quote,
// a backslash and \b \f \n \r \t take two bytes, every other control character six ("\u0001"),
// each U+FFFD three. Counted without building either text.
std::size_t utf8_lossy_json_size(std::string_view bytes);

// Removes Unicode White_Space at both ends. Trimming stops at a byte sequence that is not valid
// UTF-8, so ill-formed text is never cut inside a sequence.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace pel::os
