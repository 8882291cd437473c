#pragma once
// The one way pages reach the maker's site: a single HTTP request made on their behalf, only
// towards the site origin, answered with status, filtered headers and the body as text.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "net/net_request.h"
#include "util/result.h"

namespace pel::net {

inline constexpr std::string_view kUserAgent = "pelundra-desktop/0.1.0 (linux)";
inline constexpr int kMaxRedirects = 10;
inline constexpr std::chrono::milliseconds kRequestTimeout{30000};
// What one request may read of the site's answers, every redirect hop's body counted, and what
// its body may take once written as the page's reply (where a control byte takes six): far above
// what an account answer (a few hundred bytes) or a sync copy (a few megabytes) takes, and far
// below what would weigh on the page that receives it.
inline constexpr std::size_t kMaxResponseBytes = 64u << 20;
// Site requests the application runs at once; each may hold a few times kMaxResponseBytes.
inline constexpr int kMaxConcurrentRequests = 2;

// Lets at most `limit` requests run at once; the others wait their turn.
class RequestGate {
 public:
  explicit RequestGate(int limit) : limit_(limit) {}
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // Held while a request runs; leaving frees its place.
  class Slot {
   public:
    explicit Slot(RequestGate* gate) : gate_(gate) {}
    Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (gate_) gate_->leave();
    }

   private:
    RequestGate* gate_;
  };

  // Waits until fewer than `limit` requests run.
  Slot enter();
  // Requests waiting in enter() now.
  int waiting() const;

 private:
  void leave();

  const int limit_;
  int running_ = 0;
  int waiting_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
};

struct SiteRequestConfig {
  std::string origin;
  // Covers the whole request: every redirect hop and the body; a wait for the gate comes before.
  std::chrono::milliseconds timeout = kRequestTimeout;
  std::size_t max_body_bytes = kMaxResponseBytes;
  // When set, the request waits here for its turn before it connects.
  RequestGate* gate = nullptr;
};

// Blocking. Refuses a URL outside `config.origin` before anything is sent, then performs the
// request on a fresh libcurl handle, following same-origin redirects by hand. Errors start with
// "refused: ", "http client: ", "method: ", "network: " or "read: "; any HTTP status is a result.
// Reading stops once the answers pass `max_body_bytes`, and the request fails ("read: "); so does
// an answer whose body would pass it once written as JSON text.
// Needs curl_global_init to have run before other threads started.
Result<NetResponse> send_site_request(const NetRequest& request, const SiteRequestConfig& config);

// Body of the `net_request` command: the site origin is read from the environment now, and at
// most kMaxConcurrentRequests of these run at once.
Result<NetResponse> net_request(const NetRequest& request);

}  // namespace pel::net
