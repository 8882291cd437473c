#include <gtest/gtest.h>

#include <string>

#include "ocr/base64.h"

namespace pel::ocr {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xef", "++8="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode_base64(bytes_of(plain)), encoded);
    auto decoded = decode_base64(encoded);
    ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), bytes_of(plain)) << encoded;
  }
}

TEST(Base64, RejectsEverythingThatIsNotCanonical) {
  const std::string_view cases[] = {
      "Zm9vYmE",    // padding left out
      "Zg",         // padding left out, short group
      "Zm9v YmFy",  // a space
      "Zm9vYm\nF",  // a line break
      "Zm9-",       // URL-safe alphabet
      "Zm9_",       // URL-safe alphabet
      "Zg=a",       // data after padding
      "Zg==Zm9v",   // padding before the end
      "Z===",       // three padding characters
      "====",       // padding only
      "QR==",       // non-zero bits after the last byte ("QQ==" is canonical)
      "Zm9=",       // same, with one padding character ("Zm8=" is canonical)
      "data:image/png;base64,Zm9v",
  };
  for (std::string_view text : cases) {
    auto decoded = decode_base64(text);
    EXPECT_FALSE(decoded) << '"' << text << "\" was accepted";
    if (!decoded) {
      EXPECT_FALSE(decoded.error().empty());
    }
  }
}

}  // namespace
}  // namespace pel::ocr
