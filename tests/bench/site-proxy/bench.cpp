// Peak memory of one site request whose answer comes close to the proxy's cap, taken from the
// first byte read to the reply text that goes to the page, as a multiple of the cap. Answers that
// would pass the cap once written as the reply (control bytes, invalid UTF-8) are refused; the
// peak of those is printed too. Exits non-zero when an answer is not handled as it should be,
// or when one request takes more than three times the cap.
//
// usage: site_proxy_bench

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/ipc.h"
#include "httpd/httpd.h"
#include "net/site_proxy.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kCap = pel::net::kMaxResponseBytes;
constexpr double kMostMultiple = 3.0;

// A field of /proc/self/status, in bytes.
std::size_t status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Forgets the peak so far: from here VmHWM follows this run only.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Case {
  const char* name;
  std::string chunk;  // repeated to make the body
  std::size_t chunks;
  bool chunked;  // framed in chunks, with no length known ahead
  bool passes;   // handed over (else refused with the cap's sentence)
};

std::string text_chunk() {
  const std::string line = "Bank;bank, financial institution — Ufer\n";
  std::string out;
  while (out.size() + line.size() <= kMiB) out += line;
  out.append(kMiB - out.size(), ' ');
  return out;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string text = text_chunk();
  // As much text as stays under the cap once each line end is written as two characters.
  const std::size_t text_chunks =
      kCap / (text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  const Case cases[] = {
      {"text near the cap, with a length", text, text_chunks, false, true},
      {"text near the cap, chunked", text, text_chunks, true, true},
      {"64 MiB of 0x01", std::string(kMiB, '\x01'), 64, false, false},
      {"64 MiB of 0xFF", std::string(kMiB, '\xff'), 64, false, false},
  };
  const std::string refused =
      "read: the site's answer is larger than 64 MiB, the most one request reads, so reading "
      "stopped there";
  int failures = 0;
  for (const Case& c : cases) {
    pel::testing::TestHttpServer server(
        [&](const pel::testing::HttpRequest&, pel::testing::Exchange& ex) {
          if (c.chunked) {
            ex.send_head(200, {{"Transfer-Encoding", "chunked"}});
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", c.chunk.size());
            for (std::size_t i = 0; i < c.chunks; ++i) {
              if (!ex.send_raw(size) || !ex.send_raw(c.chunk) || !ex.send_raw("\r\n")) return;
            }
            ex.send_raw("0\r\n\r\n");
          } else {
            ex.send_head(200, {{"Content-Length", std::to_string(c.chunk.size() * c.chunks)}});
            for (std::size_t i = 0; i < c.chunks; ++i) {
              if (!ex.send_raw(c.chunk)) return;
            }
          }
        });
    const pel::net::NetRequest request{server.url("/sync"), "GET", {}, std::nullopt};
    const pel::net::SiteRequestConfig config{server.origin()};

    reset_peak();
    const std::size_t before = status_bytes("VmRSS");
    std::size_t reply_size = 0;
    std::string error;
    {
      // What the command does: the request, then the reply text the page receives.
      auto response = pel::net::send_site_request(request, config);
      if (response) {
        reply_size =
            pel::desktop::resolve_text(pel::net::to_json(std::move(response).value())).size();
      } else {
        error = response.error();
      }
    }
    const std::size_t peak = status_bytes("VmHWM") - before;
    const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / kMiB; };
    const double multiple = mib(peak) / mib(kCap);
    std::printf("%-34s peak %6.1f MiB  = %.2f × the cap", c.name, mib(peak), multiple);
    if (reply_size) std::printf("   (reply %.1f MiB)", mib(reply_size));
    std::printf("\n");
    if (c.passes && error.empty() && reply_size > kCap + kMiB) {
      std::printf("  FAILED: the reply is larger than the cap\n");
      ++failures;
    } else if (c.passes && !error.empty()) {
      std::printf("  FAILED: refused: %s\n", error.c_str());
      ++failures;
    } else if (!c.passes && error != refused) {
      std::printf("  FAILED: %s\n", error.empty() ? "handed over" : error.c_str());
      ++failures;
    }
    if (multiple > kMostMultiple) {
      std::printf("  FAILED: more than %.0f × the cap\n", kMostMultiple);
      ++failures;
    }
  }
  curl_global_cleanup();
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
