// The pure parts of a screen capture: display placement, stitching, the crop of a pick, monitor
// order and X11 pixel conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ocr/canvas.h"
#include "ocr/region.h"
#include "ocr/x11_screen.h"

namespace pel::ocr {
namespace {

// Extreme values used as inputs and expected results of the saturating conversions below.
constexpr std::int32_t kMaxI32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinI32 = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Saturate, ConvertsEveryDoubleWithoutOverflow) {
  struct Case {
    double in;
    std::int32_t i32, rounded;
    std::uint32_t u32;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {kNaN, 0, 0, 0},
      {1.5, 1, 2, 1},
      {-1.5, -1, -2, 0},
      {2.5, 2, 3, 2},
      {-2.4, -2, -2, 0},
      {3e9, kMaxI32, kMaxI32, 3000000000u},
      {-3e9, kMinI32, kMinI32, 0},
      {1e12, kMaxI32, kMaxI32, kMaxU32},
      {kInf, kMaxI32, kMaxI32, kMaxU32},
      {-kInf, kMinI32, kMinI32, 0},
      {2147483647.4, kMaxI32, kMaxI32, 2147483647u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturate_i32(c.in), c.i32) << c.in;
    EXPECT_EQ(round_saturate_i32(c.in), c.rounded) << c.in;
    EXPECT_EQ(saturate_u32(c.in), c.u32) << c.in;
  }
}

// The static counter gives each display made by this helper a distinct id, counting across every
// test in the process.
DisplayGeometry display(double x, double y, double w, double h, double pixel_width,
                        std::uint32_t image_w, std::uint32_t image_h) {
  static std::uint32_t next_id = 1;
  return DisplayGeometry{next_id++, x, y, w, h, pixel_width, image_w, image_h};
}

// Each display's scale is its pixel width over its logical width (2880 / 1440 = 2), its physical
// origin is its logical origin times that scale, the canvas spans the physical origins plus image
// sizes, and the picker is the union of the logical bounds.
TEST(PlanCanvas, PlacesDisplaysByTheirOwnScale) {
  struct Case {
    const char* name;
    std::vector<DisplayGeometry> displays;
    std::vector<std::pair<std::int32_t, std::int32_t>> origins;  // physical
    std::vector<float> scales;
    std::uint32_t width, height;
    LogicalRect picker;
  };
  // In the scale-2 case the canvas is 1440 + 1920 = 3360 wide and 1800 high, while the picker
  // stays logical at 3360 × 1080; with no mode the scale falls back to 0.5, so (100, 50) lands at
  // (50, 25); 1.5 and -1.5 round to 2 and -2.
  const Case cases[] = {
      {"two displays of scale 1 side by side",
       {display(0, 0, 1920, 1080, 1920, 1920, 1080),
        display(1920, 0, 1920, 1080, 1920, 1920, 1080)},
       {{0, 0}, {1920, 0}},
       {1, 1},
       3840,
       1080,
       {0, 0, 3840, 1080}},
      {"a scale-2 main display beside a scale-1 display",
       {display(0, 0, 1440, 900, 2880, 2880, 1800), display(1440, 0, 1920, 1080, 1920, 1920, 1080)},
       {{0, 0}, {1440, 0}},
       {2, 1},
       3360,
       1800,
       {0, 0, 3360, 1080}},
      {"a display left of and above the main one",
       {display(0, 0, 1920, 1080, 1920, 1920, 1080),
        display(-1280, -200, 1280, 1024, 1280, 1280, 1024)},
       {{0, 0}, {-1280, -200}},
       {1, 1},
       3200,
       1280,
       {-1280, -200, 3200, 1280}},
      {"a display without a mode is scaled by the floor",
       {display(100, 50, 800, 600, 0, 400, 300)},
       {{50, 25}},
       {0.5f},
       400,
       300,
       {100, 50, 800, 600}},
      {"physical origins round halves away from zero",
       {display(3, -3, 10, 10, 5, 5, 5)},
       {{2, -2}},
       {0.5f},
       5,
       5,
       {3, -3, 10, 10}},
      {"bounds from the system are saturated",
       {display(kNaN, -1e10, -5, 2, 2, 2, 2)},
       {{0, -1073741824}},
       {0.5f},  // 2 ÷ 0 is no usable scale: the floor
       2,
       2,
       {0, kMinI32, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CanvasPlan> plan = plan_canvas(c.displays);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan.value().displays.size(), c.origins.size());
    for (std::size_t i = 0; i < c.origins.size(); ++i) {
      const DisplayPlacement& p = plan.value().displays[i];
      // Origins are compared as pairs so a failure prints both coordinates.
      EXPECT_EQ(std::make_pair(p.px, p.py), c.origins[i]) << i;
      EXPECT_EQ(p.scale, c.scales[i]) << i;
    }
    EXPECT_EQ(plan.value().width, c.width);
    EXPECT_EQ(plan.value().height, c.height);
    const LogicalRect& r = plan.value().picker;
    // Compared as vectors of int64 so a failure prints all four fields at once.
    EXPECT_EQ((std::vector<std::int64_t>{r.x, r.y, r.width, r.height}),
              (std::vector<std::int64_t>{c.picker.x, c.picker.y, c.picker.width, c.picker.height}));
  }
}

TEST(PlanCanvas, RefusesNoDisplaysAndCanvasesTooLargeToHold) {
  Result<CanvasPlan> none = plan_canvas({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no monitors found");
  // Two displays at the ends of the coordinate range: in 32 bits their distance would wrap.
  const std::vector<DisplayGeometry> far_apart = {display(-2e9, 0, 100, 100, 100, 100, 100),
                                                  display(2e9, 0, 100, 100, 100, 100, 100)};
  // The span is 2e9 + 100 - (-2e9) = 4000000100 pixels wide, and the message reports that full
  // width.
  Result<CanvasPlan> plan = plan_canvas(far_apart);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(),
            "the displays span 4000000100×100 pixels, more than can be held in memory");
  // Inside the 32-bit range but over the memory cap.
  Result<CanvasPlan> big =
      plan_canvas(std::vector<DisplayGeometry>{display(0, 0, 20000, 20000, 20000, 20000, 20000)});
  EXPECT_FALSE(big);
}

// Builds an opaque w × h picture of one colour, four bytes per pixel.
RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage image{{}, w, h};
  for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, 255});
  return image;
}

// One letter per pixel, row by row: R, G, B for the colours above, "." for transparent black.
std::string letters(const ScreenCapture& c) {
  std::string out;
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const std::uint8_t* p = &c.pixels[(std::size_t{y} * c.width + x) * 4];
      // Transparent black is what the canvas holds where no picture was drawn; any other pixel is
      // named by its first non-zero channel, with '?' when none is.
      if (p[3] == 0 && p[0] == 0 && p[1] == 0 && p[2] == 0) {
        out += '.';
      } else {
        out += p[0] ? 'R' : p[1] ? 'G' : p[2] ? 'B' : '?';
      }
    }
    out += '/';
  }
  return out;
}

TEST(StitchCanvas, PlacesPicturesLaterOverEarlierWithTransparentGaps) {
  struct Case {
    const char* name;
    std::vector<DisplayGeometry> displays;
    std::vector<RgbaImage> images;
    std::string canvas;
  };
  // Mixed scales: the first picture, 8 × 4, fills the canvas; the second display's origin is
  // logical 4 at scale 1, so its 4 × 2 picture covers columns 4 to 7 of the first two rows. In the
  // last case the 3 × 3 picture at (1, 1) leaves only one pixel inside the 2 × 2 canvas.
  const Case cases[] = {
      // The scale-2 layout above, shrunk: the second picture covers the first from column 4 on.
      {"mixed scales",
       {display(0, 0, 4, 2, 8, 8, 4), display(4, 0, 4, 2, 4, 4, 2)},
       {solid(8, 4, 255, 0, 0), solid(4, 2, 0, 0, 255)},
       "RRRRBBBB/RRRRBBBB/RRRRRRRR/RRRRRRRR/"},
      {"a gap between displays stays transparent",
       {display(0, 0, 2, 1, 2, 2, 1), display(3, 1, 2, 1, 2, 2, 1)},
       {solid(2, 1, 255, 0, 0), solid(2, 1, 0, 255, 0)},
       "RR.../...GG/"},
      {"overlapping displays: the later one wins",
       {display(0, 0, 3, 1, 3, 3, 1), display(1, 0, 3, 1, 3, 3, 1)},
       {solid(3, 1, 255, 0, 0), solid(3, 1, 0, 0, 255)},
       "RBBB/"},
      {"a picture larger than its bounds claim is cut at the canvas's edge",
       {display(0, 0, 2, 2, 2, 2, 2), display(1, 1, 1, 1, 1, 1, 1)},
       {solid(2, 2, 255, 0, 0), solid(3, 3, 0, 255, 0)},
       "RR/RG/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CanvasPlan> plan = plan_canvas(c.displays);
    ASSERT_TRUE(plan) << plan.error();
    Result<ScreenCapture> canvas = stitch_canvas(plan.value(), c.images);
    ASSERT_TRUE(canvas) << canvas.error();
    EXPECT_EQ(letters(canvas.value()), c.canvas);
  }
}

TEST(StitchCanvas, RefusesAPictureShorterThanItsSize) {
  Result<CanvasPlan> plan = plan_canvas(std::vector<DisplayGeometry>{display(0, 0, 2, 2, 2, 2, 2)});
  ASSERT_TRUE(plan);
  RgbaImage short_image = solid(2, 2, 1, 2, 3);
  // 12 bytes hold three pixels, but a 2 × 2 picture needs 16.
  short_image.pixels.resize(12);
  EXPECT_FALSE(stitch_canvas(plan.value(), std::vector<RgbaImage>{short_image}));
}

// Each edge is the fraction times the picture's size, rounded, clamped to the picture, and the
// width and height are cut to what is left past x and y: 0.5 × 1000 = 500 leaves 500 columns, so
// 0.9 gives 500, not 900.
TEST(CropRect, ClampsScalesRoundsAndKeepsTheCropInside) {
  struct Case {
    RegionSelection s;
    std::uint32_t w, h;
    CropRect crop;
  };
  // NaN becomes 0, infinite width clamps to all 640 columns and negative infinite height to 0; 0.5
  // × 4294967295 = 2147483647.5 rounds to 2147483648, leaving 2147483647 columns, and 0.5 × 1
  // rounds to row 1, leaving none.
  const Case cases[] = {
      {{0.5, 0.5, 0.9, 0.9}, 1000, 800, {500, 400, 500, 400}},
      {{-0.2, 0, 2, 1}, 1000, 800, {0, 0, 1000, 800}},
      {{0.1, 0.2, 0.3, 0.4}, 1000, 800, {100, 160, 300, 320}},
      // 0.25 × 2 = 0.5 rounds up; the width then only has the one column left.
      {{0.25, 0.25, 0.5, 0.5}, 2, 2, {1, 1, 1, 1}},
      {{1, 1, 1, 1}, 640, 480, {640, 480, 0, 0}},
      {{kNaN, kNaN, kInf, -kInf}, 640, 480, {0, 0, 640, 0}},
      {{0.5, 0.5, 0.5, 0.5}, kMaxU32, 1, {2147483648u, 1, 2147483647u, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crop_rect(c.s, c.w, c.h), c.crop)
        << c.s.x << " " << c.s.y << " " << c.s.w << " " << c.s.h << " @ " << c.w << "x" << c.h;
  }
}

TEST(CopyCrop, CopiesTheRowsOfTheRectangle) {
  // Each pixel holds its own x and y, so a wrong row or column shows.
  RgbaImage image{{}, 5, 4};
  for (std::uint8_t y = 0; y < 4; ++y) {
    for (std::uint8_t x = 0; x < 5; ++x) image.pixels.insert(image.pixels.end(), {x, y, 7, 255});
  }
  // The rectangle starts at x = 1, y = 2 and is 3 wide and 2 high, so rows 2 and 3, columns 1 to
  // 3, are copied.
  std::optional<RgbaImage> crop = copy_crop(image, {1, 2, 3, 2});
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->width, 3u);
  EXPECT_EQ(crop->height, 2u);
  EXPECT_EQ(crop->pixels, (std::vector<std::uint8_t>{1, 2, 7, 255, 2, 2, 7, 255, 3, 2, 7, 255,  //
                                                     1, 3, 7, 255, 2, 3, 7, 255, 3, 3, 7, 255}));
}

TEST(OrderMonitors, PutsThePrimaryFirstAndKeepsSixteen) {
  std::vector<MonitorRect> monitors;
  // Twenty monitors with ids 0 to 19, of which only id 5 is primary.
  for (std::uint32_t i = 0; i < 20; ++i) monitors.push_back({i, i == 5, 0, 0, 1, 1});
  const std::vector<MonitorRect> ordered = order_monitors(monitors);
  std::vector<std::uint32_t> ids;
  for (const MonitorRect& m : ordered) ids.push_back(m.id);
  // The primary moves to the front, the others keep their order, and only the first sixteen are
  // kept, so ids 16 to 19 are dropped.
  EXPECT_EQ(ids,
            (std::vector<std::uint32_t>{5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // Without a primary the server's order stands.
  EXPECT_EQ(order_monitors({{3, false, 0, 0, 1, 1}, {1, false, 0, 0, 1, 1}})[0].id, 3u);
}

TEST(ConvertZpixmap, ReadsTrueColourLayoutsAndSetsAlpha) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::vector<std::uint8_t> data;  // two pixels in a row of 2, then row padding
    std::vector<std::uint8_t> rgba;
  };
  // The formats give bits per pixel, row padding in bits, whether the most significant byte comes
  // first, and the red, green and blue masks; alpha is always set to 255.
  const Case cases[] = {
      // The usual depth 24 in 32 bits: bytes B, G, R and a pad byte that is no alpha.
      {"32 bits, least significant byte first",
       {32, 32, false, 0xff0000, 0xff00, 0xff},
       {0x30, 0x20, 0x10, 0x00, 0x03, 0x02, 0x01, 0x00},
       {0x10, 0x20, 0x30, 255, 0x01, 0x02, 0x03, 255}},
      {"32 bits, most significant byte first",
       {32, 32, true, 0xff0000, 0xff00, 0xff},
       {0x00, 0x10, 0x20, 0x30, 0xff, 0x01, 0x02, 0x03},
       {0x10, 0x20, 0x30, 255, 0x01, 0x02, 0x03, 255}},
      {"24 bits packed, rows padded to 32 bits",
       {24, 32, false, 0xff0000, 0xff00, 0xff},
       {0x30, 0x20, 0x10, 0x03, 0x02, 0x01, 0xEE, 0xEE},
       {0x10, 0x20, 0x30, 255, 0x01, 0x02, 0x03, 255}},
      // 5-6-5: full channels read 255, a half green reads 130.
      {"16 bits, 5-6-5",
       {16, 32, false, 0xf800, 0x07e0, 0x001f},
       {0xff, 0xff, 0x00, 0x04},
       {255, 255, 255, 255, 0, 130, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<RgbaImage> image = convert_zpixmap(c.data, 2, 1, c.format);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image.value().pixels, c.rgba);
  }
}

TEST(ConvertZpixmap, RefusesShortDataAndUnknownLayouts) {
  // Two rows of two 32-bit pixels need 16 bytes.
  Result<RgbaImage> short_data = convert_zpixmap(std::vector<std::uint8_t>(15), 2, 2, {});
  ASSERT_FALSE(short_data);
  EXPECT_EQ(short_data.error(), "image buffer too small: 15 bytes for a 2×2 picture, 16 needed");
  // Enough data, but a layout of 8 bits per pixel with no masks is refused.
  EXPECT_FALSE(convert_zpixmap(std::vector<std::uint8_t>(16), 2, 2, {8, 32, false, 0, 0, 0}));
}

}  // namespace
}  // namespace pel::ocr
