/*
 * Lowercases a GL renderer string and reports whether any of a fixed set of CPU driver names
 * appears anywhere in it.
 */
#include "desktop/software_gl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace pel::desktop {

bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  // Passing unsigned char keeps tolower defined for bytes above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 5> kSoftware{"llvmpipe", "softpipe", "swrast",
                                                             "software rasterizer", "swiftshader"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

}  // namespace pel::desktop
