/*
 * Reads typed values from a command's JSON argument object. Each accessor looks the key up with
 * find, checks presence and type, and builds the value; the opt_ forms give an empty optional for
 * a missing key or null, the others fail on a missing key. Every error is built by invalid, so it
 * names both the key and the command. When the arguments are not an object, find finds nothing:
 * required keys report missing and optional ones come back empty.
 */
#include "lib/args.h"

namespace pel::lib {
namespace {

// JSON text gives non-negative integers as unsigned; values built in code may be signed.
bool is_u64(const nlohmann::json& v) {
  // Example: parsed 5 is unsigned and passes; a signed 5 built in code passes the second test; a
  // signed -1 fails both.
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

std::string type_name(const nlohmann::json& v) {
  // Tested first, so a non-negative signed integer is named unsigned and only a negative one
  // reaches the next line.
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

}  // namespace

Error Args::invalid(std::string_view key, std::string_view detail) const {
  // Example: key "text" with detail "missing required key" for command "translate" gives "invalid
  // args `text` for command `translate`: missing required key".
  return err("invalid args `" + std::string(key) + "` for command `" + command_ +
             "`: " + std::string(detail));
}

const nlohmann::json* Args::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  // The pointer aims into args_, which is held by reference, so it stays valid only while the
  // caller's JSON lives.
  return it == args_.end() ? nullptr : &*it;
}

Result<nlohmann::json> Args::value(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return invalid(key, "missing required key");
  return *v;
}

Result<std::string> Args::string(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return invalid(key, "missing required key");
  if (!v->is_string()) return invalid(key, expected("a string", *v));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::opt_string(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid(key, expected("a string", *v));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::uint64_t> Args::u64(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return invalid(key, "missing required key");
  if (!is_u64(*v)) return invalid(key, expected("an unsigned integer", *v));
  return v->get<std::uint64_t>();
}

Result<std::optional<std::uint64_t>> Args::opt_u64(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::uint64_t>();
  if (!is_u64(*v)) return invalid(key, expected("an unsigned integer", *v));
  return std::optional<std::uint64_t>(v->get<std::uint64_t>());
}

Result<double> Args::f64(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return invalid(key, "missing required key");
  // Any number passes, integers included, and is converted to double.
  if (!v->is_number()) return invalid(key, expected("a number", *v));
  return v->get<double>();
}

Result<std::vector<std::string>> Args::strings(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return invalid(key, "missing required key");
  if (!v->is_array()) return invalid(key, expected("an array of strings", *v));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const nlohmann::json& item : *v) {
    // The message names the type of the whole array, so ["a", 1] gives "expected an array of
    // strings, got an array".
    if (!item.is_string()) return invalid(key, expected("an array of strings", *v));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::optional<std::vector<std::uint8_t>>> Args::opt_bytes(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::vector<std::uint8_t>>();
  if (!v->is_array()) return invalid(key, expected("an array of bytes", *v));
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const nlohmann::json& item : *v) {
    // 256 fails the range test, while -1 and a float such as 3.0 fail is_u64, so only integers 0
    // to 255 get through.
    if (!is_u64(item) || item.get<std::uint64_t>() > 255) {
      return invalid(key, "expected an array of integers from 0 to 255");
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return std::optional<std::vector<std::uint8_t>>(std::move(out));
}

}  // namespace pel::lib
