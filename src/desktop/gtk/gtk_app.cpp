/*
 * Runs the application on GTK and WebKitGTK. run() picks the backend and keeps one copy per
 * session bus, then builds a GtkDesktop and enters the main loop. GtkDesktop owns one web context
 * shared by every PageWindow, the windows by label, the dropped-file registry, global hotkeys and
 * the tray. Pages reach it through the hooks each PageWindow is given: messages, window events and
 * file drops. init() must run before run(), because run() builds the main window on the context
 * that init() made; events and window teardown are posted to the main loop.
 */
#include "desktop/gtk/gtk_app.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Xlib defines Status as a macro, which would replace our result type.
#undef Status

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "desktop/gtk/downloads.h"
#include "desktop/gtk/file_drop.h"
#include "desktop/gtk/gl_probe.h"
#include "desktop/gtk/gobject.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/page_features.h"
#include "desktop/gtk/page_scheme.h"
#include "desktop/gtk/tray.h"
#include "desktop/gtk/webview.h"
#include "desktop/gtk/x11_hotkeys.h"
#include "desktop/layer_commands.h"
#include "desktop/shortcut.h"
#include "desktop/software_gl.h"
#include "os/user_dirs.h"
#include "util/json.h"

namespace pel::desktop::gtk {
namespace {

class GtkDesktop final : public Desktop {
 public:
  // Each hook captures this; run() never deletes the desktop, so the hooks stay valid for every
  // window.
  GtkDesktop(const AppConfig& config, Handlers handlers, const RunOptions& options)
      : config_(config), handlers_(std::move(handlers)), options_(options) {
    hooks_.message = [this](std::string_view label, IpcMessage message,
                            std::unique_ptr<Reply> reply) {
      handle_page_message(*this, config_, handlers_.router, label, std::move(message),
                          std::move(reply));
    };
    hooks_.window_event = [this](std::string_view label, WindowEvent& event) {
      if (handlers_.window_event) handlers_.window_event(*this, label, event);
    };
    // The returned bool goes back to the drag source and says whether the drop was taken.
    hooks_.files_dropped = [this](std::string_view label, std::vector<std::filesystem::path> files,
                                  int x, int y) { return hand_over_files(label, files, x, y); };
  }

  Status init() {
    // One persistent store for every window: the quick panel must see the main window's
    // glossary and memory, and page data must survive restarts.
    const std::filesystem::path data_dir = os::data_home() / "pelundra" / "webdata";
    const std::filesystem::path cache_dir = os::cache_home() / "pelundra" / "webcache";
    // Either folder failing ends init with that folder's error, before any web context exists.
    if (Status s = os::make_private_folder(data_dir); !s) return s;
    if (Status s = os::make_private_folder(cache_dir); !s) return s;
    enable_shared_memory();
    // The probe loads the GL driver and makes a context: not worth it where the environment
    // already says how pages are painted.
    if (const std::string renderer = g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")
                                         ? std::string()
                                         : gl_renderer(gdk_display_get_default());
        is_software_renderer(renderer)) {
      // With WEBKIT_SKIA_ENABLE_CPU_RENDERING set the probe is skipped, and an empty renderer
      // string is tested instead.
      paint_on_cpu();
      std::fprintf(stderr,
                   "Pelundra: the GL here is a software one (%s); pages are painted on the CPU\n",
                   renderer.c_str());
    }
    // The data manager holds the persistent folders; the single context built on it is shared by
    // every window, so all windows see the same storage.
    data_manager_ =
        adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                              "base-cache-directory", cache_dir.c_str(), nullptr));
    context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The scheme handler gets dropped_, the same registry that hand_over_files and
    // on_folder_chosen fill, so tokens handed to a page can be read back through the scheme.
    register_page_scheme(context_.get(), config_, dropped_, options_.loopback_origins);
    // Pages that wait for a save to end before going on (closing with a translation saved)
    // hear how it ended.
    handle_downloads(context_.get(), options_.download_folder, [this](const DownloadEnd& end) {
      // The error key is present only when the download reported one, e.g.
      // {"saved":false,"error":"..."}.
      nlohmann::ordered_json payload{{"saved", end.saved}};
      if (!end.error.empty()) payload["error"] = end.error;
      emit("download-ended", payload);
    });
    // Automation is opt-in through RunOptions; on_automation_started then answers a session's
    // request for a view.
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started",
                       G_CALLBACK(&GtkDesktop::on_automation_started), this);
    }
    return ok();
  }

  int run() {
    WindowOptions main;
    main.label = std::string(config_.window.label);
    main.page = std::string(config_.window.page);
    main.title = std::string(config_.window.title);
    main.width = config_.window.width;
    main.height = config_.window.height;
    main.min_width = config_.window.min_width;
    main.min_height = config_.window.min_height;
    // Without a main window there is nothing to run, so the process aborts rather than entering an
    // empty loop.
    if (Status s = create_window(main); !s) {
      std::fprintf(stderr, "error while running Pelundra: %s\n", s.error().c_str());
      std::abort();
    }
    // Both signals are dispatched by the main loop, so on_signal and the terminate handler run
    // there and not in a signal context.
    g_unix_signal_add(SIGTERM, &GtkDesktop::on_signal, this);
    g_unix_signal_add(SIGINT, &GtkDesktop::on_signal, this);
    // Posted so setup runs on an early main-loop turn, once gtk_main is looping; a failing setup
    // is only reported and the loop keeps running.
    post([this] {
      if (!handlers_.setup) return;
      if (Status s = handlers_.setup(*this); !s) {
        std::fprintf(stderr, "setup failed: %s\n", s.error().c_str());
      }
    });
    // Blocks until exit() calls gtk_main_quit.
    gtk_main();
    return exit_code_;
  }

  // ---- Desktop ----

  Status create_window(const WindowOptions& o) override {
    // Labels are unique keys: a second window with the same label is refused and the first one is
    // kept.
    if (windows_.count(o.label)) return err("a window labelled " + o.label + " already exists");
    windows_.emplace(o.label, std::make_unique<PageWindow>(context_.get(), config_, o,
                                                           options_.automation, hooks_));
    return ok();
  }

  bool has_window(std::string_view label) const override {
    return windows_.find(std::string(label)) != windows_.end();
  }

  Status show_window(std::string_view label) override {
    return with_window(label, [](PageWindow& w) { w.show(); });
  }
  Status hide_window(std::string_view label) override {
    return with_window(label, [](PageWindow& w) { w.hide(); });
  }
  Status focus_window(std::string_view label) override {
    return with_window(label, [](PageWindow& w) {
      gtk_window_present(w.window());
      gtk_widget_grab_focus(GTK_WIDGET(w.view()));
    });
  }
  Status unminimize_window(std::string_view label) override {
    return with_window(label, [](PageWindow& w) { gtk_window_deiconify(w.window()); });
  }
  Status destroy_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return no_window(label);
    // The page may be inside one of its own messages (a command that ends its window); its web
    // view and content manager must outlive that signal, so they go on the next turn.
    std::shared_ptr<PageWindow> gone(std::move(it->second));
    // Erased before retire(), so has_window and every other lookup during teardown no longer find
    // the label.
    windows_.erase(it);
    gone->retire();
    // The posted lambda holds a copy of gone, so the PageWindow is destroyed no earlier than a
    // later main-loop turn, after the current signal has returned.
    post_to_main([gone] {});
    return ok();
  }

  Result<WindowState> window_state(std::string_view label) const override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return no_window(label);
    return it->second->state();
  }

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
  }

  Result<ScreenInfo> screen_info() const override {
    GdkDisplay* display = gdk_display_get_default();
    // Only an X11 display has a display name and a global pointer position to report; other
    // sessions get an error.
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
      return err("the screen can only be read in an X11 session");
    }
    ScreenInfo info;
    info.x11_display = gdk_display_get_name(display);
    // The scale factor comes from the first monitor only; with no monitor, ScreenInfo's own
    // default stays.
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, 0)) {
      info.scale_factor = gdk_monitor_get_scale_factor(monitor);
    }
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      ScreenPoint at;
      // The position is in screen coordinates; the screen out-parameter is not wanted.
      gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
      info.pointer = at;
    }
    return info;
  }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    // The payload is serialised once, on the calling side; the window map is read only when the
    // posted task runs, so it reaches whichever windows exist at that moment.
    post_to_main([this, event = std::string(event), text = dump_json(payload)] {
      for (auto& [label, w] : windows_) w->dispatch_event(event, text);
    });
  }

  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }

  Status create_tray(TrayOptions o) override {
    return tray_.create(std::move(o), os::cache_home() / "pelundra" / "icons");
  }

  bool tray_shown() const override { return tray_.shown(); }

  Status register_shortcut(std::string_view accelerator) override {
    Result<std::string> keys = to_gtk_accelerator(accelerator);
    if (!keys) return err(keys.error());
    // Duplicates are found by the accelerator text as given, after it parsed. The name is recorded
    // only once the key grab has succeeded.
    if (shortcuts_.count(std::string(accelerator))) {
      return err("the shortcut " + std::string(accelerator) + " is already registered");
    }
    const std::string name(accelerator);
    Status grabbed = hotkeys_.grab(keys.value(), [this, name] {
      if (handlers_.shortcut) handlers_.shortcut(*this, name);
    });
    if (!grabbed) {
      return err("could not register the shortcut " + name + ": " + grabbed.error());
    }
    shortcuts_.insert(name);
    return ok();
  }

  bool is_shortcut_registered(std::string_view accelerator) const override {
    return shortcuts_.count(std::string(accelerator)) > 0;
  }

  void read_clipboard_text(std::function<void(Result<std::string>)> done) override {
    using Done = std::function<void(Result<std::string>)>;
    // The callback moves to the heap as user data. The C callback takes it back into a unique_ptr,
    // so it is freed after its single call whether or not text came.
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<Done> cb(static_cast<Done*>(data));
          if (text) {
            (*cb)(std::string(text));
          } else {
            (*cb)(err("the clipboard holds no text"));
          }
        },
        new Done(std::move(done)));
  }

  void choose_folder(std::string_view label,
                     std::function<void(nlohmann::ordered_json)> done) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) {
      // An unknown window is answered with null at once, the same answer as a cancelled chooser.
      done(nullptr);
      return;
    }
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Add a folder", it->second->window(),
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Add", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // In the home folder rather than among recent files, where no folder shows.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    // FolderAsked carries the desktop, the label and the callback to on_folder_chosen, which owns
    // and frees it and also drops the dialog reference from gtk_file_chooser_native_new.
    auto* asked = new FolderAsked{this, std::string(label), std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkDesktop::on_folder_chosen), asked);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  std::string framework_version() const override {
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  }

  void exit(int code) override {
    // run() returns this code once gtk_main has stopped.
    exit_code_ = code;
    gtk_main_quit();
  }

  void reopen() {
    if (handlers_.reopen) handlers_.reopen(*this);
  }

 private:
  struct FolderAsked {
    GtkDesktop* self;
    std::string label;
    std::function<void(nlohmann::ordered_json)> done;
  };

  static void on_folder_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Ownership of FolderAsked comes back here, so it is freed on every path out.
    std::unique_ptr<FolderAsked> asked(static_cast<FolderAsked*>(data));
    // Only an accepted response reads a filename; GCharPtr frees it.
    GCharPtr folder(response == GTK_RESPONSE_ACCEPT
                        ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                        : nullptr);
    g_object_unref(dialog);
    // The window may have gone while the chooser was open.
    if (!folder || !asked->self->windows_.count(asked->label)) {
      asked->done(nullptr);
      return;
    }
    // A chosen folder goes through the same listing as a dropped one, capped at kFolderFileLimit,
    // and listing.left is passed on to the payload.
    const std::vector<std::filesystem::path> chosen{folder.get()};
    const FolderListing listing = list_folders(chosen, kFolderFileLimit);
    asked->done(
        folder_payload(asked->self->dropped_.hand_over(asked->label, listing), listing.left));
  }

  // Only the page of the window the files landed on hears of them: their tokens are its own.
  // Says whether any file was handed over.
  bool hand_over_files(std::string_view label, const std::vector<std::filesystem::path>& files,
                       int x, int y) {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return false;
    // A drop that holds a folder hands over the folder's files, each with its place in it.
    const bool folders = std::any_of(files.begin(), files.end(), [](const auto& path) {
      std::error_code ec;
      return std::filesystem::is_directory(path, ec);
    });
    FolderListing listing;
    // Example: for a.txt and photos/ the whole list goes to list_folders; for a.txt and b.txt the
    // paths go to hand_over unchanged.
    if (folders) listing = list_folders(files, kFolderFileLimit);
    const std::vector<DroppedFile> handed =
        folders ? dropped_.hand_over(label, listing) : dropped_.hand_over(label, files);
    // A plain-file drop that hands nothing over is refused. A drop that holds a folder is
    // announced and counted as taken even when no file came out of it.
    if (handed.empty() && !folders) return false;
    // Only folder drops pass listing.left to the payload.
    const std::optional<std::size_t> left =
        folders ? std::optional<std::size_t>(listing.left) : std::nullopt;
    it->second->dispatch_event("files-dropped", dump_json(file_drop_payload(x, y, handed, left)));
    return true;
  }

  static Error no_window(std::string_view label) {
    return Error{"no window labelled " + std::string(label)};
  }

  template <class F>
  Status with_window(std::string_view label, F&& f) {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return no_window(label);
    f(*it->second);
    return ok();
  }

  static gboolean on_signal(gpointer self) {
    // Returns G_SOURCE_CONTINUE so the source stays installed and a repeated signal reaches the
    // handler again; without a terminate handler the loop quits with code 0.
    auto* d = static_cast<GtkDesktop*>(self);
    if (d->handlers_.terminate) {
      d->handlers_.terminate(*d);
    } else {
      d->exit(0);
    }
    return G_SOURCE_CONTINUE;
  }

  // WebDriver drives the main window of a session.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* d = static_cast<GtkDesktop*>(self);
    // The session is told the product name and the first three version numbers; the info reference
    // is released once the session has been given it.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(d->config_.product_name).c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(d->config_.version_numbers[0]),
                                        static_cast<guint64>(d->config_.version_numbers[1]),
                                        static_cast<guint64>(d->config_.version_numbers[2]));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       auto* desktop = static_cast<GtkDesktop*>(data);
                       // A session always gets the main window's view, or nullptr once that window
                       // is gone; no window is created for it.
                       auto it = desktop->windows_.find(std::string(desktop->config_.window.label));
                       return it == desktop->windows_.end() ? nullptr : it->second->view();
                     }),
                     d);
  }

  // A reference: the AppConfig passed to run() must outlive the desktop.
  const AppConfig& config_;
  Handlers handlers_;
  RunOptions options_;
  PageWindowHooks hooks_;
  int exit_code_ = 0;
  // Built with the system's seams at construction, before init() hands it to the scheme handler.
  DroppedFiles dropped_ = system_dropped_files();
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  // Keyed by label, so window_labels() and emit walk the windows in label order.
  std::map<std::string, std::unique_ptr<PageWindow>> windows_;
  X11Hotkeys hotkeys_;
  std::set<std::string> shortcuts_;
  Tray tray_;
};

}  // namespace

int run(const AppConfig& config, Handlers handlers, const RunOptions& options) {
  // Global shortcuts, the tray and screen capture need X11. Under Wayland the X11 backend runs
  // through XWayland when the session offers it; a pure Wayland session gets Wayland.
  gdk_set_allowed_backends("x11,*");
  // gdk_set_allowed_backends only counts before GTK opens its display, so it comes before this
  // call; a display that cannot be opened is fatal.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr,
                 "error while running Pelundra: cannot open the display%s%s: Pelundra needs a "
                 "graphical session (X11, or Wayland with XWayland)\n",
                 display ? " " : "", display ? display : "");
    std::abort();
  }
  // One running copy per session, as desktop applications are: the application's name on the
  // session bus decides. Without a bus every launch runs on its own.
  GApplication* session =
      g_application_new(std::string(config.identifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Registration decides which copy runs: the first to own the identifier on the session bus is
  // the primary.
  GError* raw = nullptr;
  if (!g_application_register(session, nullptr, &raw)) {
    // Registration failed, so this copy runs on its own as a primary.
    GErrorPtr e(raw);
    std::fprintf(stderr, "could not register with the session bus: %s\n", e->message);
  } else if (g_application_get_is_remote(session)) {
    // A second copy only activates the primary, whose activate handler calls reopen(). It flushes
    // so that message leaves before this process returns 0.
    g_application_activate(session);
    if (GDBusConnection* bus = g_application_get_dbus_connection(session)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return 0;
  }
  // Lives until the process ends and is never destroyed, so no thread sees it torn down.
  auto* desktop = new GtkDesktop(config, std::move(handlers), options);
  // Connected before init() and run(), so activations from later launches reach reopen() once the
  // loop is running.
  g_signal_connect(session, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkDesktop*>(self)->reopen();
                   }),
                   desktop);
  if (Status s = desktop->init(); !s) {
    std::fprintf(stderr, "error while running Pelundra: %s\n", s.error().c_str());
    std::abort();
  }
  const int code = desktop->run();
  // Replies still queued on the bus go out before the process ends: the tray's Quit is answered
  // after its handler has already stopped the main loop.
  if (GDBusConnection* bus = g_application_get_dbus_connection(session)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return code;
}

}  // namespace pel::desktop::gtk
