/*
 * Reads typed values out of a command's JSON argument object one key at a time, keeping only the
 * first failure. Each reader looks its key up through find, or through required, which also
 * records a missing key. After a failure, find returns null, so every later read yields its empty
 * default and the first message stays unchanged. An args value that is not an object is treated as
 * having no keys. Callers read every key and then call finish once.
 */
#include "desktop/args.h"

#include <algorithm>

namespace pel::desktop {
namespace {

// JSON text gives non-negative integers as unsigned; values built in code may be signed.
bool is_u64(const nlohmann::json& v) {
  // For example, a parsed JSON 5 is unsigned, while json(std::int64_t{5}) is signed but still
  // accepted, and -1 is refused.
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

std::string type_name(const nlohmann::json& v) {
  // This is checked before is_number_integer, so a non-negative signed value is named unsigned and
  // the next branch sees only negatives.
  if (is_u64(v)) return "an unsigned integer";
  if (v.is_number_integer()) return "a negative integer";
  if (v.is_number_float()) return "a floating-point number";
  if (v.is_string()) return "a string";
  if (v.is_boolean()) return "a boolean";
  if (v.is_array()) return "an array";
  if (v.is_object()) return "an object";
  return "null";
}

std::string expected(std::string_view what, const nlohmann::json& got) {
  return "expected " + std::string(what) + ", got " + type_name(got);
}

bool is_null_or_missing(const nlohmann::json* v) { return v == nullptr || v->is_null(); }

}  // namespace

void ArgDecoder::invalid(std::string_view key, std::string_view detail) {
  // Later failures are dropped, so the message names the earliest bad key in the order the command
  // read them.
  if (error_) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ +
           "`: " + std::string(detail);
}

const nlohmann::json* ArgDecoder::find(std::string_view key) const {
  // Once a failure is kept, every lookup looks missing, which is what makes later reads return
  // their defaults.
  if (error_ || !args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

const nlohmann::json* ArgDecoder::required(std::string_view key) {
  if (error_) return nullptr;
  const nlohmann::json* v = find(key);
  // A key that is present with a null value is returned here and left to the typed reader, which
  // refuses it as "got null".
  if (!v) invalid(key, "missing required key");
  return v;
}

nlohmann::json ArgDecoder::value(std::string_view key) {
  const nlohmann::json* v = required(key);
  // A missing key and an earlier failure both give a null json.
  return v ? *v : nlohmann::json();
}

nlohmann::json ArgDecoder::opt_value(std::string_view key) {
  const nlohmann::json* v = find(key);
  return v ? *v : nlohmann::json();
}

std::string ArgDecoder::string(std::string_view key) {
  const nlohmann::json* v = required(key);
  if (!v) return {};
  if (!v->is_string()) {
    invalid(key, expected("a string", *v));
    return {};
  }
  return v->get<std::string>();
}

bool ArgDecoder::boolean(std::string_view key) {
  const nlohmann::json* v = required(key);
  if (!v) return false;
  if (!v->is_boolean()) {
    invalid(key, expected("a boolean", *v));
    return false;
  }
  return v->get<bool>();
}

std::optional<std::string> ArgDecoder::opt_string(std::string_view key) {
  const nlohmann::json* v = find(key);
  // A missing key and an explicit null both mean absent, not an error.
  if (is_null_or_missing(v)) return std::nullopt;
  if (!v->is_string()) {
    invalid(key, expected("a string", *v));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::uint64_t ArgDecoder::u64(std::string_view key) {
  const nlohmann::json* v = required(key);
  if (!v) return 0;
  if (!is_u64(*v)) {
    invalid(key, expected("an unsigned integer", *v));
    return 0;
  }
  return v->get<std::uint64_t>();
}

std::optional<std::uint64_t> ArgDecoder::opt_u64(std::string_view key) {
  const nlohmann::json* v = find(key);
  if (is_null_or_missing(v)) return std::nullopt;
  if (!is_u64(*v)) {
    invalid(key, expected("an unsigned integer", *v));
    return std::nullopt;
  }
  return v->get<std::uint64_t>();
}

std::optional<bool> ArgDecoder::opt_bool(std::string_view key) {
  const nlohmann::json* v = find(key);
  if (is_null_or_missing(v)) return std::nullopt;
  if (!v->is_boolean()) {
    invalid(key, expected("a boolean", *v));
    return std::nullopt;
  }
  return v->get<bool>();
}

double ArgDecoder::f64(std::string_view key) {
  const nlohmann::json* v = required(key);
  if (!v) return 0;
  if (!v->is_number()) {
    invalid(key, expected("a number", *v));
    return 0;
  }
  // Integers are accepted too and converted to double.
  return v->get<double>();
}

std::vector<std::string> ArgDecoder::strings(std::string_view key) {
  const nlohmann::json* v = required(key);
  std::vector<std::string> out;
  if (!v) return out;
  // An empty array passes all_of and yields an empty list.
  const bool all_strings =
      v->is_array() &&
      std::all_of(v->begin(), v->end(), [](const nlohmann::json& i) { return i.is_string(); });
  if (!all_strings) {
    invalid(key, expected("an array of strings", *v));
    return out;
  }
  out.reserve(v->size());
  for (const nlohmann::json& item : *v) out.push_back(item.get<std::string>());
  return out;
}

std::optional<std::vector<std::uint8_t>> ArgDecoder::opt_bytes(std::string_view key) {
  const nlohmann::json* v = find(key);
  if (is_null_or_missing(v)) return std::nullopt;
  if (!v->is_array()) {
    invalid(key, expected("an array of bytes", *v));
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const nlohmann::json& item : *v) {
    // For example, [0, 255] gives two bytes, while 256, -1, 1.5 or "a" fails the whole key and
    // returns nullopt.
    if (!is_u64(item) || item.get<std::uint64_t>() > 255) {
      invalid(key, "expected an array of integers from 0 to 255");
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return out;
}

}  // namespace pel::desktop
