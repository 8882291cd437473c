// Screen capture and region recognition speed, each beside a plain reference measured in the
// same rounds:
// - a full-screen capture (every RandR monitor read, converted to RGBA and stitched) against
//   one GetImage of the whole root window, the least any capture has to do;
// - the recognition of a picked region (PNG encoding, then Tesseract reading the PNG) against
//   Tesseract given the same pixels directly.
// Runs on the X display of $DISPLAY, which tests/bench/capture/run prepares.
//
// usage: capture_bench <x> <y> <width> <height>   (the picked region, in screen pixels)

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ocr/canvas.h"
#include "ocr/png_encode.h"
#include "ocr/region.h"
#include "ocr/text_recognition.h"
#include "ocr/x11_screen.h"

namespace {
using namespace pel::ocr;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "capture_bench: %s\n", what.c_str());
  std::exit(1);
}

ScreenCapture capture_screen() {
  auto shots = capture_x11_displays("", 1);
  if (!shots) fail(shots.error());
  std::vector<DisplayGeometry> geometry;
  std::vector<RgbaImage> images;
  for (DisplayShot& s : shots.value()) {
    geometry.push_back(s.geometry);
    images.push_back(std::move(s.image));
  }
  auto plan = plan_canvas(geometry);
  if (!plan) fail(plan.error());
  auto canvas = stitch_canvas(plan.value(), images);
  if (!canvas) fail(canvas.error());
  return std::move(canvas).value();
}

// The reference: the whole root in one request, bytes left as the server sends them.
std::size_t plain_root_image(xcb_connection_t* c, const xcb_screen_t* screen) {
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
      xcb_get_image_reply(
          c,
          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                        screen->height_in_pixels, ~std::uint32_t{0}),
          nullptr),
      &std::free);
  if (!reply) fail("GetImage of the root failed");
  return static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
}

std::string ours_recognize(const RgbaImage& crop) {
  auto png = encode_png(crop.pixels, crop.width, crop.height);
  if (!png) fail(png.error());
  auto text = recognize_text(png.value());
  if (!text) fail(text.error());
  return text.value();
}

// The reference: one engine given the pixels as they are.
std::string plain_recognize(const RgbaImage& crop, const std::string& tessdata) {
  tesseract::TessBaseAPI api;
  omp_set_dynamic(1);  // as the application does, so the ratio is the PNG round trip's cost
  if (api.Init(tessdata.empty() ? nullptr : tessdata.c_str(), "eng") != 0) fail("no eng data");
  api.SetImage(crop.pixels.data(), static_cast<int>(crop.width), static_cast<int>(crop.height), 4,
               static_cast<int>(crop.width * 4));
  std::unique_ptr<char[]> text(api.GetUTF8Text());
  api.End();
  return text ? text.get() : "";
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& ref) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / ref[i]);
  std::printf("%-44s %8.1f ms   reference %8.1f ms   ratio %.2f\n", what, median(ours), median(ref),
              median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: capture_bench <x> <y> <width> <height>\n");
    return 2;
  }
  setMsgSeverity(L_SEVERITY_NONE);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) fail("no X display");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  std::vector<double> ours, ref;
  ScreenCapture canvas;
  for (int r = 0; r < kRounds; ++r) {
    auto t0 = Clock::now();
    canvas = capture_screen();
    ours.push_back(ms_since(t0));
    t0 = Clock::now();
    (void)plain_root_image(c, screen);
    ref.push_back(ms_since(t0));
  }
  const std::string screen_label =
      "full-screen capture " + std::to_string(canvas.width) + "×" + std::to_string(canvas.height);
  std::printf("ratio = ours / reference (1.0 = no overhead)\n");
  report(screen_label.c_str(), ours, ref);

  // The pick as the page sends it: fractions of the canvas.
  const RegionSelection pick{std::atof(argv[1]) / canvas.width, std::atof(argv[2]) / canvas.height,
                             std::atof(argv[3]) / canvas.width, std::atof(argv[4]) / canvas.height};
  const CropRect rect = crop_rect(pick, canvas.width, canvas.height);
  auto crop = copy_crop(canvas, rect);
  if (!crop) fail("no memory for the crop");
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  const std::string tessdata = find_tessdata_dir(
      prefix ? std::optional<std::string_view>(prefix) : std::nullopt, [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
      });
  ours.clear();
  ref.clear();
  std::string text;
  for (int r = 0; r < kRounds; ++r) {
    auto t0 = Clock::now();
    text = ours_recognize(*crop);
    ours.push_back(ms_since(t0));
    t0 = Clock::now();
    (void)plain_recognize(*crop, tessdata);
    ref.push_back(ms_since(t0));
  }
  const std::string region_label = "recognition of a " + std::to_string(rect.width) + "×" +
                                   std::to_string(rect.height) + " region";
  report(region_label.c_str(), ours, ref);
  std::string first_line = text.substr(0, text.find('\n'));
  std::printf("recognised: %s\n", first_line.c_str());
  xcb_disconnect(c);
  return text.find("Hello") == std::string::npos ? 1 : 0;
}
