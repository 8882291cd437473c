#pragma once
// The stitched screen: where each display's picture goes on one canvas covering every display,
// and where the region picker window goes. Pure arithmetic, no platform calls.
//
// The platform reports each display's bounds in logical units (points; y down, origin at the
// top-left of the main display, so a display left of or above it has a negative origin) as
// doubles, the pixel width of its current mode and the size of the picture it took. Every
// conversion saturates instead of overflowing, and extremes are kept in 64 bits, so no bounds a
// display can report make the arithmetic undefined; a canvas too large to hold is an error.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ocr/image.h"
#include "util/result.h"

namespace pel::ocr {

// The held screen capture: the stitched RGBA canvas of all displays in physical pixels. Pixels
// no display covers are transparent black.
using ScreenCapture = RgbaImage;

// What the platform reports about one display.
struct DisplayGeometry {
  std::uint32_t id = 0;
  double x = 0, y = 0, w = 0, h = 0;  // bounds in logical units
  double mode_pixel_width = 0;        // 0 when the display has no current mode
  std::uint32_t image_width = 0;      // the picture taken of it, in pixels
  std::uint32_t image_height = 0;
};

// One display placed: logical bounds, scale and physical origin.
struct DisplayPlacement {
  std::uint32_t id = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
  float scale = 1;              // mode pixel width ÷ w, never below 0.5 (0.5 for a zero w)
  std::int32_t px = 0, py = 0;  // x × scale and y × scale, rounded
};

struct LogicalRect {
  std::int64_t x = 0, y = 0;
  std::int64_t width = 0, height = 0;
};

struct CanvasPlan {
  std::vector<DisplayPlacement> displays;  // in the order given
  std::int64_t min_px = 0, min_py = 0;     // the canvas's top-left in physical pixels
  std::uint32_t width = 0, height = 0;     // canvas size in physical pixels
  LogicalRect picker;                      // the picker window: the displays' logical bounding box
};

// The largest canvas held in memory (1 GiB of RGBA, e.g. sixteen 4K displays in a row).
inline constexpr std::uint64_t kMaxCanvasBytes = std::uint64_t{1} << 30;

// Saturating conversions from the platform's doubles (NaN gives 0).
std::int32_t saturate_i32(double v);
std::uint32_t saturate_u32(double v);  // negative values give 0
// Nearest integer, halves away from zero, then saturated.
std::int32_t round_saturate_i32(double v);

// Places the displays. Fails when there is no display or when the canvas would be larger than
// kMaxCanvasBytes or wider or taller than 2^32 − 1 pixels.
Result<CanvasPlan> plan_canvas(std::span<const DisplayGeometry> displays);

// Copies each display's picture onto a zeroed canvas at its physical origin, in the given order
// (a later display overwrites an earlier one where they overlap); what falls outside is
// skipped. images[i] belongs to plan.displays[i]. Fails when memory is short or a picture holds
// fewer bytes than its size needs.
Result<ScreenCapture> stitch_canvas(const CanvasPlan& plan, std::span<const RgbaImage> images);

}  // namespace pel::ocr
