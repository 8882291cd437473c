#include "os/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "util/json.h"

namespace pel::os {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalBadSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"x\xF0\x9F\x98", "x" + fffd},         // truncated 4-byte sequence: one
      {"\xC0\x80", fffd + fffd},             // overlong: two
      {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate: three
      {"\xF5", fffd},                        // past U+10FFFF lead
      {"\xE2\x82"
       "A",
       fffd + "A"},                                     // cut short by an ASCII byte: one, not two
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\"q\" \\ \b\f\n\r\t \x01\x1F\x7F", "\"q\" \\ \b\f\n\r\t \x01\x1F\x7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    // The size counted ahead is what the JSON text of the decoded string takes, quotes aside.
    EXPECT_EQ(utf8_lossy_json_size(c.in) + 2, dump_json(json(c.out)).size()) << c.out;
  }
}

TEST(Utf8Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u2003 a b\u00A0\n", "a b"},
      {" \r\n\t", ""},
      {"\u3000x\u202F", "x"},
      {"a\u200Bb", "a\u200Bb"},                        // zero-width space is not white space
      {"\u200B", "\u200B"},                            // neither at an end
      {" \xFF ", "\xFF"},                              // trimming stops at a bad byte, around it
      {"\xE2\x80 ", "\xE2\x80"},                       // and never cuts into a truncated sequence
      {std::string(" \0 ", 3), std::string("\0", 1)},  // NUL is kept
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_space(in), out) << in;
}

}  // namespace
}  // namespace pel::os
