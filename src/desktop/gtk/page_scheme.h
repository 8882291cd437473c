#pragma once
// The pelundra:// scheme: serves the embedded pages of the configuration, each with its MIME type
// and the content security policy, and the files dropped on a window to that window's page. A
// path that is not in the asset table is a 404 and data that does not decompress is an error,
// never a short page. Every request is finished exactly once.

#include <webkit2/webkit2.h>

#include <span>
#include <string>

#include "desktop/config.h"
#include "desktop/dropped_files.h"

namespace pel::desktop::gtk {

// Registers the scheme on the context and marks it secure and CORS-enabled (WebKit skips the
// handler of a top-level load on a scheme that is neither). The configuration and the registry
// of dropped files must outlive the context. The loopback origins join the policy's
// connect-src.
void register_page_scheme(WebKitWebContext* context, const AppConfig& config, DroppedFiles& dropped,
                          std::span<const std::string> loopback_origins);

}  // namespace pel::desktop::gtk
