#pragma once
// Screen capture and the region picker: the shared OcrState, the capture thread, the picker
// window `ocr` and the commands that end it. A capture photographs every display into one
// canvas held in OcrState; the picker shows it, and a pick (ocr_region), a cancel (ocr_cancel,
// Escape, a close of the picker) or a failure ends it and brings the main window back.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "ocr/canvas.h"
#include "ocr/ocr_file.h"
#include "ocr/region.h"
#include "ocr/x11_screen.h"
#include "util/result.h"

namespace pel::ocr {

inline constexpr std::string_view kPickerLabel = "ocr";
inline constexpr std::string_view kPickerPage = "ocr.html";
inline constexpr std::string_view kPickerTitle = "Select a region";
inline constexpr std::string_view kOcrErrorEvent = "ocr-error";
inline constexpr std::string_view kOcrTranslateEvent = "ocr-translate";
inline constexpr std::string_view kNoCapture = "no screen capture in progress";
inline constexpr std::string_view kNothingRecognized = "No text was recognized in that region";
// How long a hidden main window is given to leave the screen before the photograph.
inline constexpr std::chrono::milliseconds kHideWait{200};

// What a capture needs from the platform and the process, passed in so tests use fakes.
struct CaptureConfig {
  // Every display's bounds and picture, in the order the system lists them.
  std::function<Result<std::vector<DisplayShot>>(const desktop::ScreenInfo&, const CaptureControl&)>
      capture_displays;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Runs body on a new detached thread; an error when no thread can be started.
  std::function<Status(std::function<void()> body)> start_thread;
  // A crop to its recognised text (PNG encoding, then text recognition).
  std::function<Result<std::string>(const RgbaImage& crop)> recognize_region;

  // X11 capture, real sleeps and threads, the real recogniser.
  static CaptureConfig process();
};

// Shared for the whole process. `mutex` guards `capture` only and is never held with another
// lock. `capturing` is true from the start of a capture until its picker is built or its
// failure reported; only the main thread reads or writes it. `cancelled` is set by ocr_cancel
// and cleared when the next capture starts: a capture still being taken then stores nothing
// and opens no picker.
struct OcrState {
  explicit OcrState(CaptureConfig c) : config(std::move(c)) {}

  std::mutex mutex;
  std::optional<ScreenCapture> capture;
  std::atomic<bool> capturing{false};
  std::atomic<bool> cancelled{false};
  const CaptureConfig config;
  // The picture files being recognised for the pages (ocr_file), which a page may stop.
  FileRecognitions files;
};

// Main thread. Focuses the picker when one is open; does nothing while a capture is still being
// taken; otherwise hides the main window when it shows and starts the capture thread, which
// ends with the picker or with an `ocr-error`.
void start_screen_capture(desktop::Desktop& desktop, const std::shared_ptr<OcrState>& state);

// The capture thread's body. Window work goes to the main thread through desktop.post, each
// outcome as one closure so its steps keep their order.
void capture_screens(desktop::Desktop& desktop, OcrState& state, const desktop::ScreenInfo& screen,
                     bool main_was_hidden);

// The picker's page, told where the display under the pointer lies inside the picker window
// ("ocr.html#monitor=<x>,<y>,<width>,<height>", logical pixels), so that its hint shows on that
// display instead of on the middle of all of them (the seam between two). Without a pointer or
// with the pointer on no display, the bare page.
std::string picker_page(const CanvasPlan& plan, const std::optional<desktop::ScreenPoint>& pointer);

// Main thread. Opens the picker page over the logical rectangle of all displays.
void build_region_picker(desktop::Desktop& desktop, const LogicalRect& rect,
                         std::string page = std::string(kPickerPage));

// Main thread. Destroys the picker, shows the main window, then sends `ocr-error` with message.
void report_capture_error(desktop::Desktop& desktop, std::string_view message);

// Main thread. Destroys the picker window outright (no close request); errors are ignored.
void close_region_picker(desktop::Desktop& desktop);

// Main thread. Shows, unminimises and focuses the main window; errors are ignored.
void show_main_window(desktop::Desktop& desktop);

// `ocr_get_screen`: the held capture as base64 PNG; it stays held.
Result<std::string> ocr_get_screen(OcrState& state);

// `ocr_cancel` (also a close request of the picker): drops the capture, destroys the picker and
// shows the main window; a capture still being taken is abandoned. Main thread.
void ocr_cancel(desktop::Desktop& desktop, OcrState& state);

// `ocr_region`, on the blocking pool: takes the capture, crops it, ends the picker and sends the
// recognised text as `ocr-translate` (or the reason as `ocr-error`). Without a capture it fails
// with kNoCapture, and still ends the picker, whose page has stopped listening for a cancel.
Status ocr_region(desktop::Desktop& desktop, OcrState& state, const RegionSelection& selection);

}  // namespace pel::ocr
