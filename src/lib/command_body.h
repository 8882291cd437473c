#pragma once
// The shape every command body shares: decode the arguments into the body's own struct, run the
// body, and turn its value into the reply's JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "desktop/args.h"
#include "desktop/desktop.h"
#include "util/json.h"
#include "util/result.h"

namespace pel::lib {

// For commands that read no arguments.
inline Result<Unit> no_args(desktop::ArgDecoder&) { return Unit{}; }

// Reply values of the plain kinds; each subsystem's records add their own to_json beside them.
inline ordered_json to_reply(const std::string& v) { return v; }
inline ordered_json to_reply(std::uint64_t v) { return v; }
inline ordered_json to_reply(Unit) { return nullptr; }
inline ordered_json to_reply(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
inline ordered_json to_reply(ordered_json v) { return v; }

// decode(args) gives the argument struct or the invalid-args error; then body(struct) runs.
template <class Decode, class Body>
Result<ordered_json> decode_and_run(desktop::ArgDecoder& args, Decode&& decode, Body&& body) {
  auto decoded = decode(args);
  if (!decoded) return Error{decoded.error()};
  auto result = body(std::move(decoded).value());
  if (!result) return Error{result.error()};
  return to_reply(std::move(result).value());
}

// Sends a main command's answer: its value, or its error string.
inline void reply_with(desktop::Reply& reply, const Result<ordered_json>& result) {
  if (result) {
    reply.resolve(result.value());
  } else {
    reply.reject(result.error());
  }
}

}  // namespace pel::lib
