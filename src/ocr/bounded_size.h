#pragma once
// The size a picture is recognised at. Text recognition gains nothing from more pixels than a
// page scanned for reading has, while its time and memory grow with every pixel: a 10000 × 10000
// picture took a minute and gigabytes. Larger pictures are scaled down to the bound first, by
// averaging, so their text stays as legible as the bound allows. Pure pixel work.

#include <cstdint>

#include "ocr/image.h"
#include "util/result.h"

namespace pel::ocr {

// At most this many pixels are recognised: 4096 × 4096, two 4K screens side by side and more
// than an A3 page at 300 dots per inch, so screenshots and scans keep their size.
inline constexpr std::uint64_t kMaxRecognitionPixels = std::uint64_t{4096} * 4096;
// The recogniser refuses pictures wider or taller than this.
inline constexpr std::uint32_t kMaxRecognitionSidePixels = 32767;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The picture's own size when it is within both bounds; else the largest size of the same
// proportions that is (each side at least 1).
PictureSize recognition_size(std::uint32_t width, std::uint32_t height);

// The picture scaled down to `size` (no larger than the picture on either side): each pixel is
// the average of the pixels it covers, weighted by their opacity, so a transparent ground does
// not darken the text's edges. Fails only when memory is short.
Result<RgbaImage> shrink(const RgbaImage& image, PictureSize size);

// The picture at its recognition size. A picture within the bounds comes back as it is; a larger
// one is freed as soon as its smaller copy exists, so no more than one full-size copy is held.
Result<RgbaImage> bound_for_recognition(RgbaImage image);

}  // namespace pel::ocr
