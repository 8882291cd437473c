// What a decoder allocates for a small file that declares a huge picture: the pixel buffer of
// the declared size must not be allocated when the file cannot hold that picture. The program
// replaces the global allocation functions to record the largest single request, so it is
// built apart from the sanitizer build, whose runtime owns them there.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ocr/decoders.h"
#include "test_support.h"

namespace {

std::atomic<std::size_t> largest_request{0};

void* allocate(std::size_t size) {
  std::size_t seen = largest_request.load(std::memory_order_relaxed);
  while (size > seen && !largest_request.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace pel::ocr {
namespace {

using test::put_le16;
using test::put_le32;
using test::read_fixture;

constexpr std::size_t kMiB = 1 << 20;

TEST(DecodeMemory, AFileTooSmallForItsDeclaredSizeIsRefusedBeforeThePixelsAreAllocated) {
  // ImageMagick's pictures of the two lines with their header's size raised: every size is
  // within the decode limit, so only the file's own content can tell it is false.
  auto bmp = read_fixture("two_lines_v3.bmp");  // uncompressed, 24 bits
  put_le32(bmp, 18, 10000);
  put_le32(bmp, 22, 10000);
  auto webp = read_fixture("two_lines.webp");  // lossy key frame
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8 ");
  put_le16(webp, 26, 11000);
  put_le16(webp, 28, 11000);
  auto png = read_fixture("two_lines.png");  // 8-bit grey
  test::put_be32(png, 16, 10000);
  test::put_be32(png, 20, 10000);
  test::put_be32(png, 29, test::crc32(png.data() + 12, 17));  // CRC over "IHDR" and its fields
  auto webp_cut = read_fixture("two_lines.webp");  // the container declares more than is there
  put_le16(webp_cut, 26, 11000);
  put_le16(webp_cut, 28, 11000);
  webp_cut.resize(187);

  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"bmp of 10000 × 10000", bmp},
      {"png of 10000 × 10000", png},
      {"webp of 11000 × 11000", webp},
      {"webp of 11000 × 11000 cut to 187 bytes", webp_cut},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    largest_request = 0;
    auto decoded = decode_picture(bytes);
    EXPECT_FALSE(decoded);
    EXPECT_LT(largest_request.load(), kMiB);
  }

  // The pictures they were made from are still read, with their one buffer of their size.
  for (const char* name : {"two_lines.webp", "two_lines.png"}) {
    SCOPED_TRACE(name);
    largest_request = 0;
    auto real = decode_picture(read_fixture(name));
    ASSERT_TRUE(real) << real.error();
    EXPECT_EQ(largest_request.load(), std::size_t{360} * 100 * 4);
  }
}

}  // namespace
}  // namespace pel::ocr
