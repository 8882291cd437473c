#pragma once
// Text rules shared by the engine code: UTF-8 validation, lossy conversion for JSON, Unicode
// white-space trimming. Pure functions, no I/O.

#include <string>
#include <string_view>

namespace pel::engine {

bool valid_utf8(std::string_view s);
// Every byte sequence that is not valid UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view s);
// Removes Unicode White_Space at both ends of valid UTF-8 text.
std::string_view trim_unicode(std::string_view s);

}  // namespace pel::engine
