#pragma once
// Checks on what a page may put into a request and on what a response may hand back. The page's
// method and header texts go onto the wire verbatim, so anything that could end a line or the
// header block is refused before a connection is opened.

#include <string_view>

namespace pel::net {

// An HTTP token (RFC 9110): one or more of ALPHA, DIGIT and !#$%&'*+-.^_`|~
bool is_http_token(std::string_view text);
// A header only the HTTP layer may set, because it frames the message or picks its target:
// Host, Content-Length, Transfer-Encoding, Connection, Upgrade, TE, Trailer, Keep-Alive and
// every Proxy-* header, in any letter case. A page that set Host could reach another virtual
// host on the site's address, and a Content-Length that disagrees with the body would put a
// second request into the stream.
bool is_transport_header(std::string_view name);
// A request header value: anything but CR, LF and NUL.
bool is_sendable_header_value(std::string_view value);
// A response header value handed to the page: only visible ASCII (32 to 126) and tabs.
bool is_visible_header_value(std::string_view value);

}  // namespace pel::net
