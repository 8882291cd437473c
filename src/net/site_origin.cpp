/*
 * Chooses the site origin and tests URLs against it by plain byte comparison.
 */
#include "net/site_origin.h"

#include <cstdlib>

#include "os/utf8.h"

namespace pel::net {

std::string site_origin_from(const char* variable_value) {
  if (variable_value == nullptr || *variable_value == '\0' || !os::is_valid_utf8(variable_value)) {
    return std::string(kBuiltinSiteOrigin);
  }
  return variable_value;
}

std::string current_site_origin() { return site_origin_from(std::getenv(kSiteOriginVariable)); }

bool origin_allows(std::string_view origin, std::string_view url) {
  if (origin.empty()) return false;
  if (url == origin) return true;
  return url.size() > origin.size() && url.substr(0, origin.size()) == origin &&
         url[origin.size()] == '/';
}

std::string refusal_text(std::string_view url) {
  // utf8_lossy keeps non-UTF-8 bytes of the URL out of the message text.
  return "refused: " + os::utf8_lossy(url) + " is not the Pelundra site";
}

}  // namespace pel::net
