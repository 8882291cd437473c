#pragma once
// The page's request record and the answer handed back to it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace pel::net {

struct NetRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;  // in the page's order
  std::optional<std::string> body;
};

struct NetResponse {
  std::uint16_t status = 0;
  std::map<std::string, std::string> headers;  // lower-case names; the order carries no meaning
  std::string body;                            // valid UTF-8
};

// Decodes the command's `req` value: an object with `url`, `method`, optional `headers` (object
// of strings) and optional `body` (string or null), other keys ignored; or an array of exactly
// those four values in that order. The error is the decoder's detail (such as "missing field
// `method`") for the router's invalid-arguments message.
Result<NetRequest> decode_net_request(const json& value);

// {"status", "headers", "body"} in that order. Takes the response so that its body, which may
// be tens of megabytes, is moved rather than copied.
ordered_json to_json(NetResponse&& response);

}  // namespace pel::net
