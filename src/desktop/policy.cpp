#include "desktop/policy.h"

namespace pel::desktop {

std::string build_policy(std::span<const CspDirective> directives,
                         std::span<const std::string_view> script_digests,
                         std::string_view style_source) {
  std::string out;
  for (const CspDirective& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (std::string_view s : d.sources) {
      out += ' ';
      out += s;
    }
    if (d.name == "script-src") {
      for (std::string_view digest : script_digests) {
        out += ' ';
        out += digest;
      }
    } else if (d.name == "style-src" && !style_source.empty()) {
      out += ' ';
      out += style_source;
    }
  }
  return out;
}

}  // namespace pel::desktop
