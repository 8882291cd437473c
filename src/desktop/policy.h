#pragma once
// The content security policy sent with every page.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/config.h"

namespace pel::desktop {

// Joins the directives in their order ("; " between directives, single spaces between sources,
// no trailing semicolon). The digests of the injected scripts are added to script-src, so that
// 'unsafe-inline' does not take effect for scripts; a non-empty style_source (a nonce or hash
// source for the one page that needs it) is added to style-src; more_connect is added to
// connect-src.
std::string build_policy(std::span<const CspDirective> directives,
                         std::span<const std::string_view> script_digests,
                         std::string_view style_source = {},
                         std::span<const std::string> more_connect = {});

// The loopback origins named in a space-separated list ("http://127.0.0.1:<port>" or
// "ws://127.0.0.1:<port>", port 1 to 65535), in order, each once. Anything else in the list is
// left out, so the list can open the policy to a port of this machine's loopback address and to
// nothing more.
std::vector<std::string> loopback_origins(std::string_view list);

}  // namespace pel::desktop
