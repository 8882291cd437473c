/*
 * Turns a picker selection given as fractions into a pixel rectangle within the capture, then
 * copies that rectangle out. Because crop_rect keeps every edge inside the picture, copy_crop can
 * take each row with a plain memcpy.
 */
#include "ocr/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace pel::ocr {
namespace {

double unit(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }  // NaN fails v > 0

std::uint32_t scaled(double fraction, std::uint32_t size) {
  // fraction is in 0..1, so the product never exceeds size and fits the type.
  return static_cast<std::uint32_t>(std::round(unit(fraction) * size));
}

}  // namespace

CropRect crop_rect(const RegionSelection& s, std::uint32_t width, std::uint32_t height) {
  CropRect r;
  // Example on a capture 1000 pixels wide: x = 0.9 and w = 0.3 give left 900 and width min(300,
  // 100) = 100.
  r.left = std::min(scaled(s.x, width), width);
  r.top = std::min(scaled(s.y, height), height);
  // width - r.left cannot underflow, because left was already clamped to width.
  r.width = std::min(scaled(s.w, width), width - r.left);
  r.height = std::min(scaled(s.h, height), height - r.top);
  return r;
}

std::optional<RgbaImage> copy_crop(const RgbaImage& image, const CropRect& rect) {
  RgbaImage out;
  out.width = rect.width;
  out.height = rect.height;
  try {
    // When the allocation fails, the result is nullopt and no pixels are copied.
    out.pixels.resize(rgba_bytes(rect.width, rect.height));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  const std::size_t row = std::size_t{rect.width} * 4;
  for (std::uint32_t y = 0; y < rect.height; ++y) {
    // Byte offset of the crop's row y in the source picture, computed in size_t.
    const std::size_t src = (std::size_t{rect.top + y} * image.width + rect.left) * 4;
    std::memcpy(out.pixels.data() + std::size_t{y} * row, image.pixels.data() + src, row);
  }
  return out;
}

}  // namespace pel::ocr
