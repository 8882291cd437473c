#pragma once
// The one way pages reach the maker's site: a single HTTP request made on their behalf, only
// towards the site origin, answered with status, filtered headers and the body as text.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "net/net_request.h"
#include "util/result.h"

namespace pel::net {

inline constexpr std::string_view kUserAgent = "pelundra-desktop/0.1.0 (linux)";
inline constexpr int kMaxRedirects = 10;
inline constexpr std::chrono::milliseconds kRequestTimeout{30000};
// What one request may read of the site's answers, every redirect hop's body counted: far above
// what an account answer (a few hundred bytes) or a sync copy (a few megabytes) takes, and far
// below what would weigh on the page that receives it.
inline constexpr std::size_t kMaxResponseBytes = 64u << 20;

struct SiteRequestConfig {
  std::string origin;
  // Covers the whole request: every redirect hop and the body.
  std::chrono::milliseconds timeout = kRequestTimeout;
  std::size_t max_body_bytes = kMaxResponseBytes;
};

// Blocking. Refuses a URL outside `config.origin` before anything is sent, then performs the
// request on a fresh libcurl handle, following same-origin redirects by hand. Errors start with
// "refused: ", "http client: ", "method: ", "network: " or "read: "; any HTTP status is a result.
// Reading stops once the answers pass `max_body_bytes`, and the request fails ("read: ").
// Needs curl_global_init to have run before other threads started.
Result<NetResponse> send_site_request(const NetRequest& request, const SiteRequestConfig& config);

// Body of the `net_request` command: the site origin is read from the environment now.
Result<NetResponse> net_request(const NetRequest& request);

}  // namespace pel::net
