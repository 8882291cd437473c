#include <gtest/gtest.h>

#include <string>

#include "ocr/decoders.h"
#include "ocr/png_encode.h"

namespace pel::ocr {
namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(EncodePng, WritesAPlainRgbaPngThatDecodesToTheSamePixels) {
  const std::uint32_t width = 7;
  const std::uint32_t height = 5;
  std::vector<std::uint8_t> pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);

  auto png = encode_png(pixels, width, height);
  ASSERT_TRUE(png) << png.error();
  const auto& b = png.value();

  // Chunks: IHDR, one or more IDAT, IEND, nothing else.
  std::vector<std::string> chunks;
  std::size_t first_idat = 0;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint32_t length = be32(b, at);
    const std::string type(b.begin() + static_cast<long>(at) + 4,
                           b.begin() + static_cast<long>(at) + 8);
    if (type == "IDAT" && first_idat == 0) first_idat = at + 8;
    chunks.push_back(type);
    at += 12 + std::size_t{length};
  }
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
  EXPECT_EQ(be32(b, 16), width);
  EXPECT_EQ(be32(b, 20), height);
  EXPECT_EQ(b[24], 8);  // bit depth
  EXPECT_EQ(b[25], 6);  // truecolour with alpha
  EXPECT_EQ(b[28], 0);  // no interlace
  ASSERT_NE(first_idat, 0u);
  // zlib stream at the fastest level (libpng may shrink the window of small pictures, so only
  // the method and the level bits of the header are fixed).
  EXPECT_EQ(b[first_idat] & 0x0F, 8);
  EXPECT_EQ(b[first_idat + 1] >> 6, 0);

  auto decoded = decode_png(b);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded.value().width, width);
  EXPECT_EQ(decoded.value().height, height);
  EXPECT_EQ(decoded.value().pixels, pixels);
}

TEST(EncodePng, RefusesEmptyOrShortInput) {
  const std::vector<std::uint8_t> pixels(4 * 4 * 4 - 1);
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case c : {Case{0, 4}, Case{4, 0}, Case{4, 4}}) {
    auto png = encode_png(pixels, c.width, c.height);
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().rfind("png encode failed: ", 0), 0u) << png.error();
  }
}

}  // namespace
}  // namespace pel::ocr
