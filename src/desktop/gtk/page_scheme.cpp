#include "desktop/gtk/page_scheme.h"

#include <memory>
#include <string>
#include <string_view>

#include "desktop/assets.h"
#include "desktop/gtk/file_drop.h"
#include "desktop/gtk/gobject.h"
#include "desktop/ipc.h"
#include "desktop/policy.h"

namespace pel::desktop::gtk {
namespace {

struct PageScheme {
  const AppConfig& config;
  DroppedFiles& dropped;
  const std::string policy;  // the same for every page
};

// The status text is "OK" only for 200 and "Not Found" for anything else. An empty policy leaves
// out the Content-Security-Policy header, which the 404 and dropped-file answers rely on.
void respond(WebKitURISchemeRequest* request, int status, std::string_view type,
             GInputStream* stream, gint64 size, const std::string& policy,
             const char* cache = "no-cache") {
  GObjectPtr<WebKitURISchemeResponse> response =
      adopt(webkit_uri_scheme_response_new(stream, size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", cache);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish(WebKitURISchemeRequest* request, int status, std::string_view type, std::string body,
            const std::string& policy) {
  // The body moves into a heap string whose buffer backs the GBytes without a copy. The free
  // function deletes the string once the last reference to the bytes is gone.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  // The memory stream keeps its own reference to the bytes, so dropping this one leaves the data
  // alive until WebKit has read it.
  g_bytes_unref(bytes);
  respond(request, status, type, stream.get(), size, policy);
}

// A file dropped on the requesting page's window, read from disk as WebKit consumes it, so a
// video of a gigabyte never sits in memory here. Kept out of every cache: its address is good for
// one read.
void serve_dropped(WebKitURISchemeRequest* request, DroppedFiles& dropped) {
  Result<OpenedFile> file = open_dropped_file(request, dropped);
  if (!file) {
    // A failed lookup or open reports its error text as the 404 body.
    finish(request, 404, "text/plain; charset=utf-8", file.error(), {});
    return;
  }
  const OpenedFile& f = file.value();
  respond(request, 200, f.type.empty() ? "application/octet-stream" : f.type, f.stream.get(),
          static_cast<gint64>(f.size), {}, "no-store");
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const PageScheme*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view u = uri ? uri : "";
  const std::string_view p = path ? path : "/";
  // substr clamps to the path's length, so a path shorter than the prefix just fails the
  // comparison. Other origins never reach a dropped file.
  if (is_own_page(u) && p.substr(0, kDroppedFilesPath.size()) == kDroppedFilesPath) {
    serve_dropped(request, scheme->dropped);
    return;
  }
  const EmbeddedAsset* asset = is_own_page(u) || u == kOrigin
                                   ? find_asset(scheme->config.assets, path ? path : "/")
                                   : nullptr;
  if (!asset) {
    finish(request, 404, "text/plain; charset=utf-8", "not found", {});
    return;
  }
  Result<std::string> body = decompress_asset(*asset);
  if (!body) {
    // Decompression failure ends the request with a GIO invalid-data error rather than an HTTP
    // status.
    GErrorPtr e(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, body.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, e.get());
    return;
  }
  finish(request, 200, mime_for_path(asset->path), std::move(body.value()), scheme->policy);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const AppConfig& config, DroppedFiles& dropped,
                          std::span<const std::string> loopback_origins) {
  auto* scheme = new PageScheme{
      config, dropped, build_policy(config.csp, config.script_digests, {}, loopback_origins)};
  // WebKit owns the PageScheme from here and deletes it through the destroy callback.
  webkit_web_context_register_uri_scheme(context, "pelundra", &serve, scheme,
                                         [](gpointer p) { delete static_cast<PageScheme*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "pelundra");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "pelundra");
}

}  // namespace pel::desktop::gtk
