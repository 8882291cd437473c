#pragma once
// The one way pages reach the maker's site: a single HTTP request made on their behalf, only
// towards the site origin, answered with status, filtered headers and the body as text.

#include <chrono>
#include <string>
#include <string_view>

#include "net/net_request.h"
#include "util/result.h"

namespace pel::net {

inline constexpr std::string_view kUserAgent = "pelundra-desktop/0.1.0 (linux)";
inline constexpr int kMaxRedirects = 10;
inline constexpr std::chrono::milliseconds kRequestTimeout{30000};

struct SiteRequestConfig {
  std::string origin;
  // Covers the whole request: every redirect hop and the body.
  std::chrono::milliseconds timeout = kRequestTimeout;
};

// Blocking. Refuses a URL outside `config.origin` before anything is sent, then performs the
// request on a fresh libcurl handle, following same-origin redirects by hand. Errors start with
// "refused: ", "http client: ", "method: ", "network: " or "read: "; any HTTP status is a result.
// Needs curl_global_init to have run before other threads started.
Result<NetResponse> send_site_request(const NetRequest& request, const SiteRequestConfig& config);

// Body of the `net_request` command: the site origin is read from the environment now.
Result<NetResponse> net_request(const NetRequest& request);

}  // namespace pel::net
