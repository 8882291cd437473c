#pragma once
// Decoding a command's JSON arguments. Keys a command does not read are ignored; an optional
// argument accepts a missing key and null alike; a missing required key or a value of the wrong
// type is the invalid-args error naming the key and the command.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace pel::lib {

class Args {
 public:
  Args(const nlohmann::json& args, std::string_view command) : args_(args), command_(command) {}

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> opt_string(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  Result<double> f64(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;
  Result<std::optional<std::vector<std::uint8_t>>> opt_bytes(std::string_view key) const;
  // The raw value of a required key, for records decoded by their own subsystem.
  Result<nlohmann::json> value(std::string_view key) const;

  Error invalid(std::string_view key, std::string_view detail) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  const nlohmann::json& args_;
  std::string command_;
};

}  // namespace pel::lib
