#include "ocr/screen_capture.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

#include "ocr/base64.h"
#include "ocr/bounded_size.h"
#include "ocr/png_encode.h"
#include "ocr/text_recognition.h"
#include "os/utf8.h"

namespace pel::ocr {
namespace {

constexpr std::string_view kCaptureFailed = "screen capture failed: ";

std::string capture_failed(std::string_view cause) {
  return std::string(kCaptureFailed) + std::string(cause);
}

// Ends a capture on the main thread with its error, unless it was cancelled (the cancel has
// brought the main window back, and the user asked for nothing more); the next capture may
// start afterwards.
void post_capture_error(desktop::Desktop& desktop, OcrState& state, std::string message) {
  desktop.post([&desktop, &state, message = std::move(message)] {
    state.capturing = false;
    if (!state.cancelled) report_capture_error(desktop, message);
  });
}

int clamp_int(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Where the picker goes and the page it shows.
struct PickerPlace {
  LogicalRect rect;
  std::string page;
};

// Takes the photograph and stores the canvas; the picker's place, nothing when the capture was
// cancelled meanwhile, or the failure text.
Result<std::optional<PickerPlace>> take_capture(OcrState& state,
                                                const desktop::ScreenInfo& screen) {
  CaptureControl control;
  // The canvas's size is known from the displays' sizes: one too large to hold is refused
  // before a single display is read.
  control.before_reading = [](std::span<const DisplayGeometry> displays) -> Status {
    Result<CanvasPlan> plan = plan_canvas(displays);
    if (!plan) return Error{plan.error()};
    return ok();
  };
  control.cancelled = [&state] { return state.cancelled.load(); };
  Result<std::vector<DisplayShot>> shots = state.config.capture_displays(screen, control);
  if (state.cancelled) return std::optional<PickerPlace>{};
  if (!shots) return err(capture_failed(shots.error()));
  std::vector<DisplayGeometry> geometry;
  std::vector<RgbaImage> images;
  for (DisplayShot& shot : shots.value()) {
    geometry.push_back(shot.geometry);
    images.push_back(std::move(shot.image));
  }
  shots.value().clear();
  Result<CanvasPlan> plan = plan_canvas(geometry);
  if (!plan) return err(capture_failed(plan.error()));
  const CanvasPlan& p = plan.value();
  Result<ScreenCapture> canvas = ScreenCapture{};
  // One display's picture that covers the whole canvas is the canvas: no second copy.
  if (images.size() == 1 && p.displays[0].px == p.min_px && p.displays[0].py == p.min_py &&
      images[0].width == p.width && images[0].height == p.height &&
      images[0].pixels.size() == rgba_bytes(p.width, p.height)) {
    canvas = std::move(images[0]);
  } else {
    canvas = stitch_canvas(p, images);
  }
  images.clear();
  if (!canvas) return err(capture_failed(canvas.error()));
  {
    std::lock_guard lock(state.mutex);
    if (state.cancelled) return std::optional<PickerPlace>{};
    state.capture = std::move(canvas).value();
  }
  return std::optional<PickerPlace>{PickerPlace{p.picker, picker_page(p, screen.pointer)}};
}

}  // namespace

CaptureConfig CaptureConfig::process() {
  CaptureConfig c;
  c.capture_displays = [](const desktop::ScreenInfo& screen, const CaptureControl& control) {
    return capture_x11_displays(screen.x11_display, screen.scale_factor, control);
  };
  c.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  c.start_thread = [](std::function<void()> body) -> Status {
    try {
      std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
      return err(e.what());
    }
    return ok();
  };
  c.recognize_region = [](const RgbaImage& crop) -> Result<std::string> {
    // A region of a very large screen is read at the recognition's size, like a picture file.
    std::optional<RgbaImage> smaller;
    if (const PictureSize size = recognition_size(crop.width, crop.height);
        size != PictureSize{crop.width, crop.height}) {
      Result<RgbaImage> shrunk = shrink(crop, size);
      if (!shrunk) return err("Vision OCR failed: " + shrunk.error());
      smaller = std::move(shrunk).value();
    }
    const RgbaImage& picture = smaller ? *smaller : crop;
    Result<std::vector<std::uint8_t>> png =
        encode_png(picture.pixels, picture.width, picture.height);
    if (!png) return Error{png.error()};
    smaller.reset();
    return recognize_text(png.value());
  };
  return c;
}

void show_main_window(desktop::Desktop& desktop) {
  (void)desktop.show_window("main");
  (void)desktop.unminimize_window("main");
  (void)desktop.focus_window("main");
}

void close_region_picker(desktop::Desktop& desktop) {
  if (desktop.has_window(kPickerLabel)) (void)desktop.destroy_window(kPickerLabel);
}

void report_capture_error(desktop::Desktop& desktop, std::string_view message) {
  close_region_picker(desktop);
  show_main_window(desktop);
  desktop.emit(kOcrErrorEvent, std::string(message));
}

void start_screen_capture(desktop::Desktop& desktop, const std::shared_ptr<OcrState>& state) {
  if (desktop.has_window(kPickerLabel)) {
    (void)desktop.focus_window(kPickerLabel);
    return;
  }
  // A second press while the first capture is being taken would photograph (and then
  // replace) the picker that capture is about to open.
  if (state->capturing) return;
  Result<desktop::ScreenInfo> screen = desktop.screen_info();
  if (!screen) {
    report_capture_error(desktop, capture_failed(screen.error()));
    return;
  }
  // The main window must not be in the photograph.
  Result<desktop::WindowState> main = desktop.window_state("main");
  const bool hide = main && main.value().visible;
  if (hide) (void)desktop.hide_window("main");
  state->capturing = true;
  state->cancelled = false;
  Status started =
      state->config.start_thread([&desktop, state, info = std::move(screen).value(), hide] {
        capture_screens(desktop, *state, info, hide);
      });
  if (!started) {
    state->capturing = false;
    report_capture_error(desktop,
                         capture_failed("could not start the capture thread: " + started.error()));
  }
}

void capture_screens(desktop::Desktop& desktop, OcrState& state, const desktop::ScreenInfo& screen,
                     bool main_was_hidden) {
  // Nothing may escape a detached thread: a failure of any kind becomes the capture's error.
  try {
    if (main_was_hidden) state.config.sleep(kHideWait);
    Result<std::optional<PickerPlace>> place = take_capture(state, screen);
    if (!place) {
      post_capture_error(desktop, state, place.error());
      return;
    }
    desktop.post([&desktop, &state, p = std::move(place).value()]() mutable {
      state.capturing = false;
      // A cancel has brought the main window back already; it wants no picker.
      if (p && !state.cancelled) build_region_picker(desktop, p->rect, std::move(p->page));
    });
  } catch (const std::exception& e) {
    post_capture_error(desktop, state, capture_failed(e.what()));
  } catch (...) {
    post_capture_error(desktop, state, capture_failed("the capture ended abnormally"));
  }
}

std::string picker_page(const CanvasPlan& plan,
                        const std::optional<desktop::ScreenPoint>& pointer) {
  std::string page(kPickerPage);
  if (!pointer) return page;
  for (const DisplayPlacement& d : plan.displays) {
    const std::int64_t right = std::int64_t{d.x} + d.w;
    const std::int64_t bottom = std::int64_t{d.y} + d.h;
    if (pointer->x < d.x || pointer->x >= right || pointer->y < d.y || pointer->y >= bottom) {
      continue;
    }
    page += "#monitor=" + std::to_string(d.x - plan.picker.x) + "," +
            std::to_string(d.y - plan.picker.y) + "," + std::to_string(d.w) + "," +
            std::to_string(d.h);
    break;
  }
  return page;
}

void build_region_picker(desktop::Desktop& desktop, const LogicalRect& rect, std::string page) {
  desktop::WindowOptions o;
  o.label = std::string(kPickerLabel);
  o.page = std::move(page);
  o.title = std::string(kPickerTitle);
  o.position = desktop::WindowPosition{clamp_int(rect.x), clamp_int(rect.y)};
  o.width = clamp_int(rect.width);
  o.height = clamp_int(rect.height);
  o.decorated = false;
  o.resizable = false;
  o.maximizable = false;
  o.always_on_top = true;
  o.focused = true;
  o.owns_keyboard = true;
  if (Status s = desktop.create_window(o); !s) {
    // The capture stays held until the next one replaces it.
    report_capture_error(desktop, "could not open the region picker: " + s.error());
  }
}

Result<std::string> ocr_get_screen(OcrState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.capture) return err(std::string(kNoCapture));
  const ScreenCapture& c = *state.capture;
  Result<std::vector<std::uint8_t>> png = encode_png(c.pixels, c.width, c.height);
  if (!png) return Error{png.error()};
  return encode_base64(png.value());
}

void ocr_cancel(desktop::Desktop& desktop, OcrState& state) {
  state.cancelled = true;
  {
    std::lock_guard lock(state.mutex);
    state.capture.reset();
  }
  close_region_picker(desktop);
  show_main_window(desktop);
}

Status ocr_region(desktop::Desktop& desktop, OcrState& state, const RegionSelection& selection) {
  auto end_picker = [&desktop] {
    desktop.post([&desktop] {
      close_region_picker(desktop);
      show_main_window(desktop);
    });
  };
  std::optional<RgbaImage> crop;
  {
    std::unique_lock lock(state.mutex);
    std::optional<ScreenCapture> held = std::exchange(state.capture, std::nullopt);
    if (!held) {
      lock.unlock();
      end_picker();
      return err(std::string(kNoCapture));
    }
    const CropRect rect = crop_rect(selection, held->width, held->height);
    if (rect.width >= kMinCropSide && rect.height >= kMinCropSide) {
      crop = copy_crop(*held, rect);
      if (!crop) {
        lock.unlock();
        end_picker();
        desktop.emit(kOcrErrorEvent, "not enough memory to copy the region");
        return ok();
      }
    }
  }  // the full capture is dropped here, before recognition starts
  end_picker();
  if (!crop) return ok();  // a pick under 4 × 4 pixels is no pick
  Result<std::string> text = state.config.recognize_region(*crop);
  crop.reset();
  if (!text) {
    desktop.emit(kOcrErrorEvent, text.error());
  } else if (os::trim_unicode_space(text.value()).empty()) {
    desktop.emit(kOcrErrorEvent, std::string(kNothingRecognized));
  } else {
    desktop.emit(kOcrTranslateEvent, text.value());
  }
  return ok();
}

}  // namespace pel::ocr
