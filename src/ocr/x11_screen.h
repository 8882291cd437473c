#pragma once
// Screen capture on X11: the RandR monitors of the root window (primary first), each read with
// GetImage clipped to the root and converted to RGBA with alpha 255. XCB reports errors per
// request, so it is safe on the capture thread, away from GDK's own connection.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ocr/canvas.h"
#include "ocr/image.h"
#include "util/result.h"

namespace pel::ocr {

// At most this many displays are captured; more are ignored.
inline constexpr std::size_t kMaxDisplays = 16;

// One display's bounds and picture, as the capture thread gets them from the platform.
struct DisplayShot {
  DisplayGeometry geometry;
  RgbaImage image;
};

struct MonitorRect {
  std::uint32_t id = 0;
  bool primary = false;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// Primary first (the main display leads, as the rest of the system expects), then the server's
// order; at most kMaxDisplays.
std::vector<MonitorRect> order_monitors(std::vector<MonitorRect> monitors);

// The layout of a ZPixmap image of the root window's visual.
struct PixelFormat {
  unsigned bits_per_pixel = 32;
  unsigned scanline_pad = 32;
  bool msb_first = false;  // the server's image byte order
  std::uint32_t red_mask = 0xff0000, green_mask = 0xff00, blue_mask = 0xff;
};

// ZPixmap bytes to RGBA8 with alpha 255 (the pad byte of a 32-bit pixel is no alpha). Supports
// true-colour pixels of 16, 24 and 32 bits. Fails when the data is shorter than the rows need.
Result<RgbaImage> convert_zpixmap(std::span<const std::uint8_t> data, std::uint32_t width,
                                  std::uint32_t height, const PixelFormat& format);

// Captures every monitor of the X display (an empty name means $DISPLAY). Bounds are the pixel
// rectangles divided by the desktop's integer scale, so the mode's pixel width over them gives
// that scale back. Errors are the cause only, without the "screen capture failed: " prefix.
Result<std::vector<DisplayShot>> capture_x11_displays(const std::string& display_name, int scale);

}  // namespace pel::ocr
