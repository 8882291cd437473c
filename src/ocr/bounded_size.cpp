/*
 * Works out the size a picture is recognised at and averages a larger picture down to it.
 * recognition_size picks the target from the pixel and side bounds. shrink maps each output column
 * and row to a block of source pixels through spans, then averages each block with opacity as the
 * weight. bound_for_recognition joins the two and returns the picture unchanged when the target
 * equals its own size.
 */
#include "ocr/bounded_size.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace pel::ocr {
namespace {

// The source range [first, last) that output index o of `out` covers in `in`.
struct Span {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// Splits in source cells over out output cells by integer division in 64 bits, so o × in cannot
// overflow. For example, in = 10 and out = 4 gives [0,2), [2,5), [5,7), [7,10). When out exceeds
// in, a range would be empty, so last is raised to first + 1 and a source cell is repeated.
std::vector<Span> spans(std::uint32_t in, std::uint32_t out) {
  std::vector<Span> s(out);
  for (std::uint32_t o = 0; o < out; ++o) {
    const auto first = static_cast<std::uint32_t>(std::uint64_t{o} * in / out);
    const auto last = static_cast<std::uint32_t>(std::uint64_t{o + 1} * in / out);
    s[o] = Span{first, std::max(last, first + 1)};
  }
  return s;
}

}  // namespace

PictureSize recognition_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels <= kMaxRecognitionPixels && width <= kMaxRecognitionSidePixels &&
      height <= kMaxRecognitionSidePixels) {
    return {width, height};
  }
  // The area ratio's square root scales both sides alike and keeps the proportions. For example,
  // 10000 × 10000 gives sqrt(16777216 / 1e8) = 0.4096, so each side becomes 4096. The two side
  // ratios then lower the scale further if one side would still exceed 32767.
  double scale =
      std::sqrt(static_cast<double>(kMaxRecognitionPixels) / static_cast<double>(pixels));
  scale = std::min({scale, kMaxRecognitionSidePixels / static_cast<double>(width),
                    kMaxRecognitionSidePixels / static_cast<double>(height)});
  // Rounded down, but not below an exact product that the double falls just short of.
  auto side = [scale](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(v * scale + 1e-6), 1.0,
                                                 static_cast<double>(kMaxRecognitionSidePixels)));
  };
  PictureSize size{side(width), side(height)};
  // If the rounded sides still multiply past the pixel bound, the longer side is trimmed one pixel
  // at a time until the area fits.
  while (std::uint64_t{size.width} * size.height > kMaxRecognitionPixels) {
    if (size.width >= size.height) {
      --size.width;
    } else {
      --size.height;
    }
  }
  return size;
}

Result<RgbaImage> shrink(const RgbaImage& image, PictureSize size) {
  // Clamping to the picture's own size means shrink never enlarges, so each output block covers at
  // least one source pixel in both directions.
  const std::uint32_t w = std::min(size.width, image.width);
  const std::uint32_t h = std::min(size.height, image.height);
  RgbaImage out;
  std::vector<std::uint64_t> sums;  // per output pixel of the current row: r·a, g·a, b·a, a
  try {
    out.pixels.resize(rgba_bytes(w, h));
    sums.resize(std::size_t{w} * 4);
  } catch (const std::bad_alloc&) {
    return err("not enough memory to scale the picture down to " + std::to_string(w) + "×" +
               std::to_string(h) + " pixels");
  }
  out.width = w;
  out.height = h;
  const std::vector<Span> columns = spans(image.width, w);
  const std::vector<Span> rows = spans(image.height, h);
  std::uint8_t* dst = out.pixels.data();
  for (const Span& row : rows) {
    // The sums cover only one output row, so they are cleared before that row's block of source
    // rows is added up.
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint32_t y = row.first; y < row.last; ++y) {
      const std::uint8_t* src = image.pixels.data() + std::size_t{y} * image.width * 4;
      for (std::uint32_t o = 0; o < w; ++o) {
        std::uint64_t* s = &sums[std::size_t{o} * 4];
        for (std::uint32_t x = columns[o].first; x < columns[o].last; ++x) {
          const std::uint8_t* p = src + std::size_t{x} * 4;
          const std::uint64_t a = p[3];
          s[0] += p[0] * a;
          s[1] += p[1] * a;
          s[2] += p[2] * a;
          s[3] += a;
        }
      }
    }
    for (std::uint32_t o = 0; o < w; ++o, dst += 4) {
      const std::uint64_t* s = &sums[std::size_t{o} * 4];
      // count is the number of source pixels in the block, whatever their opacity; the alpha mean
      // divides by it.
      const std::uint64_t count =
          std::uint64_t{columns[o].last - columns[o].first} * (row.last - row.first);
      for (int c = 0; c < 3; ++c) {
        // Colour is the opacity-weighted mean, rounded half up, so transparent pixels add nothing
        // to it. A fully transparent block gets black.
        dst[c] = static_cast<std::uint8_t>(s[3] == 0 ? 0 : (s[c] + s[3] / 2) / s[3]);
      }
      // For example, a 2 × 2 block with alphas 255, 255, 0, 0 gives (510 + 2) / 4 = 128.
      dst[3] = static_cast<std::uint8_t>((s[3] + count / 2) / count);
    }
  }
  return out;
}

Result<RgbaImage> bound_for_recognition(RgbaImage image) {
  const PictureSize size = recognition_size(image.width, image.height);
  if (size == PictureSize{image.width, image.height}) return image;
  Result<RgbaImage> smaller = shrink(image, size);
  // The input is emptied whether shrink succeeded or failed.
  image = RgbaImage{};
  return smaller;
}

}  // namespace pel::ocr
