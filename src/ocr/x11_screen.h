#pragma once
// Screen capture on X11: the RandR monitors of the root window (primary first), each read with
// GetImage clipped to the root and converted to RGBA with alpha 255. XCB reports errors per
// request, so it is safe on the capture thread, away from GDK's own connection.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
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

// What a capture asks its caller while it runs.
struct CaptureControl {
  // Given every display's bounds and the size its picture will have, before any is read; an
  // error (a canvas too large to hold) ends the capture with it, so nothing is read in vain.
  std::function<Status(std::span<const DisplayGeometry>)> before_reading;
  // Asked before each display and each band of its rows is read; true ends the capture with
  // kCaptureCancelled.
  std::function<bool()> cancelled;
};

inline constexpr std::string_view kCaptureCancelled = "the capture was cancelled";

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
// The same into rows [first_row, first_row + rows) of a picture of that width already allocated.
Status convert_zpixmap_into(std::span<const std::uint8_t> data, std::uint32_t rows,
                            const PixelFormat& format, RgbaImage& into, std::uint32_t first_row);

// Captures every monitor of the X display (an empty name means $DISPLAY). Bounds are the pixel
// rectangles divided by the desktop's integer scale, so the mode's pixel width over them gives
// that scale back. Errors are the cause only, without the "screen capture failed: " prefix.
// The screen is read in bands of at most this many bytes, so the server's reply for a large
// display is not a second full copy of it.
inline constexpr std::size_t kCaptureBandBytes = std::size_t{8} << 20;
Result<std::vector<DisplayShot>> capture_x11_displays(const std::string& display_name, int scale,
                                                      const CaptureControl& control = {});

}  // namespace pel::ocr
