/*
 * Turns a JSON value into a NetRequest and a NetResponse back into JSON. decode_net_request
 * accepts either an object keyed by field name or a four-element array, and both lead to
 * decode_fields, which checks each value's JSON type and reports mismatches such as "invalid type:
 * integer, expected a string". to_json moves the response body into its output.
 */
#include "net/net_request.h"

namespace pel::net {
namespace {

// Names a value's kind for error text; signed and unsigned integers both read "integer", and types
// with no case here, such as binary, read "value".
std::string kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& v, const char* expected) {
  return "invalid type: " + kind_of(v) + ", expected " + expected;
}

Result<std::string> decode_string(const json& v) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<NetRequest> decode_fields(const json& url, const json& method, const json* headers,
                                 const json* body) {
  NetRequest req;
  auto u = decode_string(url);
  if (!u) return err(u.error());
  req.url = std::move(u).value();
  auto m = decode_string(method);
  if (!m) return err(m.error());
  req.method = std::move(m).value();
  // A null headers or body value counts the same as an absent one.
  if (headers != nullptr && !headers->is_null()) {
    if (!headers->is_object()) return err(invalid_type(*headers, "a map"));
    for (const auto& [name, value] : headers->items()) {
      // A non-string header value fails the whole decode; numbers and booleans are not converted.
      auto s = decode_string(value);
      if (!s) return err(s.error());
      req.headers.emplace_back(name, std::move(s).value());
    }
  }
  if (body != nullptr && !body->is_null()) {
    auto b = decode_string(*body);
    if (!b) return err(b.error());
    req.body = std::move(b).value();
  }
  return req;
}

}  // namespace

Result<NetRequest> decode_net_request(const json& value) {
  if (value.is_array()) {
    if (value.size() != 4) {
      return err("invalid length " + std::to_string(value.size()) +
                 ", expected struct NetRequest with 4 elements");
    }
    // Passing the last two elements by pointer lets decode_fields treat a null there as absent, as
    // in the object form.
    return decode_fields(value[0], value[1], &value[2], &value[3]);
  }
  if (!value.is_object()) return err(invalid_type(value, "struct NetRequest"));
  auto find = [&](const char* key) -> const json* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  const json* url = find("url");
  // The url field is checked first, so when both fields are missing the error names `url`.
  if (url == nullptr) return err("missing field `url`");
  const json* method = find("method");
  if (method == nullptr) return err("missing field `method`");
  return decode_fields(*url, *method, find("headers"), find("body"));
}

ordered_json to_json(NetResponse&& response) {
  ordered_json headers = ordered_json::object();
  // NetResponse keeps headers in a std::map, so the output object lists them sorted by name.
  for (const auto& [name, value] : response.headers) headers[name] = value;
  ordered_json out = ordered_json::object();
  out["status"] = response.status;
  out["headers"] = std::move(headers);
  out["body"] = std::move(response.body);
  return out;
}

}  // namespace pel::net
