/*
 * Builds the policy text from the configured directives plus per-page additions. It also filters a
 * space-separated list down to loopback origins in the form build_policy takes as more_connect.
 * The two functions share no state.
 */
#include "desktop/policy.h"

#include <algorithm>

namespace pel::desktop {

std::string build_policy(std::span<const CspDirective> directives,
                         std::span<const std::string_view> script_digests,
                         std::string_view style_source, std::span<const std::string> more_connect) {
  std::string out;
  for (const CspDirective& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (std::string_view s : d.sources) {
      out += ' ';
      out += s;
    }
    // Additions go only into a directive of exactly that name. If the configuration has no
    // script-src, the digests are dropped rather than added as a new directive. For example,
    // default-src 'self' and script-src 'self' with digest D give "default-src 'self'; script-src
    // 'self' D".
    if (d.name == "script-src") {
      for (std::string_view digest : script_digests) {
        out += ' ';
        out += digest;
      }
    } else if (d.name == "style-src" && !style_source.empty()) {
      out += ' ';
      out += style_source;
    } else if (d.name == "connect-src") {
      for (const std::string& origin : more_connect) {
        out += ' ';
        out += origin;
      }
    }
  }
  return out;
}

namespace {

bool is_loopback_origin(std::string_view s) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("ws://")}) {
    const std::string_view host = "127.0.0.1:";
    if (s.substr(0, scheme.size()) != scheme) continue;
    std::string_view rest = s.substr(scheme.size());
    // When the scheme matches but the host does not, the word is refused at once; the other scheme
    // is not tried.
    if (rest.substr(0, host.size()) != host) return false;
    const std::string_view port = rest.substr(host.size());
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    return std::stoul(std::string(port)) <= 65535;
  }
  return false;
}

}  // namespace

std::vector<std::string> loopback_origins(std::string_view list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < list.size()) {
    // A word runs to the next space or to the end of the list. Doubled spaces give empty words,
    // which fail the scheme test.
    const size_t end = std::min(list.find(' ', i), list.size());
    const std::string_view word = list.substr(i, end - i);
    if (is_loopback_origin(word) && std::find(out.begin(), out.end(), word) == out.end()) {
      out.emplace_back(word);
    }
    // Past the last word, end + 1 exceeds the size and the loop stops.
    i = end + 1;
  }
  return out;
}

}  // namespace pel::desktop
