#pragma once
// The content security policy sent with every page.

#include <span>
#include <string>
#include <string_view>

#include "desktop/config.h"

namespace pel::desktop {

// Joins the directives in their order ("; " between directives, single spaces between sources,
// no trailing semicolon). The digests of the injected scripts are added to script-src, so that
// 'unsafe-inline' does not take effect for scripts; a non-empty style_source (a nonce or hash
// source for the one page that needs it) is added to style-src.
std::string build_policy(std::span<const CspDirective> directives,
                         std::span<const std::string_view> script_digests,
                         std::string_view style_source = {});

}  // namespace pel::desktop
