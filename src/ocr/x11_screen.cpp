/*
 * Reads every display of an X11 screen into RGBA pictures. It connects with xcb and refuses an
 * XWayland server, then takes the pixel format from the root window's visual. Displays come from
 * RandR monitors, or the whole root when there are none; the primary goes first and the list is
 * capped at kMaxDisplays. Each display is clipped to the root and its geometry is passed to
 * before_reading before any memory is taken. Then each display is read in bands of rows with
 * GetImage, and each band is converted into place. Cancellation is checked before each display and
 * between bands.
 */
#include "ocr/x11_screen.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace pel::ocr {
namespace {

// xcb hands back replies allocated with malloc, so they are released with std::free.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, Free>;

// Closes the connection whenever the Connection leaves scope, including on every early error
// return below.
struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// One channel of a pixel: where its bits sit and how many there are.
struct Channel {
  // Bit position of the mask's lowest set bit; 0 for an empty mask.
  unsigned shift = 0;
  unsigned bits = 0;
  std::uint32_t mask = 0;

  // Example: the 16-bit red mask 0xF800 gives shift 11 and bits 5.
  explicit Channel(std::uint32_t m)
      : shift(m ? static_cast<unsigned>(std::countr_zero(m)) : 0),
        bits(static_cast<unsigned>(std::popcount(m))),
        mask(m) {}

  // Scales the channel to 0..255. A channel of 8 or more bits keeps its top 8 bits, so a 10-bit
  // 1023 becomes 255. Narrower channels are stretched with rounding: 5 bits, v=16 gives
  // (4080+15)/31 = 132, and v=31 gives 255.
  std::uint8_t of(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// Turns xcb connection error codes into words for the error message; an unknown code is shown as
// its number.
std::string xcb_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "the connection failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "an extension is missing";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "not enough memory";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the display name could not be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the display has no such screen";
    default:
      return "error " + std::to_string(code);
  }
}

// Searches the visuals of every allowed depth for the root's visual id; returns nullptr when none
// matches.
const xcb_visualtype_t* root_visual(const xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) return v.data;
    }
  }
  return nullptr;
}

// The root visual must be TrueColor or DirectColor, whose red, green and blue masks describe
// pixels directly.
Result<PixelFormat> root_pixel_format(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  const xcb_visualtype_t* visual = root_visual(screen);
  if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                  visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    return err("the screen does not use true colour (depth " + std::to_string(screen->root_depth) +
               ")");
  }
  PixelFormat f;
  bool found = false;
  // No break, so when several formats share the root depth, the last one listed wins.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == screen->root_depth) {
      f.bits_per_pixel = it.data->bits_per_pixel;
      f.scanline_pad = it.data->scanline_pad;
      found = true;
    }
  }
  if (!found) return err("no pixel format for depth " + std::to_string(screen->root_depth));
  f.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  f.red_mask = visual->red_mask;
  f.green_mask = visual->green_mask;
  f.blue_mask = visual->blue_mask;
  return f;
}

// Monitors need RandR 1.5. A missing extension, an older version or a failed reply falls through
// to the root window as the single display. A successful reply that lists no monitor returns an
// empty list.
std::vector<MonitorRect> list_monitors(xcb_connection_t* c, const xcb_screen_t* screen) {
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  std::vector<MonitorRect> monitors;
  if (randr && randr->present) {
    XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    const bool has_monitors =
        version && (version->major_version > 1 ||
                    (version->major_version == 1 && version->minor_version >= 5));
    if (has_monitors) {
      XcbReply<xcb_randr_get_monitors_reply_t> reply(
          xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
      if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
          monitors.push_back(MonitorRect{it.data->name, it.data->primary != 0, it.data->x,
                                         it.data->y, it.data->width, it.data->height});
        }
        return monitors;
      }
    }
  }
  // A server without RandR monitors shows one screen: the root window.
  monitors.push_back(MonitorRect{0, true, 0, 0, screen->width_in_pixels, screen->height_in_pixels});
  return monitors;
}

}  // namespace

// stable_partition moves the primary display first and keeps the others in server order.
// Truncation then drops displays from the end of that order.
std::vector<MonitorRect> order_monitors(std::vector<MonitorRect> monitors) {
  std::stable_partition(monitors.begin(), monitors.end(),
                        [](const MonitorRect& m) { return m.primary; });
  if (monitors.size() > kMaxDisplays) monitors.resize(kMaxDisplays);
  return monitors;
}

Status convert_zpixmap_into(std::span<const std::uint8_t> data, std::uint32_t rows,
                            const PixelFormat& f, RgbaImage& into, std::uint32_t first_row) {
  const std::uint32_t width = into.width;
  const unsigned bytes_per_pixel = f.bits_per_pixel / 8;
  if ((f.bits_per_pixel != 16 && f.bits_per_pixel != 24 && f.bits_per_pixel != 32) ||
      f.scanline_pad == 0 || f.scanline_pad % 8 != 0) {
    return err("unsupported pixel layout (" + std::to_string(f.bits_per_pixel) + " bits)");
  }
  const std::uint64_t pad = f.scanline_pad;
  // Row length in bytes, rounded up to the scanline pad. Example: width 1366 at 24 bits with a pad
  // of 32 gives 32784 bits, rounded up to 32800 bits, which is 4100 bytes, against 4098 bytes of
  // pixels.
  const std::uint64_t stride = (std::uint64_t{width} * f.bits_per_pixel + pad - 1) / pad * pad / 8;
  const std::uint64_t needed = stride * rows;
  if (data.size() < needed) {
    return err("image buffer too small: " + std::to_string(data.size()) + " bytes for a " +
               std::to_string(width) + "×" + std::to_string(rows) + " picture, " +
               std::to_string(needed) + " needed");
  }
  // The band must land inside the target picture, starting at first_row, and the target buffer
  // must hold the whole width×height.
  if (std::uint64_t{first_row} + rows > into.height ||
      into.pixels.size() < rgba_bytes(width, into.height)) {
    return err("the rows do not fit the picture");
  }
  const Channel r(f.red_mask), g(f.green_mask), b(f.blue_mask);
  std::uint8_t* dst = into.pixels.data() + rgba_bytes(width, first_row);
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = data.data() + y * stride;
    for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
      const std::uint8_t* p = row + std::size_t{x} * bytes_per_pixel;
      std::uint32_t v = 0;
      // Assembles the pixel value from its bytes in the server's byte order. With LSB first and 32
      // bits, the bytes B,G,R,X become X<<24 | R<<16 | G<<8 | B.
      for (unsigned i = 0; i < bytes_per_pixel; ++i) {
        const unsigned at = f.msb_first ? i : bytes_per_pixel - 1 - i;
        v = (v << 8) | p[at];
      }
      dst[0] = r.of(v);
      dst[1] = g.of(v);
      dst[2] = b.of(v);
      // Screen pixels carry no alpha, so every pixel is made opaque.
      dst[3] = 255;
    }
  }
  return ok();
}

Result<RgbaImage> convert_zpixmap(std::span<const std::uint8_t> data, std::uint32_t width,
                                  std::uint32_t height, const PixelFormat& f) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  try {
    // Allocation failure becomes an error instead of an exception escaping.
    out.pixels.resize(rgba_bytes(width, height));
  } catch (const std::bad_alloc&) {
    return err("not enough memory for a " + std::to_string(width) + "×" + std::to_string(height) +
               " picture");
  }
  if (Status s = convert_zpixmap_into(data, height, f, out, 0); !s) return Error{s.error()};
  return out;
}

Result<std::vector<DisplayShot>> capture_x11_displays(const std::string& display_name, int scale,
                                                      const CaptureControl& control) {
  int screen_number = 0;
  // An empty name passes nullptr, which lets xcb pick the display; xcb also writes the default
  // screen number.
  Connection c(xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number));
  if (const int e = xcb_connection_has_error(c.get()); e != 0) {
    return err("cannot connect to the X display " + display_name + ": " + xcb_error_text(e));
  }
  // Rootless XWayland shows only X11 windows on its root; a capture there would be blank.
  {
    const char name[] = "XWAYLAND";
    XcbReply<xcb_query_extension_reply_t> ext(xcb_query_extension_reply(
        c.get(), xcb_query_extension(c.get(), sizeof name - 1, name), nullptr));
    if (ext && ext->present) return err("the screen cannot be read in a Wayland session");
  }

  const xcb_setup_t* setup = xcb_get_setup(c.get());
  auto screens = xcb_setup_roots_iterator(setup);
  // Steps through the screens to reach the connection's default one.
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return err("the X display has no screen " + std::to_string(screen_number));
  const xcb_screen_t* screen = screens.data;
  Result<PixelFormat> format = root_pixel_format(setup, screen);
  if (!format) return Error{format.error()};
  // A scale below 1 is treated as 1, which also keeps the divisions below from dividing by zero.
  if (scale < 1) scale = 1;

  // Every display's bounds and picture size first, so the caller can refuse a canvas too large
  // to hold before anything is read.
  std::vector<DisplayShot> shots;
  std::vector<std::pair<std::int64_t, std::int64_t>> origins;  // of each display on the root
  for (const MonitorRect& m : order_monitors(list_monitors(c.get(), screen))) {
    // Only what lies on the root window can be read.
    const std::int64_t x0 = std::max<std::int64_t>(m.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(m.y, 0);
    const std::int64_t x1 =
        std::min<std::int64_t>(std::int64_t{m.x} + m.width, screen->width_in_pixels);
    const std::int64_t y1 =
        std::min<std::int64_t>(std::int64_t{m.y} + m.height, screen->height_in_pixels);
    DisplayShot shot;
    const auto w = static_cast<std::uint32_t>(std::max<std::int64_t>(0, x1 - x0));
    const auto h = static_cast<std::uint32_t>(std::max<std::int64_t>(0, y1 - y0));
    // Logical bounds are the physical pixels divided by the scale; at scale 2, x0=3840 becomes
    // 1920.
    shot.geometry = DisplayGeometry{m.id,
                                    static_cast<double>(x0) / scale,
                                    static_cast<double>(y0) / scale,
                                    static_cast<double>(w) / scale,
                                    static_cast<double>(h) / scale,
                                    static_cast<double>(w),
                                    w,
                                    h};
    shot.image.width = w;
    shot.image.height = h;
    shots.push_back(std::move(shot));
    origins.emplace_back(x0, y0);
  }
  // Runs once, with every display's geometry, before any pixel memory is allocated; its error ends
  // the capture.
  if (control.before_reading) {
    std::vector<DisplayGeometry> geometry;
    for (const DisplayShot& shot : shots) geometry.push_back(shot.geometry);
    if (Status s = control.before_reading(geometry); !s) return Error{s.error()};
  }
  auto cancelled = [&control] { return control.cancelled && control.cancelled(); };

  for (std::size_t i = 0; i < shots.size(); ++i) {
    DisplayShot& shot = shots[i];
    const std::uint32_t w = shot.image.width;
    const std::uint32_t h = shot.image.height;
    // A zero-sized display keeps empty pixels and is not read.
    if (w == 0 || h == 0) continue;
    if (cancelled()) return err(std::string(kCaptureCancelled));
    try {
      shot.image.pixels.resize(rgba_bytes(w, h));
    } catch (const std::bad_alloc&) {
      return err("not enough memory for a " + std::to_string(w) + "×" + std::to_string(h) +
                 " picture");
    }
    const auto [left, top] = origins[i];
    // Rows per request, so that each band's RGBA rows (w×4 bytes each) stay near
    // kCaptureBandBytes; at least one row, even for very wide displays.
    const std::uint32_t band = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(kCaptureBandBytes / (std::size_t{w} * 4)));
    for (std::uint32_t row = 0; row < h; row += band) {
      // The first band is already covered by the check before allocation.
      if (row > 0 && cancelled()) return err(std::string(kCaptureCancelled));
      const std::uint32_t rows = std::min(band, h - row);
      xcb_generic_error_t* raw_error = nullptr;
      // Coordinates and sizes are narrowed to the protocol's 16-bit fields; the all-ones plane
      // mask reads every plane.
      XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
          c.get(),
          xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                        static_cast<std::int16_t>(left), static_cast<std::int16_t>(top + row),
                        static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(rows),
                        ~std::uint32_t{0}),
          &raw_error));
      // Any error structure is released; a missing reply alone decides failure.
      std::free(raw_error);
      if (!image) return err("Failed to copy data");
      const std::span<const std::uint8_t> data(
          xcb_get_image_data(image.get()),
          static_cast<std::size_t>(xcb_get_image_data_length(image.get())));
      // Writes this band into the display's picture starting at row `row`.
      if (Status s = convert_zpixmap_into(data, rows, format.value(), shot.image, row); !s) {
        return Error{s.error()};
      }
    }
  }
  return shots;
}

}  // namespace pel::ocr
