#include <gtest/gtest.h>

#include "ocr/bounded_size.h"

namespace pel::ocr {
namespace {

TEST(RecognitionSize, KeepsPicturesWithinTheBoundAndScalesLargerOnesToIt) {
  struct Case {
    PictureSize picture, recognised;
  };
  const Case cases[] = {
      {{360, 100}, {360, 100}},
      {{3840, 2160}, {3840, 2160}},
      {{4096, 4096}, {4096, 4096}},
      {{10000, 10000}, {4096, 4096}},
      {{20000, 5000}, {8192, 2048}},
      // Too wide for the recogniser although few pixels: the side bound decides.
      {{65534, 200}, {32767, 100}},
      {{1, 4000000}, {1, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width) + "×" + std::to_string(c.picture.height));
    EXPECT_EQ(recognition_size(c.picture.width, c.picture.height), c.recognised);
  }
}

RgbaImage picture(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
  return RgbaImage{std::move(pixels), w, h};
}

TEST(Shrink, AveragesTheCoveredPixelsWeightedByOpacity) {
  // 4 × 2: a black and a white square of 2 × 2, the black one's right column transparent.
  const RgbaImage image =
      picture(4, 2, {0, 0, 0, 255, 9, 9, 9, 0, 255, 255, 255, 255, 255, 255, 255, 255,
                     0, 0, 0, 255, 9, 9, 9, 0, 255, 255, 255, 255, 255, 255, 255, 255});
  Result<RgbaImage> half = shrink(image, {2, 1});
  ASSERT_TRUE(half) << half.error();
  EXPECT_EQ(half.value().width, 2u);
  EXPECT_EQ(half.value().height, 1u);
  // The transparent pixels add no colour: the text's edge stays black, half covered.
  EXPECT_EQ(half.value().pixels, (std::vector<std::uint8_t>{0, 0, 0, 128, 255, 255, 255, 255}));

  // A size that does not divide the picture: 3 × 1 from 4 columns, every pixel still covered.
  Result<RgbaImage> third = shrink(image, {3, 1});
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third.value().pixels.size(), 3u * 4);
  EXPECT_EQ(third.value().pixels[0], 0);
  EXPECT_EQ(third.value().pixels[11], 255);

  // A fully transparent area stays transparent.
  Result<RgbaImage> clear = shrink(picture(2, 1, {5, 5, 5, 0, 7, 7, 7, 0}), {1, 1});
  ASSERT_TRUE(clear) << clear.error();
  EXPECT_EQ(clear.value().pixels[3], 0);
}

TEST(BoundForRecognition, ReturnsSmallPicturesAsTheyAreAndLargeOnesAtTheBound) {
  RgbaImage small = picture(2, 1, {1, 2, 3, 255, 4, 5, 6, 255});
  Result<RgbaImage> same = bound_for_recognition(small);
  ASSERT_TRUE(same);
  EXPECT_EQ(same.value().pixels, small.pixels);

  RgbaImage large{std::vector<std::uint8_t>(std::size_t{8192} * 4100 * 4, 200), 8192, 4100};
  Result<RgbaImage> bounded = bound_for_recognition(std::move(large));
  ASSERT_TRUE(bounded) << bounded.error();
  EXPECT_EQ(recognition_size(8192, 4100), (PictureSize{5789, 2897}));
  EXPECT_EQ(bounded.value().width, 5789u);
  EXPECT_EQ(bounded.value().height, 2897u);
  EXPECT_LE(std::uint64_t{bounded.value().width} * bounded.value().height, kMaxRecognitionPixels);
  EXPECT_EQ(bounded.value().pixels[0], 200);
}

}  // namespace
}  // namespace pel::ocr
