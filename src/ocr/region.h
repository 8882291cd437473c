#pragma once
// The picked region: the rectangle the picker page sends, as fractions of its canvas, and the
// crop of the held capture it stands for.

#include <cstdint>
#include <optional>

#include "ocr/image.h"

namespace pel::ocr {

// Left edge, top edge, width and height as fractions of the picker canvas's width (x, w) and
// height (y, h). The page sends values between 0 and 1; anything else is clamped.
struct RegionSelection {
  double x = 0, y = 0, w = 0, h = 0;
};

struct CropRect {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const CropRect&) const = default;
};

// A crop smaller than this on either side is no pick.
inline constexpr std::uint32_t kMinCropSide = 4;

// The selection in capture pixels: each fraction clamped to 0..1 (NaN as 0), scaled by the
// capture's size, rounded half away from zero, then the edges kept inside the capture.
CropRect crop_rect(const RegionSelection& selection, std::uint32_t width, std::uint32_t height);

// Copies rect out of image row by row; rect must lie inside image. Empty when memory is short.
std::optional<RgbaImage> copy_crop(const RgbaImage& image, const CropRect& rect);

}  // namespace pel::ocr
