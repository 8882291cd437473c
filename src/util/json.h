#pragma once
// JSON helpers shared by every native folder. Text that reaches the pages may carry invalid
// UTF-8 (clipboard, engine output, paths), so every dump replaces bad bytes instead of throwing.

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pel {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

template <class J>
std::string dump_json(const J& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace json_detail {

// Counts what the serializer would write, so that the text can be sized once.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char) override { ++size; }
  void write_characters(const char*, std::size_t length) override { size += length; }
  std::size_t size = 0;
};

// Appends to a string whose room was reserved beforehand.
class AppendingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit AppendingOutput(std::string& out) : out_(out) {}
  void write_character(char c) override { out_.push_back(c); }
  void write_characters(const char* s, std::size_t length) override { out_.append(s, length); }

 private:
  std::string& out_;
};

template <class J>
void serialize(const J& value, nlohmann::detail::output_adapter_t<char> out) {
  nlohmann::detail::serializer<J> s(std::move(out), ' ', nlohmann::json::error_handler_t::replace);
  s.dump(value, false, false, 0);
}

}  // namespace json_detail

// before + dump_json(value) + after, built as one string allocated once at its final size: a
// value holding a large text (a site's answer) is never copied into a second whole value nor
// into a string that grows by doubling.
template <class J>
std::string dump_json_framed(std::string_view before, const J& value, std::string_view after) {
  auto counter = std::make_shared<json_detail::CountingOutput>();
  json_detail::serialize(value, counter);
  std::string out;
  out.reserve(before.size() + counter->size + after.size());
  out.append(before);
  json_detail::serialize(value, std::make_shared<json_detail::AppendingOutput>(out));
  out.append(after);
  return out;
}

}  // namespace pel
