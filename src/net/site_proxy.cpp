#include "net/site_proxy.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "net/http_checks.h"
#include "net/site_origin.h"
#include "os/utf8.h"

namespace pel::net {
namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurluDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using UrlHandle = std::unique_ptr<CURLU, CurluDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using CurlString = std::unique_ptr<char, CurlFree>;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

Result<UrlHandle> parse_url(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url) return err("could not allocate a URL");
  // No flags: a scheme is required (never guessed) and only schemes curl knows are accepted.
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return err(curl_url_strerror(rc));
  return url;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  CurlString owned(raw);
  return std::string(owned.get());
}

enum class Check { allowed, refused, invalid };

// After the byte-prefix test, the URL as curl will fetch it must name the origin's own scheme,
// host and port; this keeps odd origins (say "http:", which "http://elsewhere/" extends) from
// admitting another host. The parsed handle is the one that is fetched.
struct CheckedUrl {
  Check check;
  UrlHandle url;
  std::string problem;  // for Check::invalid
};

CheckedUrl check_url(const std::string& origin, const std::string& text) {
  if (!origin_allows(origin, text)) return {Check::refused, nullptr, {}};
  auto parsed_origin = parse_url(origin);
  if (!parsed_origin) return {Check::refused, nullptr, {}};
  auto parsed = parse_url(text);
  if (!parsed) return {Check::invalid, nullptr, parsed.error()};
  CURLU* o = parsed_origin.value().get();
  CURLU* u = parsed.value().get();
  auto scheme = url_part(u, CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return {Check::refused, nullptr, {}};
  if (scheme != url_part(o, CURLUPART_SCHEME) ||
      url_part(u, CURLUPART_HOST) != url_part(o, CURLUPART_HOST) ||
      url_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT) !=
          url_part(o, CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    return {Check::refused, nullptr, {}};
  }
  return {Check::allowed, std::move(parsed).value(), {}};
}

struct HopState {
  NetResponse response;
  long last_status = 0;
  bool headers_done = false;  // the final response's header block has been read
};

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* state = static_cast<HopState*>(user);
  const size_t total = size * count;
  try {
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response begins (after a 1xx interim one): only its own headers count.
      state->response.headers.clear();
      state->headers_done = false;
      auto space = line.find(' ');
      state->last_status = space == std::string_view::npos
                               ? 0
                               : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line.empty()) {
      if (state->last_status >= 200) state->headers_done = true;
    } else if (line.front() != ' ' && line.front() != '\t') {
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view value = trim(line.substr(colon + 1));
        if (is_visible_header_value(value)) {
          state->response.headers[lower(trim(line.substr(0, colon)))] = std::string(value);
        }
      }
    }
  } catch (...) {
    return 0;  // out of memory: curl aborts the transfer
  }
  return total;
}

struct BodyState {
  CURL* handle;
  std::string* body;
  std::size_t room;  // bytes this hop may still read
  bool too_large = false;
  bool sized = false;  // room for a declared length has been made
};

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* state = static_cast<BodyState*>(user);
  const size_t total = size * count;
  if (total > state->room) {
    // Returning less than was handed over makes curl stop the transfer.
    state->too_large = true;
    return 0;
  }
  try {
    if (!state->sized) {
      // A declared length is taken at once, so a large body is not copied as it grows.
      state->sized = true;
      curl_off_t length = -1;
      if (curl_easy_getinfo(state->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
              CURLE_OK &&
          length > 0 && static_cast<std::size_t>(length) <= state->room) {
        state->body->reserve(static_cast<std::size_t>(length));
      }
    }
    state->body->append(data, total);
  } catch (...) {
    return 0;
  }
  state->room -= total;
  return total;
}

std::string too_large_text(std::size_t limit) {
  const std::string size = limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                   : std::to_string(limit) + " bytes";
  return "read: the site's answer is larger than " + size +
         ", the most one request reads, so reading stopped there";
}

bool is_content_header(std::string_view name) {
  const std::string n = lower(name);
  return n == "content-type" || n == "content-length" || n == "content-encoding" ||
         n == "content-language" || n == "content-location";
}

struct Hop {
  std::string method;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HopResult {
  NetResponse response;                 // the body as it came, not yet checked as UTF-8
  std::optional<std::string> location;  // a redirect's target, resolved against the URL
};

Result<HopResult> perform(CURLU* url, const Hop& hop, std::chrono::milliseconds time_left,
                          std::size_t room, std::size_t limit) {
  CurlHandle handle(curl_easy_init());
  if (!handle) return err("http client: could not create an HTTP handle");
  CURL* h = handle.get();
  char error_buffer[CURL_ERROR_SIZE] = {0};

  // The page's headers, with curl's own additions switched off: a body gets no form content type
  // and no "Expect: 100-continue" unless the page names them. "name;" sends an empty value
  // ("name:" would remove the header instead).
  HeaderList list;
  auto append = [&](const std::string& line) -> bool {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) return false;
    if (!list) list.reset(head);  // later appends return the same head
    return true;
  };
  bool page_content_type = false;
  bool page_expect = false;
  for (const auto& [name, value] : hop.headers) {
    page_content_type = page_content_type || lower(name) == "content-type";
    page_expect = page_expect || lower(name) == "expect";
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return err("http client: out of memory");
    }
  }
  if (!page_content_type && !append("Content-Type:")) return err("http client: out of memory");
  if (!page_expect && !append("Expect:")) return err("http client: out of memory");

  HopState state;
  BodyState body{h, &state.response.body, room};
  const std::string user_agent(kUserAgent);
  CURLcode set = CURLE_OK;
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(h, option, value);
  };
  opt(CURLOPT_ERRORBUFFER, error_buffer);
  opt(CURLOPT_CURLU, url);
  opt(CURLOPT_PROTOCOLS_STR, "http,https");
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_USERAGENT, user_agent.c_str());
  opt(CURLOPT_TIMEOUT_MS, static_cast<long>(time_left.count()));
  opt(CURLOPT_HTTPHEADER, list.get());
  opt(CURLOPT_HEADERFUNCTION, &on_header);
  opt(CURLOPT_HEADERDATA, &state);
  opt(CURLOPT_WRITEFUNCTION, &on_body);
  opt(CURLOPT_WRITEDATA, &body);
  if (hop.method == "HEAD") {
    opt(CURLOPT_NOBODY, 1L);
  } else {
    if (hop.body) {
      opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
      opt(CURLOPT_POSTFIELDS, hop.body->data());
    } else {
      opt(CURLOPT_HTTPGET, 1L);
    }
    opt(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (set != CURLE_OK) return err(std::string("http client: ") + curl_easy_strerror(set));

  CURLcode rc = curl_easy_perform(h);
  if (body.too_large) return err(too_large_text(limit));
  if (rc != CURLE_OK) {
    std::string cause = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    // Once the final status line and headers are in, what failed was reading the body.
    return err((state.headers_done ? "read: " : "network: ") + os::utf8_lossy(cause));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  state.response.status = static_cast<std::uint16_t>(status);
  char* location = nullptr;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
  HopResult out{std::move(state.response), std::nullopt};
  if (location != nullptr) out.location = location;
  return out;
}

// The final answer as the page gets it: refused when its body would pass the cap once written
// as JSON text, and decoded as UTF-8 (copied only when it holds invalid bytes).
Result<NetResponse> hand_over(NetResponse response, std::size_t limit) {
  if (os::utf8_lossy_json_size(response.body) > limit) return err(too_large_text(limit));
  if (!os::is_valid_utf8(response.body)) response.body = os::utf8_lossy(response.body);
  return response;
}

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<NetResponse> send_site_request(const NetRequest& request, const SiteRequestConfig& config) {
  CheckedUrl target = check_url(config.origin, request.url);
  if (target.check == Check::refused) return err(refusal_text(request.url));
  if (!is_http_token(request.method)) return err("method: invalid HTTP method");
  for (const auto& [name, value] : request.headers) {
    if (!is_http_token(name)) return err("network: invalid header name");
    if (is_transport_header(name)) {
      return err("network: the " + name + " header is set by the HTTP layer, not by the page");
    }
    if (!is_sendable_header_value(value)) return err("network: invalid header value");
  }
  if (target.check == Check::invalid) return err("network: invalid URL: " + target.problem);

  std::optional<RequestGate::Slot> slot;
  if (config.gate) slot.emplace(config.gate->enter());
  const auto deadline = std::chrono::steady_clock::now() + config.timeout;
  Hop hop{request.method, request.body, request.headers};
  UrlHandle url = std::move(target.url);
  std::size_t room = config.max_body_bytes;
  for (int followed = 0;; ++followed) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return err("network: operation timed out");
    auto result = perform(url.get(), hop, left, room, config.max_body_bytes);
    if (!result) return err(result.error());
    auto [response, location] = std::move(result).value();
    room -= response.body.size();
    if (!is_redirect(response.status) || !location) {
      return hand_over(std::move(response), config.max_body_bytes);
    }
    // A target off the site is not followed: the redirect itself is the answer.
    CheckedUrl next = check_url(config.origin, *location);
    if (next.check != Check::allowed) return hand_over(std::move(response), config.max_body_bytes);
    if (followed == kMaxRedirects) return err("network: too many redirects");
    const bool to_get =
        (response.status == 303 && hop.method != "HEAD") ||
        ((response.status == 301 || response.status == 302) && hop.method == "POST");
    if (to_get) {
      hop.method = "GET";
      hop.body.reset();
      std::erase_if(hop.headers, [](const auto& h) { return is_content_header(h.first); });
    }
    url = std::move(next.url);
  }
}

RequestGate::Slot RequestGate::enter() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  freed_.wait(lock, [&] { return running_ < limit_; });
  --waiting_;
  ++running_;
  return Slot(this);
}

int RequestGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void RequestGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  freed_.notify_one();
}

Result<NetResponse> net_request(const NetRequest& request) {
  static RequestGate gate(kMaxConcurrentRequests);
  SiteRequestConfig config{current_site_origin()};
  config.gate = &gate;
  return send_site_request(request, config);
}

}  // namespace pel::net
