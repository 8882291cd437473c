#pragma once
// Decoding a command's JSON arguments, for the application's commands and the layer's own alike,
// so both answer a bad argument with the same text.
//
// Keys a command does not read are ignored; an optional argument accepts a missing key and null
// alike; a missing required key or a value of the wrong type is the invalid-args error naming
// the key and the command. The decoder keeps the first failure and answers every later read
// with an empty value, so a command's argument struct is built in one expression, in the order
// of its keys, and checked once by finish().

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace pel::desktop {

class ArgDecoder {
 public:
  ArgDecoder(const nlohmann::json& args, std::string_view command)
      : args_(args), command_(command) {}

  std::string string(std::string_view key);
  std::optional<std::string> opt_string(std::string_view key);
  std::uint64_t u64(std::string_view key);
  std::optional<std::uint64_t> opt_u64(std::string_view key);
  std::optional<bool> opt_bool(std::string_view key);
  double f64(std::string_view key);
  bool boolean(std::string_view key);
  std::vector<std::string> strings(std::string_view key);
  std::optional<std::vector<std::uint8_t>> opt_bytes(std::string_view key);
  // The raw value of a required key, for a record decoded by its own subsystem.
  nlohmann::json value(std::string_view key);
  // Any value of an optional key; null when it is missing.
  nlohmann::json opt_value(std::string_view key);

  // Records a failure of `key` found by such a decoder (unless an earlier one is kept).
  void invalid(std::string_view key, std::string_view detail);
  bool failed() const { return error_.has_value(); }

  // The decoded arguments, or the first failure.
  template <class T>
  Result<T> finish(T value) const {
    if (error_) return Error{*error_};
    return value;
  }

 private:
  const nlohmann::json* find(std::string_view key) const;
  // The value of a required key, or null after recording it as missing.
  const nlohmann::json* required(std::string_view key);

  const nlohmann::json& args_;
  std::string command_;
  std::optional<std::string> error_;
};

}  // namespace pel::desktop
