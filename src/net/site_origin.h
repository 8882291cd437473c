#pragma once
// The site origin and the test that keeps every page request on it.
//
// The test is a byte-prefix comparison on the URL exactly as the page wrote it: equal to the
// origin, or the origin followed by "/". Nothing is normalised first, so another letter case, a
// port, user information or a longer host name is refused rather than interpreted.

#include <string>
#include <string_view>

namespace pel::net {

inline constexpr std::string_view kBuiltinSiteOrigin = "https://pelundra.app";
inline constexpr const char* kSiteOriginVariable = "PELUNDRA_ORIGIN";

// The origin for a value of PELUNDRA_ORIGIN (nullptr when unset). An unset, empty or non-UTF-8
// value gives the built-in origin; any other value is used exactly as given. An empty origin
// would pass every URL that starts with "/", "//elsewhere/" included, hence it counts as unset.
std::string site_origin_from(const char* variable_value);
// Reads PELUNDRA_ORIGIN now (it is read at every request, never cached).
std::string current_site_origin();

bool origin_allows(std::string_view origin, std::string_view url);
std::string refusal_text(std::string_view url);

}  // namespace pel::net
