/*
 * Turns the platform's per-display geometry into one canvas in physical pixels and copies each
 * display's picture onto it. plan_canvas must run first. It converts each display's logical bounds
 * with saturating casts, derives a scale from the mode's pixel width, and tracks physical and
 * logical extremes in 64 bits. It also refuses a canvas too large to hold. stitch_canvas then
 * takes that plan and the pictures in the same order and copies the visible rows of each picture
 * into a zeroed buffer.
 */
#include "ocr/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace pel::ocr {
namespace {

// The lowest scale a display may get. It also replaces a scale that is NaN, infinite or below
// half.
constexpr double kMinScale = 0.5;

// Compares in double before casting, so out-of-range values and infinities clamp to the type's
// limits instead of making the cast undefined. For example, 3e9 becomes 2147483647 for int32, and
// −5 becomes 0 for uint32.
template <class T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) {
    return std::numeric_limits<T>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(v);
}

}  // namespace

std::int32_t saturate_i32(double v) { return saturate<std::int32_t>(v); }
std::uint32_t saturate_u32(double v) { return saturate<std::uint32_t>(v); }
std::int32_t round_saturate_i32(double v) { return saturate<std::int32_t>(std::round(v)); }

Result<CanvasPlan> plan_canvas(std::span<const DisplayGeometry> displays) {
  if (displays.empty()) return err("no monitors found");
  CanvasPlan plan;
  std::int64_t min_px = std::numeric_limits<std::int64_t>::max();
  std::int64_t min_py = min_px;
  std::int64_t max_right = std::numeric_limits<std::int64_t>::min();
  std::int64_t max_bottom = max_right;
  std::int64_t min_x = min_px, min_y = min_px;
  std::int64_t max_x = max_right, max_y = max_right;
  for (const DisplayGeometry& d : displays) {
    DisplayPlacement p;
    p.id = d.id;
    p.x = saturate_i32(d.x);
    p.y = saturate_i32(d.y);
    p.w = saturate_u32(d.w);
    p.h = saturate_u32(d.h);
    // For example, a display 1440 points wide in a 2880-pixel mode gets scale 2. At x = −1440 its
    // physical origin px is −2880.
    float scale = static_cast<float>(d.mode_pixel_width / static_cast<double>(p.w));
    // A missing mode (pixel width 0) and a zero width (no ratio at all) take the floor.
    if (!(scale >= kMinScale) || !std::isfinite(scale)) scale = static_cast<float>(kMinScale);
    p.scale = scale;
    p.px = round_saturate_i32(static_cast<double>(p.x) * scale);
    p.py = round_saturate_i32(static_cast<double>(p.y) * scale);
    plan.displays.push_back(p);

    min_px = std::min<std::int64_t>(min_px, p.px);
    min_py = std::min<std::int64_t>(min_py, p.py);
    // The physical extremes use the size of the picture actually taken, not w × scale, so the
    // canvas holds every picture in full. The logical extremes below use the display's own bounds
    // and size only the picker.
    max_right = std::max<std::int64_t>(max_right, std::int64_t{p.px} + d.image_width);
    max_bottom = std::max<std::int64_t>(max_bottom, std::int64_t{p.py} + d.image_height);
    min_x = std::min<std::int64_t>(min_x, p.x);
    min_y = std::min<std::int64_t>(min_y, p.y);
    max_x = std::max<std::int64_t>(max_x, std::int64_t{p.x} + p.w);
    max_y = std::max<std::int64_t>(max_y, std::int64_t{p.y} + p.h);
  }
  // For example, a main display at 0 with scale 2 and a 2880 × 1800 picture, and another at x =
  // −1920 with scale 1 and a 1920 × 1080 picture, give min_px = −1920 and max_right = 2880. The
  // canvas is then 4800 × 1800.
  const std::int64_t width = max_right - min_px;
  const std::int64_t height = max_bottom - min_py;
  constexpr std::int64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
  // These checks come before the narrowing casts below, so the stored width and height keep their
  // true values.
  if (width > kMaxSide || height > kMaxSide ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 >
          kMaxCanvasBytes) {
    return err("the displays span " + std::to_string(width) + "×" + std::to_string(height) +
               " pixels, more than can be held in memory");
  }
  plan.min_px = min_px;
  plan.min_py = min_py;
  plan.width = static_cast<std::uint32_t>(width);
  plan.height = static_cast<std::uint32_t>(height);
  plan.picker = LogicalRect{min_x, min_y, max_x - min_x, max_y - min_y};
  return plan;
}

Result<ScreenCapture> stitch_canvas(const CanvasPlan& plan, std::span<const RgbaImage> images) {
  ScreenCapture canvas;
  canvas.width = plan.width;
  canvas.height = plan.height;
  try {
    canvas.pixels.assign(rgba_bytes(plan.width, plan.height), 0);
  } catch (const std::bad_alloc&) {
    return err("not enough memory for a " + std::to_string(plan.width) + "×" +
               std::to_string(plan.height) + " canvas");
  }
  // Surplus pictures or placements without a picture are ignored, so mismatched lengths never
  // index past either span.
  const std::size_t n = std::min(images.size(), plan.displays.size());
  for (std::size_t i = 0; i < n; ++i) {
    const RgbaImage& image = images[i];
    // Checked before any row is read, so memcpy never reads past a short pixel buffer.
    if (image.pixels.size() < rgba_bytes(image.width, image.height)) {
      return err("the picture of display " + std::to_string(plan.displays[i].id) +
                 " is incomplete");
    }
    // Where the picture's top-left lands on the canvas; it may start left of or above it.
    const std::int64_t left = std::int64_t{plan.displays[i].px} - plan.min_px;
    const std::int64_t top = std::int64_t{plan.displays[i].py} - plan.min_py;
    // Clipping to the canvas: a picture at left = −100 starts copying at its own column 100 onto
    // canvas column 0.
    const std::int64_t x0 = std::max<std::int64_t>(0, left);
    const std::int64_t x1 = std::min<std::int64_t>(plan.width, left + image.width);
    const std::int64_t y0 = std::max<std::int64_t>(0, top);
    const std::int64_t y1 = std::min<std::int64_t>(plan.height, top + image.height);
    // A picture that lies wholly outside the canvas contributes nothing.
    if (x0 >= x1 || y0 >= y1) continue;
    const std::size_t row_bytes = static_cast<std::size_t>(x1 - x0) * 4;
    for (std::int64_t y = y0; y < y1; ++y) {
      // y − top and x0 − left are non-negative after clipping, so the source offset stays inside
      // the picture.
      const std::size_t src =
          (static_cast<std::size_t>(y - top) * image.width + static_cast<std::size_t>(x0 - left)) *
          4;
      const std::size_t dst =
          (static_cast<std::size_t>(y) * plan.width + static_cast<std::size_t>(x0)) * 4;
      std::memcpy(canvas.pixels.data() + dst, image.pixels.data() + src, row_bytes);
    }
  }
  return canvas;
}

}  // namespace pel::ocr
