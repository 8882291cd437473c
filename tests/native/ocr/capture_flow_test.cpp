// A capture from the shortcut to the event, over a desktop layer that records what it is asked
// and a fake screen: which windows are hidden, built, destroyed and shown, in which order, what
// is held, and what reaches the pages.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "desktop/fake_desktop.h"
#include "ocr/base64.h"
#include "ocr/decoders.h"
#include "ocr/screen_capture.h"

namespace pel::ocr {
namespace {

using Calls = std::vector<std::string>;

const Calls kShowMain = {"show main", "unminimize main", "focus main"};

Calls concat(std::initializer_list<Calls> parts) {
  Calls out;
  for (const Calls& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string event(std::string_view name, std::string_view text) {
  return "emit " + std::string(name) + " " + nlohmann::json(std::string(text)).dump();
}

// A picture whose pixels hold their own position, so a crop shows where it came from.
RgbaImage numbered(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{{}, w, h};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255});
    }
  }
  return image;
}

struct Harness {
  testing::FakeDesktop desktop;
  // Two displays of 4 × 4 side by side, the one on the right (primary) listed first.
  Result<std::vector<DisplayShot>> screen = std::vector<DisplayShot>{
      {{7, 4, 0, 4, 4, 4, 4, 4}, numbered(4, 4)}, {{3, 0, 0, 4, 4, 4, 4, 4}, numbered(4, 4)}};
  // Called while display i is being read, as a main-thread command may run meanwhile.
  std::function<void(std::size_t i)> while_reading;
  std::size_t displays_read = 0;
  std::vector<std::chrono::milliseconds> slept;
  std::vector<std::function<void()>> threads;  // started but not yet run, when held
  bool hold_threads = false;
  Status thread_start = ok();
  int captures = 0;
  std::vector<RgbaImage> recognized;
  Result<std::string> text = std::string("Hello");
  std::shared_ptr<OcrState> state;

  Harness() {
    CaptureConfig c;
    // Like the X11 reader: every display's size first, then the displays one by one, asking
    // before each whether the capture was cancelled.
    c.capture_displays = [this](const desktop::ScreenInfo&,
                                const CaptureControl& control) -> Result<std::vector<DisplayShot>> {
      ++captures;
      if (!screen) return screen;
      std::vector<DisplayGeometry> geometry;
      for (const DisplayShot& shot : screen.value()) geometry.push_back(shot.geometry);
      if (Status s = control.before_reading(geometry); !s) return Error{s.error()};
      std::vector<DisplayShot> shots;
      for (std::size_t i = 0; i < screen.value().size(); ++i) {
        if (control.cancelled()) return err(std::string(kCaptureCancelled));
        if (while_reading) while_reading(i);
        ++displays_read;
        shots.push_back(screen.value()[i]);
      }
      return shots;
    };
    c.sleep = [this](std::chrono::milliseconds ms) { slept.push_back(ms); };
    c.start_thread = [this](std::function<void()> body) -> Status {
      if (!thread_start) return thread_start;
      if (hold_threads) {
        threads.push_back(std::move(body));
      } else {
        body();
      }
      return ok();
    };
    c.recognize_region = [this](const RgbaImage& crop) {
      recognized.push_back(crop);
      return text;
    };
    state = std::make_shared<OcrState>(std::move(c));
    desktop.state.visible = true;
  }

  void capture() { start_screen_capture(desktop, state); }
  bool held() {
    std::lock_guard lock(state->mutex);
    return state->capture.has_value();
  }
  Calls take_calls() { return std::exchange(desktop.calls, {}); }
};

TEST(ScreenCapture, ThePickerPageKnowsTheDisplayUnderThePointer) {
  // A 1280 × 1024 display left of and above a 1920 × 1080 main one.
  const DisplayGeometry displays[] = {{1, 0, 0, 1920, 1080, 1920, 1920, 1080},
                                      {2, -1280, -200, 1280, 1024, 1280, 1280, 1024}};
  Result<CanvasPlan> plan = plan_canvas(displays);
  ASSERT_TRUE(plan);
  struct Case {
    const char* name;
    std::optional<desktop::ScreenPoint> pointer;
    std::string page;
  };
  const Case cases[] = {
      // The page counts from the picker window's corner, the left display's top-left here.
      {"on the main display", desktop::ScreenPoint{1500, 700},
       "ocr.html#monitor=1280,200,1920,1080"},
      {"on the left display", desktop::ScreenPoint{-1, -200}, "ocr.html#monitor=0,0,1280,1024"},
      {"on the edge between them", desktop::ScreenPoint{0, 0},
       "ocr.html#monitor=1280,200,1920,1080"},
      {"below the left display", desktop::ScreenPoint{-600, 900}, "ocr.html"},
      {"not found", std::nullopt, "ocr.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(picker_page(plan.value(), c.pointer), c.page) << c.name;

  // The pointer as the press found it reaches the picker the capture opens.
  Harness h;
  h.desktop.screen = desktop::ScreenInfo{":0", 1, desktop::ScreenPoint{5, 1}};
  h.capture();
  ASSERT_EQ(h.desktop.created.size(), 1u);
  EXPECT_EQ(h.desktop.created[0].page, "ocr.html#monitor=4,0,4,4");
}

TEST(ScreenCapture, HidesTheMainWindowPhotographsAndOpensThePicker) {
  Harness h;
  h.capture();
  EXPECT_EQ(h.take_calls(), (Calls{"hide main", "create ocr"}));
  EXPECT_EQ(h.slept, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)}));

  ASSERT_EQ(h.desktop.created.size(), 1u);
  const desktop::WindowOptions& o = h.desktop.created[0];
  EXPECT_EQ(o.label, "ocr");
  EXPECT_EQ(o.page, "ocr.html");
  EXPECT_EQ(o.title, "Select a region");
  ASSERT_TRUE(o.position);
  EXPECT_EQ(std::make_pair(o.position->x, o.position->y), std::make_pair(0, 0));
  EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(8, 4));
  EXPECT_FALSE(o.decorated);
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.maximizable);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_TRUE(o.focused);
  // Escape must reach it before any click, whatever the window manager does with the focus.
  EXPECT_TRUE(o.owns_keyboard);

  // The held canvas is both pictures side by side, whatever order they were listed in.
  std::lock_guard lock(h.state->mutex);
  ASSERT_TRUE(h.state->capture);
  EXPECT_EQ(h.state->capture->width, 8u);
  EXPECT_EQ(h.state->capture->height, 4u);
  EXPECT_EQ(h.state->capture->pixels[4 * 4], 0);  // column 4 starts the second picture
  EXPECT_EQ(h.state->capture->pixels[7 * 4], 3);
}

TEST(ScreenCapture, AHiddenMainWindowIsNeitherHiddenNorWaitedFor) {
  Harness h;
  h.desktop.state.visible = false;
  h.capture();
  EXPECT_EQ(h.take_calls(), (Calls{"create ocr"}));
  EXPECT_TRUE(h.slept.empty());
}

TEST(ScreenCapture, ASecondRequestFocusesThePickerOrWaitsForTheCaptureUnderWay) {
  Harness h;
  h.hold_threads = true;
  h.capture();
  h.capture();  // while the first is still being taken: no second photograph
  EXPECT_EQ(h.threads.size(), 1u);
  EXPECT_EQ(h.take_calls(), (Calls{"hide main"}));
  h.threads[0]();
  EXPECT_EQ(h.take_calls(), (Calls{"create ocr"}));
  h.capture();  // the picker is open
  EXPECT_EQ(h.take_calls(), (Calls{"focus ocr"}));
  EXPECT_EQ(h.threads.size(), 1u);

  // After a cancel the next request is a new capture with a new picker.
  ocr_cancel(h.desktop, *h.state);
  h.take_calls();
  h.capture();
  ASSERT_EQ(h.threads.size(), 2u);
  h.threads[1]();
  EXPECT_EQ(h.captures, 2);
  EXPECT_EQ(h.take_calls(), (Calls{"hide main", "create ocr"}));
}

TEST(ScreenCapture, FailuresBringTheMainWindowBackAndSayWhy) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
    std::string message;
    bool held_after;
  };
  const Case cases[] = {
      {"the screen cannot be read",
       [](Harness& h) {
         h.screen = err("cannot connect to the X display :9: the connection failed");
       },
       "screen capture failed: cannot connect to the X display :9: the connection failed", false},
      {"no display", [](Harness& h) { h.screen = std::vector<DisplayShot>{}; },
       "screen capture failed: no monitors found", false},
      {"a session that is not X11",
       [](Harness& h) { h.desktop.screen = err("the screen can only be read in an X11 session"); },
       "screen capture failed: the screen can only be read in an X11 session", false},
      {"no thread can be started",
       [](Harness& h) { h.thread_start = err("Resource temporarily unavailable"); },
       "screen capture failed: could not start the capture thread: Resource temporarily "
       "unavailable",
       false},
      // The capture stays held until the next one replaces it.
      {"the picker cannot be built", [](Harness& h) { h.desktop.failing_windows = {"ocr"}; },
       "could not open the region picker: cannot build ocr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    h.capture();
    const Calls calls = h.take_calls();
    ASSERT_GE(calls.size(), 4u);
    // Whatever came before, the outcome ends with the main window back and then the event.
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
              concat({kShowMain, {event("ocr-error", c.message)}}));
    EXPECT_EQ(h.held(), c.held_after);
    EXPECT_FALSE(h.desktop.has_window("ocr"));
    // A failed capture does not block the next one.
    h.desktop.failing_windows.clear();
    h.desktop.screen = desktop::ScreenInfo{":0", 1};
    h.thread_start = ok();
    h.screen = std::vector<DisplayShot>{{{1, 0, 0, 4, 4, 4, 4, 4}, numbered(4, 4)}};
    h.capture();
    EXPECT_TRUE(h.desktop.has_window("ocr"));
  }
}

TEST(ScreenCapture, ACancelWhileTheScreensAreReadEndsTheCaptureWithoutAPicker) {
  // The cancel comes while the first display is read (the second is then never read), or while
  // the last one is, when everything has been read already.
  for (const std::size_t cancel_at : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(cancel_at);
    Harness h;
    h.while_reading = [&h, cancel_at](std::size_t i) {
      if (i == cancel_at) ocr_cancel(h.desktop, *h.state);
    };
    h.capture();
    EXPECT_EQ(h.take_calls(), concat({{"hide main"}, kShowMain}));
    EXPECT_EQ(h.displays_read, cancel_at + 1);
    EXPECT_FALSE(h.held());
    EXPECT_FALSE(h.state->capturing);

    // The next capture is a capture like any other.
    h.while_reading = nullptr;
    h.desktop.state.visible = false;
    h.capture();
    EXPECT_EQ(h.take_calls(), (Calls{"create ocr"}));
    EXPECT_TRUE(h.held());
  }
}

TEST(ScreenCapture, ACanvasTooLargeToHoldIsRefusedBeforeAnyDisplayIsRead) {
  Harness h;
  // Sixteen 8192 × 8192 displays in a row: 4 GiB of canvas.
  std::vector<DisplayShot> displays;
  for (std::uint32_t i = 0; i < 16; ++i) {
    const double x = 8192.0 * i;
    displays.push_back({{i, x, 0, 8192, 8192, 8192, 8192, 8192}, RgbaImage{}});
  }
  h.screen = displays;
  h.capture();
  EXPECT_EQ(h.displays_read, 0u);
  EXPECT_EQ(h.take_calls(),
            concat({{"hide main"},
                    kShowMain,
                    {event("ocr-error",
                           "screen capture failed: the displays span 131072×8192 pixels, more "
                           "than can be held in memory")}}));
  EXPECT_FALSE(h.held());
}

TEST(OcrGetScreen, GivesTheHeldCanvasAsBase64PngAndKeepsIt) {
  Harness h;
  Result<std::string> none = ocr_get_screen(*h.state);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no screen capture in progress");

  h.capture();
  for (int i = 0; i < 2; ++i) {
    Result<std::string> screen = ocr_get_screen(*h.state);
    ASSERT_TRUE(screen) << screen.error();
    EXPECT_EQ(screen.value().find("data:"), std::string::npos);
    Result<std::vector<std::uint8_t>> png = decode_base64(screen.value());
    ASSERT_TRUE(png) << png.error();
    Result<RgbaImage> image = decode_png(png.value());
    ASSERT_TRUE(image) << image.error();
    std::lock_guard lock(h.state->mutex);
    EXPECT_EQ(image.value().pixels, h.state->capture->pixels);
  }
}

TEST(OcrCancel, DropsTheCaptureDestroysThePickerAndShowsTheMainWindow) {
  Harness h;
  h.capture();
  h.take_calls();
  ocr_cancel(h.desktop, *h.state);
  EXPECT_EQ(h.take_calls(), concat({{"destroy ocr"}, kShowMain}));
  EXPECT_FALSE(h.held());
  // With nothing held and no picker it still brings the main window back.
  ocr_cancel(h.desktop, *h.state);
  EXPECT_EQ(h.take_calls(), kShowMain);
}

TEST(OcrRegion, CropsEndsThePickerThenSendsTheText) {
  struct Case {
    const char* name;
    Result<std::string> text;
    std::string event;
  };
  const Case cases[] = {
      {"text is sent as recognised", std::string(" Hello world "),
       event("ocr-translate", " Hello world ")},
      {"two lines of spaces are nothing", std::string("  \n  "),
       event("ocr-error", "No text was recognized in that region")},
      {"Unicode spaces are nothing too", std::string("\u00a0\u3000\n\u2003"),
       event("ocr-error", "No text was recognized in that region")},
      {"a recognition failure is the event's text",
       Result<std::string>(err("Vision OCR failed: the picture could not be read")),
       event("ocr-error", "Vision OCR failed: the picture could not be read")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.text = c.text;
    h.capture();
    h.take_calls();
    // Columns 2 to 5 of the 8 × 4 canvas, every row: it crosses from one display to the other.
    Status s = ocr_region(h.desktop, *h.state, {0.25, 0, 0.5, 1});
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(h.take_calls(), concat({{"destroy ocr"}, kShowMain, {c.event}}));
    EXPECT_FALSE(h.held());
    ASSERT_EQ(h.recognized.size(), 1u);
    const RgbaImage& crop = h.recognized[0];
    EXPECT_EQ(std::make_pair(crop.width, crop.height), std::make_pair(4u, 4u));
    std::vector<std::uint8_t> last_row;
    for (std::size_t x = 0; x < 4; ++x) last_row.push_back(crop.pixels[(12 + x) * 4]);
    EXPECT_EQ(last_row, (std::vector<std::uint8_t>{2, 3, 0, 1}));
    EXPECT_EQ(crop.pixels[12 * 4 + 1], 3);  // row 3
  }
}

TEST(OcrRegion, ATinyPickOrNoCaptureEndsThePickerWithoutAnEvent) {
  Harness h;
  h.screen = std::vector<DisplayShot>{{{1, 0, 0, 100, 100, 100, 100, 100}, numbered(100, 100)}};
  h.capture();
  h.take_calls();
  // 3 pixels wide: no pick, and the capture is gone.
  Status tiny = ocr_region(h.desktop, *h.state, {0.1, 0.1, 0.03, 0.5});
  EXPECT_TRUE(tiny);
  EXPECT_EQ(h.take_calls(), concat({{"destroy ocr"}, kShowMain}));
  EXPECT_TRUE(h.recognized.empty());
  EXPECT_FALSE(h.held());

  // The page of a picker whose pick found no capture has stopped listening for Escape, so the
  // picker must not be left over the screen.
  h.desktop.windows.insert("ocr");
  h.take_calls();
  Status none = ocr_region(h.desktop, *h.state, {0, 0, 1, 1});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no screen capture in progress");
  EXPECT_EQ(h.take_calls(), concat({{"destroy ocr"}, kShowMain}));

  // 4 × 4 is a pick.
  h.capture();
  h.take_calls();
  EXPECT_TRUE(ocr_region(h.desktop, *h.state, {0.5, 0.5, 0.04, 0.04}));
  ASSERT_EQ(h.recognized.size(), 1u);
  EXPECT_EQ(std::make_pair(h.recognized[0].width, h.recognized[0].height), std::make_pair(4u, 4u));
}

}  // namespace
}  // namespace pel::ocr
