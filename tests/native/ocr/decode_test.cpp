/*
 * Checks how pictures are decoded to RGBA, going by what each decoder returns for fixture files
 * and for synthetic or patched bytes. A format is judged from its first bytes. Each fixture is
 * then decoded and measured against the PNG decode of the same two lines. Headers patched to claim
 * huge sizes must be refused with a "too large" message. Multi-page TIFFs are tested against a
 * byte budget for all pages together, and damaged files must fail without printing anything. The
 * BMP reader gets small files from make_bmp whose pixels are known one by one.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ocr/decoders.h"
#include "ocr/picture_format.h"
#include "ocr/png_encode.h"
#include "test_support.h"

namespace pel::ocr {
namespace {

using test::put_be32;
using test::put_le16;
using test::put_le32;
using test::read_fixture;

// The channels are int rather than uint8_t so that failure messages stream them as numbers, not
// characters.
struct Pixel {
  int r, g, b, a;
};

// The pixels are stored row-major with 4 bytes each, so (x, y) starts at byte (y*width + x)*4. For
// example, x=1 and y=2 in a picture 3 wide gives (2*3+1)*4 = 28. There is no bounds check: the
// caller keeps x below width and y below height.
Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Averages the absolute byte difference over every channel, alpha included. It loops over a's size
// only, so both pictures must have the same dimensions. A result of 6.0 means a channel is off by
// 6 out of 255 on average.
double mean_difference(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  }
  return sum / static_cast<double>(a.pixels.size());
}

// Counts a pixel only when R, G and B are all below 64 and alpha is above 192. Dark but
// transparent pixels therefore never count.
std::size_t dark_pixels(const RgbaImage& image) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] < 64 && image.pixels[i + 1] < 64 && image.pixels[i + 2] < 64 &&
        image.pixels[i + 3] > 192) {
      ++n;
    }
  }
  return n;
}

TEST(PictureFormat, IsJudgedByTheFirstBytesOnly) {
  // Inputs containing zero bytes are built with explicit lengths, because a string_view from a
  // plain literal stops at the first zero. The RIFF/WAVE case shows that a RIFF header alone is
  // not WebP. The cut "\x89PN" and the empty input show that a partial signature is unknown.
  const std::pair<std::string_view, PictureFormat> cases[] = {
      {std::string_view("\x89PNG\r\n\x1a\n....", 12), PictureFormat::kPng},
      {"\xff\xd8\xff\xe0", PictureFormat::kJpeg},
      {"GIF87a..", PictureFormat::kGif},
      {"GIF89a..", PictureFormat::kGif},
      {"RIFF\x10\x20\x30\x40WEBPVP8 ", PictureFormat::kWebp},
      {"RIFF\x10\x20\x30\x40WAVEfmt ", PictureFormat::kUnknown},
      {std::string_view("II*\0\x08\0\0\0", 8), PictureFormat::kTiff},
      {std::string_view("MM\0*\0\0\0\x08", 8), PictureFormat::kTiff},
      {"BM", PictureFormat::kBmp},
      {std::string_view("\0\0\0\x18"
                        "ftypheic",
                        12),
       PictureFormat::kUnknown},
      {"%PDF-1.7", PictureFormat::kUnknown},
      {"\x89PN", PictureFormat::kUnknown},
      {"", PictureFormat::kUnknown},
  };
  for (const auto& [bytes, format] : cases) {
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    EXPECT_EQ(sniff_picture_format(data), format) << picture_format_name(format);
  }
}

// Every fixture shows the same two lines, dark on white (the transparent one on nothing).
TEST(DecodePicture, ReadsEveryFormatToRgba) {
  // The PNG decode is the reference for every other fixture, and its 360 × 100 size is asserted
  // first because mean_difference needs equal sizes.
  auto reference = decode_picture(read_fixture("two_lines.png"));
  ASSERT_TRUE(reference) << reference.error();
  ASSERT_EQ(reference.value().width, 360u);
  ASSERT_EQ(reference.value().height, 100u);

  struct Case {
    const char* file;
    std::uint32_t width, height;
    double max_difference;  // against the PNG; < 0: different picture size, not compared
  };
  const Case cases[] = {
      {"two_lines.tiff", 360, 100, 0.0},        // lossless: must be identical (orientation, order)
      {"grey16.png", 360, 100, 0.5},            // 16-bit samples scaled, not truncated to low bytes
      {"two_lines_float.tiff", 360, 100, 0.5},  // 32-bit floating-point samples
      {"two_lines.gif", 360, 100, 12.0},        // four colours
      {"two_lines.jpg", 360, 100, 6.0},
      {"two_lines_cmyk.jpg", 360, 100, 8.0},  // inverted Adobe CMYK
      {"two_lines.webp", 360, 100, 6.0},
      {"two_lines_v3.bmp", 250, 76, -1},
      {"two_lines_v5.bmp", 250, 76, -1},
      {"blank.png", 200, 80, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto decoded = decode_picture(read_fixture(c.file));
    ASSERT_TRUE(decoded) << decoded.error();
    const RgbaImage& image = decoded.value();
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    // Exactly 4 bytes per pixel with no row padding, which pixel_at relies on.
    ASSERT_EQ(image.pixels.size(), std::size_t{c.width} * c.height * 4);
    if (c.max_difference >= 0) {
      EXPECT_LE(mean_difference(image, reference.value()), c.max_difference);
    }
    if (std::string_view(c.file) == "two_lines_v5.bmp") {
      // Transparent background from the alpha bit field, opaque black text.
      EXPECT_EQ(pixel_at(image, 0, 0).a, 0);
    } else {
      // For every other fixture the top-left corner is the near-white background and fully opaque.
      const Pixel corner = pixel_at(image, 0, 0);
      EXPECT_GT(corner.r, 240);
      EXPECT_GT(corner.g, 240);
      EXPECT_GT(corner.b, 240);
      EXPECT_EQ(corner.a, 255);
    }
    // The blank picture must hold no dark pixel at all. The others need more than 500, which a
    // decode that lost the text would not reach.
    if (std::string_view(c.file) == "blank.png") {
      EXPECT_EQ(dark_pixels(image), 0u);
    } else {
      EXPECT_GT(dark_pixels(image), 500u);
    }
  }
}

TEST(DecodePicture, KeepsTransparencyAndSixteenBitWhite) {
  auto transparent = decode_picture(read_fixture("transparent.png"));
  ASSERT_TRUE(transparent) << transparent.error();
  // The transparent PNG's corner has alpha 0, yet its text still counts as dark and opaque.
  EXPECT_EQ(pixel_at(transparent.value(), 0, 0).a, 0);
  EXPECT_GT(dark_pixels(transparent.value()), 500u);

  auto grey16 = decode_picture(read_fixture("grey16.png"));
  ASSERT_TRUE(grey16) << grey16.error();
  // The 16-bit grey white must reach 255 in all three colour channels, so the grey sample is
  // copied to R, G and B.
  const Pixel white = pixel_at(grey16.value(), 0, 0);
  EXPECT_EQ(white.r, 255);
  EXPECT_EQ(white.g, 255);
  EXPECT_EQ(white.b, 255);
}

// ---- oversized headers: each format claims a huge picture in an otherwise valid file ----

std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height) {
  auto png = read_fixture("two_lines.png");
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  // The checksum is recomputed so the decoder meets the false size and not a bad CRC. A bad CRC
  // alone already makes decoding fail, as ReportsDamagedFilesWithoutPrinting shows.
  put_be32(png, 29, test::crc32(png.data() + 12, 17));  // CRC over "IHDR" and its 13 bytes
  return png;
}

std::vector<std::uint8_t> jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  auto jpeg = read_fixture("two_lines.jpg");
  // Searches from byte 2, past the start marker, for the first FF C0 marker. In that header the
  // height is at +5..+6 and the width at +7..+8, big-endian. The bound i + 9 < size keeps +8 in
  // range. If no marker is found, the test is marked failed and the fixture comes back unchanged.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame header
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header in the JPEG fixture";
  return jpeg;
}

std::vector<std::uint8_t> tiff_claiming(std::uint32_t width, std::uint32_t height) {
  auto tiff = read_fixture("two_lines.tiff");
  // These helpers read the file as little-endian, and the offset of the first directory is at byte
  // 4.
  auto le16 = [&](std::size_t at) { return unsigned(tiff[at] | (tiff[at + 1] << 8)); };
  auto le32 = [&](std::size_t at) {
    return std::uint32_t(tiff[at] | (tiff[at + 1] << 8) | (tiff[at + 2] << 16) |
                         (std::uint32_t(tiff[at + 3]) << 24));
  };
  const std::size_t ifd = le32(4);
  const unsigned count = le16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    // Each directory entry takes 12 bytes after the 2-byte entry count. Tag 256 gets the width and
    // tag 257 the height. The value is written with count 1, so a value above 65535 fits whatever
    // type the fixture used.
    const std::size_t entry = ifd + 2 + i * 12;
    const unsigned tag = le16(entry);
    if (tag != 256 && tag != 257) continue;
    put_le16(tiff, entry + 2, 4);  // type LONG
    put_le32(tiff, entry + 4, 1);
    put_le32(tiff, entry + 8, tag == 256 ? width : height);
  }
  return tiff;
}

TEST(DecodePicture, RefusesOversizedPicturesFromTheHeader) {
  auto gif = read_fixture("two_lines.gif");
  // The GIF screen size is at bytes 6 and 8, the BMP width and height at 18 and 22, and the WebP
  // frame size at 26 and 28.
  put_le16(gif, 6, 30000);  // logical screen 30000 × 30000
  put_le16(gif, 8, 30000);
  auto bmp = read_fixture("two_lines_v3.bmp");
  put_le32(bmp, 18, 20000);
  put_le32(bmp, 22, 20000);
  auto webp = read_fixture("two_lines.webp");
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8 ");
  put_le16(webp, 26, 16383);  // 14-bit width and height of the key frame
  put_le16(webp, 28, 16383);

  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"png", png_claiming(40000, 40000)},
      {"png wide", png_claiming(200000, 1000)},
      {"jpeg", jpeg_claiming(60000, 60000)},
      {"gif", gif},
      {"bmp", bmp},
      {"webp", webp},
      {"tiff", tiff_claiming(50000, 50000)},
  };
  for (const auto& [name, bytes] : cases) {
    auto decoded = decode_picture(bytes);
    // The message must contain "too large", so a file refused for some other reason does not pass.
    ASSERT_FALSE(decoded) << name;
    EXPECT_NE(decoded.error().find("too large"), std::string::npos)
        << name << ": " << decoded.error();
  }
  // The limit itself is a picture of exactly 512 MiB.
  EXPECT_TRUE(fits_decode_limit(16384, 8192));
  EXPECT_FALSE(fits_decode_limit(16384, 8193));
  // UINT32_MAX squared, times 4 bytes, exceeds 64 bits, so this case catches a byte count that
  // wraps around to a small value.
  EXPECT_FALSE(fits_decode_limit(UINT32_MAX, UINT32_MAX));
}

// A fax of three 850 × 1100 pages: each page in order; the limit holds for the pages together,
// and pages over it are refused before any is decoded.
TEST(DecodePicture, ReadsEveryPageOfATiffWithinTheLimitOnTheWhole) {
  // The pages come back in file order, each as its own RGBA picture.
  const auto fax = read_fixture("pages_msb.tif");
  auto pages = decode_picture_pages(fax);
  ASSERT_TRUE(pages) << pages.error();
  ASSERT_EQ(pages.value().size(), 3u);
  for (const RgbaImage& page : pages.value()) {
    EXPECT_EQ(page.width, 850u);
    EXPECT_EQ(page.height, 1100u);
  }
  // Each page differs from the one before: the text stands on another line.
  EXPECT_NE(pages.value()[0].pixels, pages.value()[1].pixels);
  // decode_picture keeps to the first page.
  auto first = decode_picture(fax);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value().pixels, pages.value()[0].pixels);

  const std::uint64_t page_bytes = rgba_bytes(850, 1100);
  // A budget of exactly three pages passes and one byte less fails. The limit is inclusive and
  // counts the three pages together, and the error names the page count and the budget.
  EXPECT_TRUE(decode_picture_pages(fax, 3 * page_bytes));
  auto over = decode_picture_pages(fax, 3 * page_bytes - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the first 3 pages together are too large (more than " +
                              std::to_string(3 * page_bytes - 1) + " bytes when decoded)");
  // A scanner's thumbnail of its page is no page of its own.
  auto scan = decode_picture_pages(read_fixture("page_with_thumbnail.tif"));
  ASSERT_TRUE(scan) << scan.error();
  ASSERT_EQ(scan.value().size(), 1u);
  EXPECT_EQ(scan.value()[0].width, 850u);
  // Any other picture is one page.
  auto png = decode_picture_pages(read_fixture("two_lines.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png.value().size(), 1u);
}

TEST(DecodePicture, ReportsDamagedFilesWithoutPrinting) {
  // Takes the bytes by value, so each case cuts its own copy and leaves the fixture untouched.
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  const auto png = read_fixture("two_lines.png");
  const auto gif = read_fixture("two_lines.gif");
  const auto webp = read_fixture("two_lines.webp");
  const auto tiff = read_fixture("two_lines.tiff");
  const auto bmp = read_fixture("two_lines_v3.bmp");
  auto bad_crc = png;
  // Byte 30 lies inside the four CRC bytes that start at 29.
  bad_crc[30] ^= 0xFF;  // IHDR CRC
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"png cut in the pixel data", cut(png, png.size() / 2)},
      {"png cut in the header", cut(png, 20)},
      {"png with a bad header checksum", bad_crc},
      {"gif cut", cut(gif, gif.size() / 2)},
      {"webp cut", cut(webp, webp.size() / 2)},
      {"tiff cut", cut(tiff, 200)},
      {"bmp cut", cut(bmp, bmp.size() / 2)},
      {"bmp header only", cut(bmp, 20)},
  };
  // Output is captured across every case, so a decoder that prints anything fails the two checks
  // at the end.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const auto& [name, bytes] : cases) {
    auto decoded = decode_picture(bytes);
    EXPECT_FALSE(decoded) << name;
    // error() is read only after a failure, since a success carries no error.
    if (!decoded) {
      EXPECT_FALSE(decoded.error().empty()) << name;
    }
  }
  // A JPEG cut short is still a picture (libjpeg fills the rest) but must not print a warning.
  const auto jpeg = read_fixture("two_lines.jpg");
  (void)decode_picture(cut(jpeg, jpeg.size() / 2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- own BMP reader: tiny synthetic files with known pixels ----

// The header fields and data of one synthetic BMP file.
struct BmpFile {
  // With the defaults the file is a 2 × 2, 24-bit, uncompressed picture with a 40-byte info
  // header.
  std::uint32_t header_size = 40;
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t bpp = 24;
  std::uint32_t compression = 0;
  // Bit masks: inside the header as far as it has room for them (from byte 54), the rest after it.
  std::vector<std::uint32_t> masks = {};
  std::vector<std::uint8_t> palette = {};  // raw entries
  std::vector<std::uint8_t> pixels = {};   // raw pixel data, rows as stored
  std::size_t file_size = 0;               // when set, the file is cut or padded to this size
};

// Writes the 14-byte file header and then the info header. A 12-byte core header stores 16-bit
// width and height at 18 and 20; larger headers store 32-bit values at 18 and 22 and compression
// at 30. With a 52-byte header, which ends at 66, masks 0 to 2 go to 54, 58 and 62 and the fourth
// is appended at 66. The palette follows, and the pixel offset at byte 10 is its end. The total
// size at byte 2 is written before any cut, so a cut file declares more than it holds.
std::vector<std::uint8_t> make_bmp(const BmpFile& s) {
  std::vector<std::uint8_t> b(14 + s.header_size, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_le32(b, 14, s.header_size);
  if (s.header_size == 12) {
    put_le16(b, 18, static_cast<std::uint16_t>(s.width));
    put_le16(b, 20, static_cast<std::uint16_t>(s.height));
    put_le16(b, 22, 1);
    put_le16(b, 24, s.bpp);
  } else {
    put_le32(b, 18, static_cast<std::uint32_t>(s.width));
    put_le32(b, 22, static_cast<std::uint32_t>(s.height));
    put_le16(b, 26, 1);
    put_le16(b, 28, s.bpp);
    put_le32(b, 30, s.compression);
    for (std::size_t i = 0; i < s.masks.size(); ++i) {
      const std::size_t in_header = 54 + 4 * i;
      if (s.header_size > 40 && in_header + 4 <= 14 + s.header_size) {
        put_le32(b, in_header, s.masks[i]);
      } else {
        b.resize(b.size() + 4);
        put_le32(b, b.size() - 4, s.masks[i]);
      }
    }
  }
  b.insert(b.end(), s.palette.begin(), s.palette.end());
  put_le32(b, 10, static_cast<std::uint32_t>(b.size()));
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  put_le32(b, 2, static_cast<std::uint32_t>(b.size()));
  if (s.file_size != 0) b.resize(s.file_size);
  return b;
}

TEST(DecodeBmp, ReadsEachPixelLayout) {
  // Palette entries are stored blue, green, red, unused. Index 1 of bw_palette is white, and
  // rgb_palette holds red, green, blue at indices 0 to 2.
  const std::vector<std::uint8_t> bw_palette = {0, 0, 0, 0, 255, 255, 255, 0};  // black, white
  const std::vector<std::uint8_t> rgb_palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  struct Case {
    const char* name;
    BmpFile file;
    std::vector<Pixel> expected;  // top-down, left to right
  };
  // In these cases, rows are padded to 4 bytes: two 24-bit pixels take 6 bytes plus 2 of padding.
  // The 4-bit nibbles are read high first, so 0x01 gives red then green. In 5-5-5, the bytes 00 7C
  // make 0x7C00, full red. In the RLE8 case, 4,2 is four blue pixels and 0,0 ends the row. Then
  // 0,3 is a literal of indices 0,1,0 padded to even length, and 0,1 ends the picture, so the
  // fourth top pixel stays 0,0,0,0.
  const Case cases[] = {
      {"24-bit bottom-up",
       {.pixels = {255, 0, 0, 0, 255, 0, 0, 0,        /* bottom row: blue, green, pad */
                   0, 0, 255, 255, 255, 255, 0, 0}},  // top row: red, white, pad
       {{255, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}}},
      {"24-bit top-down",
       {.height = -2, .pixels = {0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}},
       {{255, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}}},
      {"1-bit, most significant bit first",
       {.width = 3, .height = 1, .bpp = 1, .palette = bw_palette, .pixels = {0b10100000, 0, 0, 0}},
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
      {"4-bit palette",
       {.width = 3, .height = 1, .bpp = 4, .palette = rgb_palette, .pixels = {0x01, 0x20, 0, 0}},
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}},
      {"8-bit index past the palette is black",
       {.width = 2, .height = 1, .bpp = 8, .palette = bw_palette, .pixels = {1, 7, 0, 0}},
       {{255, 255, 255, 255}, {0, 0, 0, 255}}},
      {"core header, 3-byte palette",
       {.header_size = 12,
        .width = 2,
        .height = 1,
        .bpp = 8,
        .palette = {0, 0, 255, 0, 255, 0},
        .pixels = {1, 0, 0, 0}},
       {{0, 255, 0, 255}, {255, 0, 0, 255}}},
      {"16-bit default 5-5-5",
       {.width = 2, .height = 1, .bpp = 16, .pixels = {0x00, 0x7C, 0x1F, 0x00}},
       {{255, 0, 0, 255}, {0, 0, 255, 255}}},
      {"16-bit 5-6-5 bit fields after an info header",
       {.width = 1,
        .height = 1,
        .bpp = 16,
        .compression = 3,
        .masks = {0xF800, 0x07E0, 0x001F},
        .pixels = {0xE0, 0x07, 0, 0}},
       {{0, 255, 0, 255}}},
      {"32-bit plain ignores the fourth byte",
       {.width = 1, .height = 1, .bpp = 32, .pixels = {10, 20, 30, 0}},
       {{30, 20, 10, 255}}},
      {"32-bit V5 bit fields with alpha",
       {.header_size = 124,
        .width = 2,
        .height = 1,
        .bpp = 32,
        .compression = 3,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .pixels = {10, 20, 30, 0, 40, 50, 60, 128}},
       {{30, 20, 10, 0}, {60, 50, 40, 128}}},
      {"32-bit V2 header with alpha bit fields: the alpha mask follows the header",
       {.header_size = 52,
        .width = 1,
        .height = 1,
        .bpp = 32,
        .compression = 6,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .pixels = {10, 20, 30, 64}},
       {{30, 20, 10, 64}}},
      {"RLE8 runs, literal and end of line",
       {.width = 4,
        .height = 2,
        .bpp = 8,
        .compression = 1,
        .palette = rgb_palette,
        .pixels = {4, 2, 0, 0,        // bottom row: four blue
                   0, 3, 0, 1, 0, 0,  // top row: literal red green red (padded)
                   0, 1}},            // end of picture
       {{255, 0, 0, 255},
        {0, 255, 0, 255},
        {255, 0, 0, 255},
        {0, 0, 0, 0},
        {0, 0, 255, 255},
        {0, 0, 255, 255},
        {0, 0, 255, 255},
        {0, 0, 255, 255}}},
      {"RLE4 alternating run",
       {.width = 3,
        .height = 1,
        .bpp = 4,
        .compression = 2,
        .palette = rgb_palette,
        .pixels = {3, 0x12, 0, 1}},
       {{0, 255, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_bmp(make_bmp(c.file));
    ASSERT_TRUE(decoded) << decoded.error();
    const RgbaImage& image = decoded.value();
    // The size is checked first so that pixel_at, called with x = i % width and y = i / width,
    // stays inside the buffer.
    ASSERT_EQ(std::size_t{image.width} * image.height, c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const Pixel got = pixel_at(image, static_cast<std::uint32_t>(i % image.width),
                                 static_cast<std::uint32_t>(i / image.width));
      const Pixel& want = c.expected[i];
      EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
          << "pixel " << i << ": " << got.r << "," << got.g << "," << got.b << "," << got.a;
    }
  }
}

TEST(DecodeBmp, RejectsBrokenHeaders) {
  // Examples of what fails here. A 2 × 2 24-bit picture needs 16 bytes of rows but gets 3.
  // INT32_MIN cannot be negated in int32, so it cannot serve as a top-down height. A 52-byte
  // header ends at 66, so a 66-byte file lacks the alpha mask and a 69-byte file holds only 3 of
  // its bytes. A 40-byte header's bit fields span 54 to 66, so a 60-byte cut leaves 6 of their 12
  // bytes.
  const std::pair<const char*, BmpFile> cases[] = {
      {"unknown header size", {.header_size = 20}},
      {"zero width", {.width = 0}},
      {"negative width", {.width = -3}},
      {"zero height", {.height = 0}},
      {"embedded JPEG", {.compression = 4}},
      {"bit fields on 24 bits", {.compression = 3, .masks = {1, 2, 4}}},
      {"gapped bit field mask",
       {.width = 1,
        .height = 1,
        .bpp = 16,
        .compression = 3,
        .masks = {0x8001, 0x00F0, 0x000F},
        .pixels = {0, 0, 0, 0}}},
      {"2 bits per pixel", {.bpp = 2}},
      {"pixel data missing", {.width = 2, .height = 2, .pixels = {0, 0, 0}}},
      {"height of INT32_MIN", {.height = INT32_MIN}},
      // A V2 header has room for three masks only; the alpha mask of compression 6 lies past
      // the end of these files and must not be read from beyond them.
      {"V2 header, alpha bit fields, 66 bytes",
       {.header_size = 52, .width = 1, .height = 1, .bpp = 32, .compression = 6, .file_size = 66}},
      {"V2 header, alpha bit fields, 69 bytes",
       {.header_size = 52, .width = 1, .height = 1, .bpp = 32, .compression = 6, .file_size = 69}},
      {"info header, bit fields cut short",
       {.width = 1, .height = 1, .bpp = 32, .compression = 3, .file_size = 60}},
  };
  for (const auto& [name, file] : cases) {
    // Each case must fail; a failing case's name appears in the message.
    auto decoded = decode_bmp(make_bmp(file));
    EXPECT_FALSE(decoded) << name;
  }
}

}  // namespace
}  // namespace pel::ocr
