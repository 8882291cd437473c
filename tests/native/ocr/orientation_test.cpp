#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ocr/decoders.h"
#include "ocr/orientation.h"
#include "test_support.h"

namespace pel::ocr {
namespace {

using test::read_fixture;

struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count;
  std::uint16_t value;
};

// An EXIF block (from its TIFF header on) with one directory of these entries.
std::vector<std::uint8_t> exif_block(bool little, const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> out;
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(little ? v : v >> 8));
    out.push_back(static_cast<std::uint8_t>(little ? v >> 8 : v));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(static_cast<std::uint16_t>(little ? v : v >> 16));
    u16(static_cast<std::uint16_t>(little ? v >> 16 : v));
  };
  out.push_back(little ? 'I' : 'M');
  out.push_back(little ? 'I' : 'M');
  u16(42);
  u32(8);
  u16(static_cast<std::uint16_t>(entries.size()));
  for (const Entry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u16(e.value);
    u16(0);
  }
  u32(0);  // no next directory
  return out;
}

constexpr std::uint16_t kOrientation = 0x0112, kShort = 3, kLong = 4, kAscii = 2;

TEST(ExifOrientation, IsReadFromTheFirstDirectoryAndUprightWhenInDoubt) {
  const Entry make{0x010F, kAscii, 4, 0};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    Orientation expected;
  };
  std::vector<Case> cases = {
      {"little-endian", exif_block(true, {{kOrientation, kShort, 1, 6}}), Orientation::kRightTop},
      {"big-endian", exif_block(false, {{kOrientation, kShort, 1, 8}}), Orientation::kLeftBottom},
      {"after other tags", exif_block(false, {make, {kOrientation, kShort, 1, 3}}),
       Orientation::kBottomRight},
      {"no orientation", exif_block(true, {make}), Orientation::kTopLeft},
      {"value 0", exif_block(true, {{kOrientation, kShort, 1, 0}}), Orientation::kTopLeft},
      {"value 9", exif_block(true, {{kOrientation, kShort, 1, 9}}), Orientation::kTopLeft},
      {"not a SHORT", exif_block(true, {{kOrientation, kLong, 1, 6}}), Orientation::kTopLeft},
      {"two values", exif_block(true, {{kOrientation, kShort, 2, 6}}), Orientation::kTopLeft},
      {"empty", {}, Orientation::kTopLeft},
  };
  // Damaged blocks: every read past the end is refused.
  auto truncated = exif_block(true, {make, {kOrientation, kShort, 1, 6}});
  truncated.resize(8 + 2 + 12 + 9);  // cut inside the orientation's value
  cases.push_back({"cut inside the entry", truncated, Orientation::kTopLeft});
  auto far = exif_block(true, {{kOrientation, kShort, 1, 6}});
  far[4] = 0xF0;  // directory offset far past the end
  far[7] = 0xFF;
  cases.push_back({"directory past the end", far, Orientation::kTopLeft});
  auto many = exif_block(true, {make});
  many[8] = 0xFF;  // claims 65535 entries
  many[9] = 0xFF;
  cases.push_back({"more entries than bytes", many, Orientation::kTopLeft});
  auto order = exif_block(true, {{kOrientation, kShort, 1, 6}});
  order[1] = 'M';
  cases.push_back({"mixed byte order", order, Orientation::kTopLeft});
  auto magic = exif_block(true, {{kOrientation, kShort, 1, 6}});
  magic[2] = 43;
  cases.push_back({"not a TIFF header", magic, Orientation::kTopLeft});

  for (const Case& c : cases) {
    EXPECT_EQ(exif_orientation(c.block), c.expected) << c.what;
  }
}

TEST(ExifOrientation, ComesOnlyFromAnExifSegment) {
  const auto block = exif_block(false, {{kOrientation, kShort, 1, 6}});
  const std::string exif("Exif\0\0", 6);
  std::vector<std::uint8_t> app1(exif.begin(), exif.end());
  app1.insert(app1.end(), block.begin(), block.end());
  EXPECT_EQ(jpeg_app1_orientation(app1), Orientation::kRightTop);

  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "MM";
  EXPECT_EQ(jpeg_app1_orientation({reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()}),
            std::nullopt);
  EXPECT_EQ(jpeg_app1_orientation({reinterpret_cast<const std::uint8_t*>(exif.data()), 6}),
            Orientation::kTopLeft);
}

// A stored 3 × 2 picture whose pixels are the letters
//   a b c
//   d e f
// and where each letter lands when the picture is shown upright: the stored first row and
// first column go where the orientation's name says.
TEST(TurnUpright, PutsTheStoredRowsAndColumnsWhereTheOrientationSays) {
  const struct {
    Orientation orientation;
    std::uint32_t width, height;
    const char* letters;  // the upright picture, row by row
  } cases[] = {
      {Orientation::kTopLeft, 3, 2, "abcdef"},     {Orientation::kTopRight, 3, 2, "cbafed"},
      {Orientation::kBottomRight, 3, 2, "fedcba"}, {Orientation::kBottomLeft, 3, 2, "defabc"},
      {Orientation::kLeftTop, 2, 3, "adbecf"},     {Orientation::kRightTop, 2, 3, "daebfc"},
      {Orientation::kRightBottom, 2, 3, "fcebda"}, {Orientation::kLeftBottom, 2, 3, "cfbead"},
  };
  for (const auto& c : cases) {
    RgbaImage image;
    image.width = 3;
    image.height = 2;
    for (char letter : std::string("abcdef")) {
      // Every channel carries the letter, so a channel moved out of its pixel shows too.
      image.pixels.insert(image.pixels.end(), 4, static_cast<std::uint8_t>(letter));
    }
    ASSERT_TRUE(turn_upright(image, c.orientation));
    std::string seen;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      EXPECT_TRUE(std::all_of(image.pixels.begin() + i, image.pixels.begin() + i + 4,
                              [&](std::uint8_t v) { return v == image.pixels[i]; }));
      seen += static_cast<char>(image.pixels[i]);
    }
    EXPECT_EQ(image.width, c.width) << static_cast<int>(c.orientation);
    EXPECT_EQ(image.height, c.height) << static_cast<int>(c.orientation);
    EXPECT_EQ(seen, c.letters) << static_cast<int>(c.orientation);
  }
}

double mean_difference(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  }
  return sum / static_cast<double>(a.pixels.size());
}

// two_lines_exif6.jpg stores its pixels a quarter turn anticlockwise and says so in its EXIF
// orientation (written by exiftool); two_lines_upright.jpg is the copy ImageMagick turned.
TEST(DecodeJpeg, TurnsAPhonePhotoUprightAsImageMagickDoes) {
  auto upright = decode_picture(read_fixture("two_lines_upright.jpg"));
  ASSERT_TRUE(upright) << upright.error();
  auto photo = read_fixture("two_lines_exif6.jpg");
  auto turned = decode_picture(photo);
  ASSERT_TRUE(turned) << turned.error();
  ASSERT_EQ(turned.value().width, 360u);
  ASSERT_EQ(turned.value().height, 100u);
  EXPECT_LE(mean_difference(turned.value(), upright.value()), 3.0);

  // The same file with its orientation set to upright: the stored pixels as they are.
  const std::uint8_t entry[] = {0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06};
  auto at = std::search(photo.begin(), photo.end(), std::begin(entry), std::end(entry));
  ASSERT_NE(at, photo.end()) << "no orientation entry in the fixture";
  *(at + 9) = 1;
  auto stored = decode_picture(photo);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored.value().width, 100u);
  EXPECT_EQ(stored.value().height, 360u);
}

}  // namespace
}  // namespace pel::ocr
