/*
 * Validates the parts of a page's request and of a response byte by byte, without locale: tokens,
 * reserved header names and header values.
 */
#include "net/http_checks.h"

#include <string_view>

namespace pel::net {

bool is_http_token(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  if (text.empty()) return false;
  for (char c : text) {
    // Explicit ranges are used instead of isalnum, so locale and the sign of char play no part;
    // any byte of 128 or above fails here and in the symbol search.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && kSymbols.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_transport_header(std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Only the first argument is lowered, so every entry in kNames must be written in lower
      // case; "HoSt" then matches "host".
      const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
      if (c != b[i]) return false;
    }
    return true;
  };
  constexpr std::string_view kNames[] = {"host",       "content-length", "transfer-encoding",
                                         "connection", "upgrade",        "te",
                                         "trailer",    "keep-alive"};
  for (std::string_view n : kNames) {
    if (same(name, n)) return true;
  }
  // Catches "Proxy-Authorization" or "PROXY-x"; a name of exactly "proxy-" matches too.
  return name.size() >= 6 && same(name.substr(0, 6), "proxy-");
}

bool is_sendable_header_value(std::string_view value) {
  // The explicit length of 3 keeps the NUL in the set; a plain literal would stop at it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_visible_header_value(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Tab is the only control byte kept; DEL (127) and any byte above it, such as UTF-8 text, make
    // the value fail.
    if (b != '\t' && (b < 32 || b > 126)) return false;
  }
  return true;
}

}  // namespace pel::net
