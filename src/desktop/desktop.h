#pragma once
// The desktop layer as the application sees it: windows by label, events to the pages, the
// command channel from the pages, tray, global shortcuts, clipboard and the main loop.
// gtk/ implements it on GTK 3 + WebKitGTK; tests use fakes.

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/config.h"
#include "util/result.h"

namespace pel::desktop {

// A one-shot answer channel to the page that invoked a command. Any thread may answer; the answer
// reaches the page on the main thread. A reply destroyed unanswered rejects the page's promise, so
// no promise is left pending.
class Reply {
 public:
  virtual ~Reply() = default;
  // Values keep their keys in the order they were built in.
  virtual void resolve(const nlohmann::ordered_json& value) = 0;
  virtual void reject(std::string message) = 0;
};

struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  std::unique_ptr<Reply> reply;
};

// The application's router: returns true when it knows the command and has taken the reply.
class Desktop;
using CommandRouter = std::function<bool(Desktop&, Invocation&)>;

struct WindowPosition {
  int x = 0;
  int y = 0;
};

struct WindowOptions {
  std::string label;
  std::string page;  // a path of the asset table, without the leading slash
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool decorated = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool centered = false;
  // Top-left corner in logical pixels of the whole desktop; empty leaves it to the system.
  std::optional<WindowPosition> position;
  // The window and its page take the keyboard focus once shown.
  bool focused = false;
  // While shown, every key goes to this window, whatever the window manager (or the lack of
  // one) does with the focus: for a full-screen window that must hear Escape before any click.
  bool owns_keyboard = false;
};

struct TrayItem {
  std::string id;
  std::string label;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::vector<TrayItem> items;
  RgbaImage icon;  // icon.rgba null: no image
  std::function<void(std::string_view item_id)> on_menu;
};

// What the layer's own window queries report about one window.
struct WindowState {
  std::string title;
  bool visible = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool minimized = false;
  int width = 0;  // inner size in logical pixels
  int height = 0;
  int scale_factor = 1;
};

// The screen the windows are on, as a screen capture needs it.
struct ScreenPoint {
  int x = 0, y = 0;
};

struct ScreenInfo {
  std::string x11_display;  // the X display's name
  int scale_factor = 1;     // physical pixels per logical pixel, the same on every monitor
  // Where the pointer is, in logical pixels of the whole desktop; empty when it cannot be found.
  std::optional<ScreenPoint> pointer = std::nullopt;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Windows (main thread only).
  virtual Status create_window(const WindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  // Raises the window and gives its page the keyboard focus.
  virtual Status focus_window(std::string_view label) = 0;
  virtual Status unminimize_window(std::string_view label) = 0;
  // The window is gone at once: its label is free, it shows nothing and its page gets no more
  // events. Its toolkit objects are released once the event being handled is over, so a page
  // may destroy its own window from a command it sends.
  virtual Status destroy_window(std::string_view label) = 0;
  virtual Result<WindowState> window_state(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;  // in label order

  // Main thread. An error when the windows are not on an X11 display (a Wayland session).
  virtual Result<ScreenInfo> screen_info() const = 0;

  // Sends an event with a JSON payload to every page. Any thread; never waits.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Runs fn on the main thread soon. Any thread.
  virtual void post(std::function<void()> fn) = 0;

  // Tray icon and its menu (main thread).
  virtual Status create_tray(TrayOptions options) = 0;
  // True while the tray icon exists and a tray host (a panel of the desktop) shows it. An icon
  // without a host is invisible: nothing in it can bring a hidden window back. Main thread.
  virtual bool tray_shown() const = 0;

  // Global shortcuts, e.g. "Control+Shift+T"; presses go to the shortcut handler (main thread).
  virtual Status register_shortcut(std::string_view accelerator) = 0;
  virtual bool is_shortcut_registered(std::string_view accelerator) const = 0;

  // The clipboard's text; no text is an error. Main thread; done runs later on the main thread.
  virtual void read_clipboard_text(std::function<void(Result<std::string>)> done) = 0;

  // Asks, with the system's folder chooser over the window labelled label, for a folder, and
  // hands its files to that window's page as a dropped folder's are: done gets the
  // `folder_payload` (dropped_files.h), or null when nothing was chosen. Main thread; done runs
  // later on the main thread. A desktop without a chooser chooses nothing.
  virtual void choose_folder(std::string_view label,
                             std::function<void(nlohmann::ordered_json)> done) {
    (void)label;
    done(nullptr);
  }

  // The web engine's version, "<major>.<minor>.<micro>".
  virtual std::string framework_version() const = 0;

  // Ends the main loop; the process exits with code.
  virtual void exit(int code) = 0;
};

// CloseRequested: the person or the window manager asks to close the window. PageEnded: the
// window's web process ended, taking whatever its page held with it. QuitChosen: the person
// chose to quit in a window whose page kept ending (its page is not there to ask).
enum class WindowEventKind { CloseRequested, PageEnded, QuitChosen };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
  bool prevent_close = false;  // set by the handler to keep the window (CloseRequested)
};

struct Handlers {
  // Runs once on the main thread when the loop is ready and the main window exists.
  std::function<Status(Desktop&)> setup;
  std::function<void(Desktop&, std::string_view label, WindowEvent&)> window_event;
  CommandRouter router;
  std::function<void(Desktop&, std::string_view accelerator)> shortcut;
  // SIGTERM and SIGINT.
  std::function<void(Desktop&)> terminate;
  // Another launch of the application in the same session, which then ends.
  std::function<void(Desktop&)> reopen;
};

struct RunOptions {
  bool automation = false;  // allow WebDriver to drive the windows
  // Where downloads go without asking; only automation runs set one, as no one answers a
  // dialog there.
  std::optional<std::filesystem::path> download_folder;
  // Loopback origins of test servers that the pages may reach besides the configured hosts;
  // only automation runs set them, so a normal start sends the configured policy unchanged.
  std::vector<std::string> loopback_origins;
};

}  // namespace pel::desktop
