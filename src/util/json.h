#pragma once
// JSON helpers shared by every native folder. Text that reaches the pages may carry invalid
// UTF-8 (clipboard, engine output, paths), so every dump replaces bad bytes instead of throwing.

#include <nlohmann/json.hpp>
#include <string>

namespace pel {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

template <class J>
std::string dump_json(const J& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pel
