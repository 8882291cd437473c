#include "ocr/grey_page.h"

#include <gtest/gtest.h>

#include <string>

#include "ocr/decoders.h"
#include "test_support.h"

namespace pel::ocr {
namespace {

GreyImage canvas(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  return {std::vector<std::uint8_t>(std::size_t{width} * height, value), width, height};
}

void fill(GreyImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
          std::uint8_t value) {
  for (std::uint32_t row = y; row < y + h; ++row) {
    for (std::uint32_t col = x; col < x + w; ++col) image.pixels[row * image.width + col] = value;
  }
}

int at(const GreyImage& image, std::uint32_t x, std::uint32_t y) {
  return image.pixels[std::size_t{y} * image.width + x];
}

// Three "letters" (3 × 7 strokes) of one value inside a box, the way a word sits on a button.
void letters(GreyImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t value) {
  for (std::uint32_t i = 0; i < 3; ++i) fill(image, x + i * 6, y, 3, 7, value);
}

TEST(GreyOverWhite, CompositesAlphaOverPaper) {
  RgbaImage image{{0,   0, 0, 0,   0, 0,   0, 255, 0, 0, 0,   128, 255, 255, 255, 255,
                   255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 200, 10,  10,  0},
                  8,
                  1};
  const GreyImage grey = grey_over_white(image);
  ASSERT_EQ(grey.pixels.size(), 8u);
  // transparent black is paper; opaque black stays black; half-transparent black is mid grey;
  // colours weigh green most and blue least; a transparent colour is paper too.
  const int expected[] = {255, 0, 127, 255, 77, 150, 29, 255};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(grey.pixels[i], expected[i], 1) << i;
}

TEST(UpscaleFactor, EnlargesUpToAFullScreenAndWithinTheSideLimit) {
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> cases[] = {
      {80, 24, 2},      // a button
      {420, 150, 2},    // a dialog
      {1920, 1080, 2},  // a full-HD screen: 3840 × 2160 after enlarging
      {1921, 1080, 1},  // just over that many pixels
      {2560, 1440, 1},  // a larger screen keeps its size
      {16383, 10, 2},   // 32766 wide after enlarging
      {16384, 10, 1},   // would be 32768, past what the engine reads
      {10, 16384, 1},
  };
  for (const auto& [width, height, factor] : cases) {
    EXPECT_EQ(upscale_factor(width, height), factor) << width << "×" << height;
  }
}

TEST(Enlarge, InterpolatesBetweenSamplesAndKeepsEdges) {
  GreyImage row{{0, 255}, 2, 1};
  const GreyImage twice = enlarge(row, 2);
  ASSERT_EQ(twice.width, 4u);
  ASSERT_EQ(twice.height, 2u);
  // Output samples sit at -0.25, 0.25, 0.75 and 1.25 source pixels; the outer ones are clamped.
  const int expected[] = {0, 64, 191, 255};
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(at(twice, x, y), expected[x]) << x << "," << y;
  }
  const GreyImage same = enlarge(row, 1);
  EXPECT_EQ(same.pixels, row.pixels);

  GreyImage flat = canvas(5, 3, 77);
  const GreyImage flat3 = enlarge(flat, 3);
  ASSERT_EQ(flat3.width, 15u);
  ASSERT_EQ(flat3.height, 9u);
  for (std::uint8_t v : flat3.pixels) ASSERT_EQ(v, 77);
}

TEST(EvenOutContrast, WhitensGroundsAndInvertsBoxesOfLightText) {
  struct Probe {
    std::uint32_t x, y;
    int low, high;  // expected value range afterwards
  };
  struct Case {
    const char* name;
    GreyImage scene;
    std::size_t boxes;
    std::vector<Probe> probes;
  };
  auto button = [] {  // white word on a blue-grey button on a light page
    GreyImage s = canvas(80, 40, 245);
    fill(s, 10, 10, 50, 20, 99);
    letters(s, 20, 16, 255);
    return s;
  };
  auto dark_page = [] {  // a dark theme: light text straight on the dark ground
    GreyImage s = canvas(60, 30, 30);
    letters(s, 10, 10, 210);
    return s;
  };
  auto grey_words = [] {  // grey hint text on a light panel
    GreyImage s = canvas(60, 30, 242);
    letters(s, 10, 10, 128);
    return s;
  };
  auto framed = [] {  // a light button with a grey frame and dark text
    GreyImage s = canvas(80, 40, 250);
    fill(s, 10, 10, 50, 20, 120);
    fill(s, 11, 11, 48, 18, 235);
    letters(s, 20, 16, 20);
    return s;
  };
  auto form = [] {  // a dark panel with a light label and a white field holding dark text
    GreyImage s = canvas(100, 50, 30);
    letters(s, 6, 6, 210);
    fill(s, 30, 25, 60, 16, 250);
    letters(s, 40, 29, 20);
    return s;
  };
  auto slanted = [] {  // a dark board turned a little, as in a photograph: not an upright box
    GreyImage s = canvas(90, 40, 245);
    for (std::uint32_t row = 0; row < 30; ++row) fill(s, 8 + row / 3, 5 + row, 60, 1, 40);
    letters(s, 26, 16, 250);
    return s;
  };
  auto bar = [] {  // a solid dark bar with nothing inside
    GreyImage s = canvas(80, 40, 250);
    fill(s, 10, 10, 50, 20, 40);
    return s;
  };
  auto badge = [] {  // a small dark badge: an icon, not a box of text
    GreyImage s = canvas(40, 30, 250);
    fill(s, 10, 10, 12, 8, 40);
    fill(s, 14, 12, 3, 3, 250);
    return s;
  };
  const Case cases[] = {
      {"button", button(), 1, {{12, 12, 250, 255}, {21, 18, 0, 5}, {2, 2, 255, 255}}},
      {"dark page", dark_page(), 1, {{2, 2, 250, 255}, {11, 12, 0, 60}}},
      {"grey words", grey_words(), 0, {{2, 2, 255, 255}, {11, 12, 0, 90}}},
      {"framed light button", framed(), 0, {{10, 10, 0, 120}, {12, 12, 250, 255}, {21, 18, 0, 20}}},
      {"form", form(), 1, {{2, 2, 250, 255}, {7, 8, 0, 60}, {32, 27, 250, 255}, {41, 31, 0, 20}}},
      {"slanted board", slanted(), 0, {{27, 18, 250, 255}, {12, 8, 0, 40}}},
      {"solid bar", bar(), 0, {{20, 20, 0, 40}}},
      {"small badge", badge(), 0, {{10, 10, 0, 40}, {15, 13, 250, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GreyImage scene = c.scene;
    EXPECT_EQ(even_out_contrast(scene), c.boxes);
    ASSERT_EQ(scene.pixels.size(), c.scene.pixels.size());
    for (const Probe& p : c.probes) {
      const int v = at(scene, p.x, p.y);
      EXPECT_TRUE(v >= p.low && v <= p.high) << "(" << p.x << "," << p.y << ") = " << v;
    }
  }
}

TEST(EvenOutContrast, LeavesFlatAndEmptyPicturesAlone) {
  GreyImage empty;
  EXPECT_EQ(even_out_contrast(empty), 0u);
  GreyImage flat = canvas(30, 20, 12);
  EXPECT_EQ(even_out_contrast(flat), 0u);
  for (std::uint8_t v : flat.pixels) ASSERT_EQ(v, 12);
}

// A page lit from one side: its ground runs from white to dark grey, and letters on it are 40
// levels darker than the ground around them, so the letters at the dark end are lighter than the
// ground at the light end. Evened out, every letter is black and all ground white.
TEST(ThresholdLocally, FindsInkAcrossUnevenLight) {
  GreyImage page = canvas(400, 60, 0);
  for (std::uint32_t y = 0; y < 60; ++y) {
    for (std::uint32_t x = 0; x < 400; ++x) {
      page.pixels[y * 400 + x] = static_cast<std::uint8_t>(250 - x * 190 / 400);
    }
  }
  for (std::uint32_t x0 : {20u, 200u, 360u}) {
    for (std::uint32_t y = 20; y < 40; ++y) {
      for (std::uint32_t x = x0; x < x0 + 4; ++x) page.pixels[y * 400 + x] -= 40;
    }
  }
  const GreyImage even = threshold_locally(page);
  ASSERT_EQ(even.width, 400u);
  ASSERT_EQ(even.height, 60u);
  for (std::uint32_t x0 : {20u, 200u, 360u}) {
    EXPECT_EQ(at(even, x0 + 1, 30), 0) << x0;
    EXPECT_EQ(at(even, x0 + 20, 30), 255) << x0;
    EXPECT_EQ(at(even, x0 + 1, 5), 255) << x0;
  }
  std::size_t black = 0;
  for (std::uint8_t v : even.pixels) black += v == 0 ? 1 : 0;
  EXPECT_EQ(black, 3u * 4 * 20);
  EXPECT_TRUE(threshold_locally(canvas(0, 0, 0)).pixels.empty());
}

// Screen pictures, lossy ones included, against photographs with their sensor noise.
TEST(LooksLikePhoto, TellsPhotographsFromScreenPictures) {
  const std::pair<std::string, bool> bench[] = {
      {"dialog.png", false}, {"window.png", false},     {"desktop.png", false},
      {"sign.jpg", true},    {"street_sign.jpg", true}, {"screen_photo.jpg", true},
  };
  for (const auto& [name, photo] : bench) {
    auto picture = decode_picture(test::read_bench_picture(name));
    ASSERT_TRUE(picture) << name << ": " << picture.error();
    EXPECT_EQ(looks_like_photo(grey_over_white(picture.value())), photo) << name;
  }
  for (const char* name : {"two_lines.jpg", "two_lines.webp", "interface.png"}) {
    auto picture = decode_picture(test::read_fixture(name));
    ASSERT_TRUE(picture) << name << ": " << picture.error();
    EXPECT_FALSE(looks_like_photo(grey_over_white(picture.value()))) << name;
  }
  EXPECT_FALSE(looks_like_photo(canvas(1, 1, 0)));
  EXPECT_FALSE(looks_like_photo(canvas(0, 0, 0)));
}

}  // namespace
}  // namespace pel::ocr
