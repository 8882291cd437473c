/*
 * Runs one fuzz input through the code of a named target and aborts with a message as soon as an
 * expectation breaks. A table indexed by the enum value gives each target its name and, for
 * decoder targets, the picture format to decode with. check_input sends base64 and grey-page
 * inputs to their own checks and every other target to the decoder check. Decoded pictures are
 * checked for size and limits, and small ones make a PNG round trip. Grey-page inputs are built
 * into a page from their raw bytes and passed through the page filters.
 */
#include "checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ocr/base64.h"
#include "ocr/decoders.h"
#include "ocr/grey_page.h"
#include "ocr/png_encode.h"

namespace pel::ocr::fuzz {
namespace {

struct TargetEntry {
  Target target;
  std::string_view name;
  PictureFormat format;  // the decoder a decoder target calls directly
};

// The rows must stay in the enum's order, because entry() indexes this table by the enumerator's
// value; a row out of place would give a target another target's name and format.
constexpr TargetEntry kTargets[] = {
    {Target::kPicture, "picture", PictureFormat::kUnknown},
    {Target::kPng, "png", PictureFormat::kPng},
    {Target::kJpeg, "jpeg", PictureFormat::kJpeg},
    {Target::kGif, "gif", PictureFormat::kGif},
    {Target::kWebp, "webp", PictureFormat::kWebp},
    {Target::kTiff, "tiff", PictureFormat::kTiff},
    {Target::kBmp, "bmp", PictureFormat::kBmp},
    {Target::kBase64, "base64", PictureFormat::kUnknown},
    {Target::kGreyPage, "grey_page", PictureFormat::kUnknown},
};

const TargetEntry& entry(Target target) { return kTargets[static_cast<std::size_t>(target)]; }

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void expect(bool condition, std::string_view what) {
  if (!condition) fail(what);
}

// Only the picture target works out the format itself; every other decoder target goes straight to
// the one decoder its row names.
Result<RgbaImage> decode(Target target, Bytes input) {
  return target == Target::kPicture ? decode_picture(input)
                                    : decode_as(entry(target).format, input);
}

void check_decoder(Target target, Bytes input) {
  auto decoded = decode(target, input);
  if (!decoded) {
    expect(!decoded.error().empty(), "a failed decode gives its reason");
    return;
  }
  const RgbaImage& image = decoded.value();
  expect(image.width > 0 && image.height > 0, "a decoded picture is not empty");
  expect(fits_decode_limit(image.width, image.height), "a decoded picture is within the limit");
  expect(image.pixels.size() == std::size_t{image.width} * image.height * 4,
         "the pixel buffer is width × height × 4 bytes");
  // The product is taken in 64 bits so that it cannot wrap. A 64×64 picture (4096 pixels) still
  // makes the round trip; a 65×64 one returns here.
  if (std::uint64_t{image.width} * image.height > 4096) return;  // keep each run quick
  auto png = encode_png(image.pixels, image.width, image.height);
  expect(png.ok(), "a decoded picture encodes as PNG");
  auto again = decode_png(png.value());
  expect(again.ok(), "the written PNG decodes");
  expect(again.value().width == image.width && again.value().height == image.height &&
             again.value().pixels == image.pixels,
         "the PNG round trip keeps every pixel");
}

void check_base64(Bytes input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  auto decoded = decode_base64(text);
  if (decoded) {
    // The re-encoding must equal the input byte for byte, so any accepted text with other padding
    // or extra characters fails this check.
    expect(encode_base64(decoded.value()) == text, "accepted base64 is canonical");
  } else {
    expect(!decoded.error().empty(), "rejected base64 gives its reason");
  }
  const std::string encoded = encode_base64(input);
  auto back = decode_base64(encoded);
  expect(back.ok() && back.value() == std::vector<std::uint8_t>(input.begin(), input.end()),
         "encoded bytes decode back");
}

void check_grey_page(Bytes input) {
  if (input.size() < 3) return;
  // Reads the first two bytes as a little-endian number and gives a width from 1 to 256: bytes
  // 0x05, 0x01 make 261, then 261 % 256 = 5, so the width is 6.
  const std::uint32_t width = 1 + (std::uint32_t{input[0]} | (std::uint32_t{input[1]} << 8)) % 256;
  const std::size_t pixels = input.size() - 2;
  GreyImage page;
  page.width = width;
  // Bytes that do not fill a whole row are dropped: 10 pixel bytes at width 6 give a height of 1,
  // and only 6 bytes are used.
  page.height = static_cast<std::uint32_t>(pixels / width);
  // This happens when there are fewer pixel bytes than the width; such inputs are passed over
  // without a check.
  if (page.height == 0) return;
  page.pixels.assign(input.begin() + 2, input.begin() + 2 + std::size_t{width} * page.height);
  const GreyImage inked = threshold_locally(page);
  expect(inked.width == page.width && inked.height == page.height &&
             inked.pixels.size() == page.pixels.size(),
         "the local threshold keeps the picture's size");
  for (std::uint8_t v : inked.pixels)
    expect(v == 0 || v == 255, "the local threshold gives ink or paper");
  (void)looks_like_photo(page);
  even_out_contrast(page);
  expect(page.pixels.size() == std::size_t{page.width} * page.height,
         "evening out the contrast keeps the picture's size");
  const GreyImage big = enlarge(page, 3);
  expect(big.width == page.width * 3 && big.height == page.height * 3 &&
             big.pixels.size() == std::size_t{big.width} * big.height,
         "an enlargement by 3 is three times as wide and tall");
  // A flat picture stays flat: no new marks appear where there were none.
  for (std::size_t i = 1; i < page.pixels.size(); ++i) {
    // The flatness test looks at the page after its contrast has been evened out. It stops at the
    // first pixel that differs, so only a flat page reaches the check of its enlargement.
    if (page.pixels[i] != page.pixels[0]) return;
  }
  for (std::uint8_t v : big.pixels) expect(v == page.pixels[0], "a flat picture stays flat");
}

}  // namespace

std::string_view target_name(Target target) { return entry(target).name; }

std::optional<Target> target_named(std::string_view name) {
  for (const TargetEntry& e : kTargets) {
    if (e.name == name) return e.target;
  }
  return std::nullopt;
}

void check_input(Target target, std::span<const std::uint8_t> input) {
  switch (target) {
    case Target::kBase64:
      check_base64(input);
      return;
    case Target::kGreyPage:
      check_grey_page(input);
      return;
    default:
      check_decoder(target, input);
      return;
  }
}

}  // namespace pel::ocr::fuzz
