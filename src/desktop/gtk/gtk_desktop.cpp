/*
 * Runs the application on GTK and WebKitGTK. A shared web context has a pelundra scheme that
 * serves embedded assets with a Content-Security-Policy header. Each label gets one toplevel
 * Window with its own user-content manager, whose pelundra script-message handler takes calls from
 * pages. A page message is checked against the view's current URI and parsed. It is then either
 * answered here as a layer command, after the access list, or handed to the router; every answer
 * returns through ScriptReply on the main loop. Events reach pages through
 * call_async_javascript_function, and the tray is an AppIndicator whose menu is built once.
 */
#include "desktop/gtk/gtk_desktop.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "desktop/access.h"
#include "desktop/assets.h"
#include "desktop/gtk/gobject.h"
#include "desktop/gtk/x11_hotkeys.h"
#include "desktop/ipc.h"
#include "desktop/policy.h"
#include "desktop/shortcut.h"
#include "util/json.h"

namespace pel::desktop::gtk {
namespace {

using nlohmann::json;

// Runs fn on the main loop without waiting for it.
void post_to_main(std::function<void()> fn) {
  // The function lives on the heap until GLib's destroy notify deletes it after its one run;
  // g_idle_add_full may be called from any thread.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string data_home() {
  const char* xdg = g_getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; an empty or relative value falls back, e.g. "data"
  // gives $HOME/.local/share.
  if (xdg && *xdg == '/') return xdg;
  return std::string(g_get_home_dir()) + "/.local/share";
}

std::string cache_home() {
  const char* xdg = g_getenv("XDG_CACHE_HOME");
  // Same rule as data_home, for XDG_CACHE_HOME with $HOME/.cache as the fallback.
  if (xdg && *xdg == '/') return xdg;
  return std::string(g_get_home_dir()) + "/.cache";
}

// Creates dir (and parents) and makes the last folder private to the user.
bool make_private_dir(const std::string& dir) {
  // The 0700 mode applies only to folders created here, and existing parents keep theirs; chmod
  // then forces 0700 on the last folder even if it already existed with other rights.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return false;
  return g_chmod(dir.c_str(), 0700) == 0;
}

// The reply channel of one invocation; answers on the main thread.
class ScriptReply final : public Reply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCValue* message)
      : reply_(webkit_script_message_reply_ref(reply)), message_(retain(message)) {}
  ~ScriptReply() override {
    // An invocation dropped without an answer still rejects, so the page's call is not left
    // waiting.
    if (reply_) send(reject_text("the command ended without an answer"));
  }

  void resolve(const nlohmann::ordered_json& value) override { send(resolve_text(value)); }
  void reject(std::string message) override { send(reject_text(message)); }

 private:
  void send(std::string text) {
    // exchange makes answering happen once: a later resolve, reject or the destructor finds reply_
    // null and sends nothing.
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    if (!reply) return;
    JSCValue* message = message_.release();
    // The posted task owns both references and releases them after returning the answer; the JS
    // string is built there, on the main loop, in the message's context.
    post_to_main([reply, message, text = std::move(text)] {
      GObjectPtr<JSCValue> value =
          adopt(jsc_value_new_string(jsc_value_get_context(message), text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
      webkit_script_message_reply_unref(reply);
      g_object_unref(message);
    });
  }

  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCValue> message_;
};

class GtkDesktop;

// One toplevel per label. The view sits inside window and is destroyed with it, while content is
// released only after ~Window's body has run, since members are destroyed after the body.
struct Window {
  GtkDesktop* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list; destroyed in ~Window
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;

  ~Window() {
    if (window) gtk_widget_destroy(window);
  }
};

class GtkDesktop final : public Desktop {
 public:
  GtkDesktop(const AppConfig& config, Handlers handlers, const RunOptions& options)
      : config_(config),
        handlers_(std::move(handlers)),
        options_(options),
        policy_(build_policy(config.csp, config.script_digests)) {}

  // Windows go first, while the web context they were built on still exists; the indicator's
  // reference is dropped after them.
  ~GtkDesktop() override {
    windows_.clear();
    if (indicator_) g_object_unref(indicator_);
  }

  Status init() {
    // One data folder and one cache folder serve every window; a failure on either is reported
    // with the data folder's path.
    const std::string data_dir = data_home() + "/pelundra/webdata";
    const std::string cache_dir = cache_home() + "/pelundra/webcache";
    if (!make_private_dir(data_dir) || !make_private_dir(cache_dir)) {
      return err("could not create the page data folder " + data_dir);
    }
    data_manager_ =
        adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                              "base-cache-directory", cache_dir.c_str(), nullptr));
    context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // The handler gets this as data and has no destroy notify; every request for a pelundra: URI
    // goes to serve().
    webkit_web_context_register_uri_scheme(
        context_.get(), "pelundra",
        [](WebKitURISchemeRequest* request, gpointer self) {
          static_cast<GtkDesktop*>(self)->serve(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // Marked secure and CORS-enabled, so WebKit treats these pages as a secure context and allows
    // cross-origin requests to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, "pelundra");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "pelundra");

    if (options_.automation) {
      // Automation is opt-in; automation_started answers a session's request for a view.
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(
          context_.get(), "automation-started",
          G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
            static_cast<GtkDesktop*>(self)->automation_started(session);
          }),
          this);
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
    if (Status s = create_window(main); !s) {
      std::fprintf(stderr, "error while running Pelundra: %s\n", s.error().c_str());
      std::abort();
    }
    g_unix_signal_add(SIGTERM, &GtkDesktop::on_signal, this);
    g_unix_signal_add(SIGINT, &GtkDesktop::on_signal, this);
    // Posted so setup runs once gtk_main is looping; a failed setup is only logged.
    post([this] {
      if (!handlers_.setup) return;
      if (Status s = handlers_.setup(*this); !s) {
        std::fprintf(stderr, "setup failed: %s\n", s.error().c_str());
      }
    });
    gtk_main();
    return exit_code_;
  }

  // ---- Desktop ----

  Status create_window(const WindowOptions& o) override {
    // A duplicate label is refused before anything is built.
    if (windows_.count(o.label)) return err("a window labelled " + o.label + " already exists");
    auto w = std::make_unique<Window>();
    w->owner = this;
    w->label = o.label;
    w->content = adopt(webkit_user_content_manager_new());
    // Each configured script is injected into the top frame at document start, so it runs before
    // the page's own scripts on every load.
    for (std::string_view script : config_.injected_scripts) {
      const std::string source(script);
      WebKitUserScript* user_script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(w->content.get(), user_script);
      webkit_user_script_unref(user_script);
    }
    // The pelundra handler expects a reply. The signal is connected with that detail so only its
    // messages arrive, and with w.get(), which stays valid while windows_ owns the Window.
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(),
                                                                           "pelundra", nullptr);
    g_signal_connect(w->content.get(), "script-message-with-reply-received::pelundra",
                     G_CALLBACK(&GtkDesktop::on_script_message), w.get());

    // Developer extras and window.open without a gesture are off; console output goes to stdout
    // only when PELUNDRA_CONSOLE is set.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout",
        g_getenv("PELUNDRA_CONSOLE") != nullptr, "javascript-can-open-windows-automatically", FALSE,
        nullptr);
    // is-controlled-by-automation follows RunOptions, so WebDriver sessions may drive this view.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                           "user-content-manager", w->content.get(), "settings",
                                           settings, "is-controlled-by-automation",
                                           options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkDesktop::on_decide_policy), nullptr);
    // Returning nullptr from create refuses every new view a page asks for.
    g_signal_connect(w->view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(w->view, "permission-request", G_CALLBACK(&GtkDesktop::on_permission_request),
                     nullptr);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, o.title.c_str());
    gtk_window_set_default_size(win, o.width, o.height);
    // Geometry hints are set only when a minimum is given; with both at zero the window has no
    // minimum.
    if (o.min_width > 0 || o.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = o.min_width;
      geometry.min_height = o.min_height;
      gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(win, o.resizable);
    gtk_window_set_decorated(win, o.decorated);
    gtk_window_set_keep_above(win, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
    if (o.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    // The pixbuf wraps the config's RGBA bytes without copying them, as 8-bit RGBA rows of width*4
    // bytes; a 64-pixel-wide icon has 256-byte rows.
    if (config_.window_icon.rgba) {
      GObjectPtr<GdkPixbuf> icon = adopt(gdk_pixbuf_new_from_data(
          config_.window_icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, config_.window_icon.width,
          config_.window_icon.height, config_.window_icon.width * 4, nullptr, nullptr));
      gtk_window_set_icon(win, icon.get());
    }
    // Adding the view to the container takes its floating reference, so the toplevel owns the view
    // from here on.
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    // delete-event gets the Window, so the window_event handler can veto the close.
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkDesktop::on_delete_event), w.get());

    // Example: a page "index.html" loads kOrigin followed by "/index.html".
    const std::string uri = std::string(kOrigin) + "/" + o.page;
    webkit_web_view_load_uri(w->view, uri.c_str());
    gtk_widget_show(GTK_WIDGET(w->view));
    // The view is always shown and the window only when asked, so a hidden window still loads its
    // page.
    if (o.visible) gtk_widget_show(w->window);
    // Emplaced last: the signal data pointers above point into this Window, which the map now
    // owns.
    windows_.emplace(o.label, std::move(w));
    return ok();
  }

  bool has_window(std::string_view label) const override {
    return windows_.find(std::string(label)) != windows_.end();
  }

  Status show_window(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_show(w.window); });
  }
  Status hide_window(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_hide(w.window); });
  }
  Status focus_window(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_present(GTK_WINDOW(w.window)); });
  }
  Status unminimize_window(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }
  Status destroy_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return err("no window labelled " + std::string(label));
    // Erasing runs ~Window, which destroys the toplevel and the view inside it at once.
    windows_.erase(it);
    return ok();
  }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    // Serialised on the caller's side and delivered on the main loop to each window present when
    // the task runs; dispatch_event skips views that are not on an own page.
    post_to_main([this, event = std::string(event), text = dump_json(payload)] {
      for (auto& [label, w] : windows_) dispatch_event(*w, event, text);
    });
  }

  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }

  Status create_tray(TrayOptions o) override {
    // There is only one tray icon; a second call is refused.
    if (indicator_) return err("the tray icon already exists");
    std::string icon_dir;
    std::string icon_name;
    // AppIndicator takes icon names, not pixels, so the RGBA image is written as <id>.png into a
    // private cache folder and that folder becomes the theme path. Without pixels the icon name
    // stays empty.
    if (o.icon.rgba) {
      icon_dir = cache_home() + "/pelundra/icons";
      icon_name = o.id;
      if (!make_private_dir(icon_dir)) return err("could not create the tray icon folder");
      GObjectPtr<GdkPixbuf> icon =
          adopt(gdk_pixbuf_new_from_data(o.icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, o.icon.width,
                                         o.icon.height, o.icon.width * 4, nullptr, nullptr));
      GError* raw = nullptr;
      const std::string file = icon_dir + "/" + icon_name + ".png";
      if (!gdk_pixbuf_save(icon.get(), file.c_str(), "png", &raw, nullptr)) {
        GErrorPtr e(raw);
        return err(std::string("could not write the tray icon: ") + e->message);
      }
    }
    indicator_ = app_indicator_new(o.id.c_str(), icon_name.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return err("could not create the tray icon");
    if (!icon_dir.empty()) app_indicator_set_icon_theme_path(indicator_, icon_dir.c_str());
    app_indicator_set_title(indicator_, o.tooltip.c_str());
    // The menu callback is stored on the desktop; each item's activate handler reaches it through
    // this.
    tray_handler_ = std::move(o.on_menu);
    GtkWidget* menu = gtk_menu_new();
    for (const TrayItem& item : o.items) {
      GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
      // Each item carries its id as object data that is freed with the item. The activate handler
      // reads the id back and passes it to tray_handler_.
      g_object_set_data_full(G_OBJECT(mi), "pelundra-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                         auto* d = static_cast<GtkDesktop*>(self);
                         const char* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(widget), "pelundra-id"));
                         if (d->tray_handler_ && id) d->tray_handler_(id);
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
    // The menu is built and shown once, here, before it is given to the indicator.
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return ok();
  }

  // The accelerator is parsed and checked for a duplicate by its text before the grab; it is
  // recorded only after the grab succeeded.
  Status register_shortcut(std::string_view accelerator) override {
    Result<std::string> keys = to_gtk_accelerator(accelerator);
    if (!keys) return err(keys.error());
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
    // The callback moves to the heap for the C callback, which takes it back into a unique_ptr and
    // frees it after its one call.
    auto* heap = new std::function<void(Result<std::string>)>(std::move(done));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<std::function<void(Result<std::string>)>> cb(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          if (text) {
            (*cb)(std::string(text));
          } else {
            (*cb)(err("the clipboard holds no text"));
          }
        },
        heap);
  }

  // gtk_main_quit returns from gtk_main in run(), which then returns this code.
  void exit(int code) override {
    exit_code_ = code;
    gtk_main_quit();
  }

 private:
  template <class F>
  Status with_window(std::string_view label, F&& f) {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return err("no window labelled " + std::string(label));
    f(*it->second);
    return ok();
  }

  // Stays installed (G_SOURCE_CONTINUE), so each later SIGTERM or SIGINT runs this again; without
  // a terminate handler the loop ends with code 0.
  static gboolean on_signal(gpointer self) {
    auto* d = static_cast<GtkDesktop*>(self);
    if (d->handlers_.terminate) {
      d->handlers_.terminate(*d);
    } else {
      d->exit(0);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    // The window_event handler may set prevent_close. TRUE stops GTK from going on with the close;
    // FALSE lets it proceed.
    auto* w = static_cast<Window*>(data);
    WindowEvent event;
    if (w->owner->handlers_.window_event)
      w->owner->handlers_.window_event(*w->owner, w->label, event);
    return event.prevent_close ? TRUE : FALSE;
  }

  // Only our own pages are shown; anything else opens nothing (links go through open_external).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    // Response decisions keep WebKit's default handling; new-window actions are ignored, just as
    // the create handler refuses new views.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view u = uri ? uri : "";
    // Only own pages and about:blank are loaded; every other navigation is ignored.
    if (is_own_page(u) || u == "about:blank") {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // Microphone capture for our own pages only; every other request is refused.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    // Allowed only for audio without video on an own page; a request for camera and microphone
    // together is denied.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && uri && is_own_page(uri) &&
        webkit_user_media_permission_is_for_audio_device(
            WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
        !webkit_user_media_permission_is_for_video_device(
            WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Wrapped first so every path answers: the early rejections below, or the destructor if the
    // reply is dropped unanswered.
    auto answer = std::make_unique<ScriptReply>(reply, value);
    const char* uri = webkit_web_view_get_uri(w->view);
    // The check uses the view's current URI, so a view showing any other URI is refused.
    if (!uri || !is_own_page(uri)) {
      answer->reject("this page may not call the application");
      return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    // A null string from JSC is parsed as empty text.
    Result<IpcMessage> message = parse_ipc_message(text ? text.get() : "");
    if (!message) {
      answer->reject(message.error());
      return TRUE;
    }
    w->owner->handle_message(*w, std::move(message.value()), std::move(answer));
    return TRUE;
  }

  void handle_message(Window& w, IpcMessage message, std::unique_ptr<Reply> reply) {
    // Layer commands are checked against the access list for this window's label and answered
    // here; all other commands go to the router.
    if (is_layer_command(message.command)) {
      if (!is_allowed(config_.access, message.command, w.label)) {
        reply->reject(refusal_message(message.command, w.label));
        return;
      }
      layer_command(w, message, std::move(reply));
      return;
    }
    Invocation inv{message.command, std::move(message.args), w.label, std::move(reply)};
    // A missing router, or one that returns false, leads to a not-found rejection, unless the
    // router has already taken the reply out of inv.
    if (!handlers_.router || !handlers_.router(*this, inv)) {
      if (inv.reply) inv.reply->reject(command_not_found(inv.command));
    }
  }

  // The layer's own commands that this build implements; the rest of the access list is refused
  // loudly rather than answered with a fake success.
  void layer_command(Window& w, const IpcMessage& m, std::unique_ptr<Reply> reply) {
    const std::string& c = m.command;
    GtkWindow* win = GTK_WINDOW(w.window);
    // done captures reply by reference and is used only on branches where reply has not been
    // moved.
    auto done = [&](const Status& s) {
      if (s) {
        reply->resolve(nullptr);
      } else {
        reply->reject(s.error());
      }
    };
    if (c == "app.name") return reply->resolve(std::string(config_.product_name));
    if (c == "app.version") return reply->resolve(std::string(config_.version));
    if (c == "app.identifier") return reply->resolve(std::string(config_.identifier));
    if (c == "app.frameworkVersion") {
      return reply->resolve(std::to_string(webkit_get_major_version()) + "." +
                            std::to_string(webkit_get_minor_version()) + "." +
                            std::to_string(webkit_get_micro_version()));
    }
    if (c == "app.supportsMultipleWindows") return reply->resolve(true);
    // listen and unlisten only check their argument; emit reaches every own page whether or not it
    // listened.
    if (c == "event.listen" || c == "event.unlisten") {
      if (!m.args.contains("event") || !m.args["event"].is_string()) {
        return reply->reject("invalid args `event` for command " + c + ": expected a string");
      }
      return reply->resolve(nullptr);
    }
    if (c == "event.emit") {
      if (!m.args.contains("event") || !m.args["event"].is_string()) {
        return reply->reject("invalid args `event` for command " + c + ": expected a string");
      }
      // A missing payload is sent as JSON null.
      emit(m.args["event"].get<std::string>(),
           nlohmann::ordered_json(m.args.value("payload", json())));
      return reply->resolve(nullptr);
    }
    if (c == "window.hide") return done(hide_window(w.label));
    if (c == "window.show") return done(show_window(w.label));
    if (c == "window.focus") return done(focus_window(w.label));
    if (c == "window.unminimize") return done(unminimize_window(w.label));
    if (c == "window.title") return reply->resolve(std::string(gtk_window_get_title(win)));
    if (c == "window.isVisible") return reply->resolve(gtk_widget_get_visible(w.window) != 0);
    if (c == "window.isFocused") return reply->resolve(gtk_window_is_active(win) != 0);
    if (c == "window.isDecorated") return reply->resolve(gtk_window_get_decorated(win) != 0);
    if (c == "window.isResizable") return reply->resolve(gtk_window_get_resizable(win) != 0);
    if (c == "window.isMinimized") {
      GdkWindow* gdk = gtk_widget_get_window(w.window);
      return reply->resolve(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED));
    }
    // Both sizes come from gtk_window_get_size, so innerSize and outerSize give the same numbers.
    if (c == "window.innerSize" || c == "window.outerSize") {
      int width = 0;
      int height = 0;
      gtk_window_get_size(win, &width, &height);
      nlohmann::ordered_json size = nlohmann::ordered_json::object();
      size["width"] = width;
      size["height"] = height;
      return reply->resolve(size);
    }
    if (c == "window.list") {
      nlohmann::ordered_json labels = nlohmann::ordered_json::array();
      for (const auto& [label, entry] : windows_) labels.push_back(label);
      return reply->resolve(labels);
    }
    if (c == "window.scaleFactor") return reply->resolve(gtk_widget_get_scale_factor(w.window));
    if (c == "clipboard.readText") {
      // std::function needs a copyable callable, so the unique reply becomes shared.
      auto shared = std::shared_ptr<Reply>(std::move(reply));
      read_clipboard_text([shared](Result<std::string> text) {
        if (text) {
          shared->resolve(text.value());
        } else {
          shared->reject(text.error());
        }
      });
      return;
    }
    if (c == "shortcut.isRegistered") {
      if (!m.args.contains("shortcut") || !m.args["shortcut"].is_string()) {
        return reply->reject("invalid args `shortcut` for command " + c + ": expected a string");
      }
      return reply->resolve(is_shortcut_registered(m.args["shortcut"].get<std::string>()));
    }
    // Any other layer command is refused by name.
    reply->reject(c + " is not available in this build");
  }

  void dispatch_event(Window& w, const std::string& event, const std::string& payload_text) {
    const char* uri = webkit_web_view_get_uri(w.view);
    // Only views on an own page receive events.
    if (!uri || !is_own_page(uri)) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    // event and payload travel as arguments of the function, not spliced into the script text;
    // payload stays a JSON string, and the script is skipped if window.__pelundra is missing.
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
    webkit_web_view_call_async_javascript_function(
        w.view, "if (window.__pelundra) window.__pelundra.dispatch(event, payload);", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const std::string_view u = uri ? uri : "";
    // Assets go only to requests whose URI is an own page or exactly kOrigin, and a missing path
    // means "/"; everything else answers 404.
    const EmbeddedAsset* asset =
        is_own_page(u) || u == kOrigin ? find_asset(config_.assets, path ? path : "/") : nullptr;
    if (!asset) {
      finish(request, 404, "text/plain; charset=utf-8", "not found", {});
      return;
    }
    Result<std::string> body = decompress_asset(*asset);
    // An asset that cannot be decompressed fails the request with an error instead of a response.
    if (!body) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, body.error().c_str());
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    // Successful responses carry the page policy; the 404 carries none.
    finish(request, 200, mime_for_path(asset->path), std::move(body.value()), policy_);
  }

  static void finish(WebKitURISchemeRequest* request, int status, std::string_view type,
                     std::string body, const std::string& policy) {
    // The body moves into a heap string that the GBytes frees when its last reference goes; the
    // memory stream keeps the bytes alive while WebKit reads them.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response =
        adopt(webkit_uri_scheme_response_new(stream.get(), size));
    // Only two statuses are used: the reason phrase is OK for 200 and Not Found for anything else.
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                          status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!policy.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // WebDriver sessions learn the product name and version, and the info reference is released once
  // handed over. create-web-view answers with the main window's view, or nullptr once it is gone.
  void automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config_.product_name).c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(config_.version_numbers[0]),
                                        static_cast<guint64>(config_.version_numbers[1]),
                                        static_cast<guint64>(config_.version_numbers[2]));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       auto* d = static_cast<GtkDesktop*>(self);
                       auto it = d->windows_.find(std::string(d->config_.window.label));
                       return it == d->windows_.end() ? nullptr : it->second->view;
                     }),
                     this);
  }

  const AppConfig& config_;
  Handlers handlers_;
  RunOptions options_;
  const std::string policy_;  // the same for every page
  int exit_code_ = 0;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  // Keyed by label, so window.list and emit walk the windows in label order.
  std::map<std::string, std::unique_ptr<Window>> windows_;
  X11Hotkeys hotkeys_;
  std::set<std::string> shortcuts_;
  // Created once by create_tray and released in the destructor.
  AppIndicator* indicator_ = nullptr;
  std::function<void(std::string_view)> tray_handler_;
};

}  // namespace

int run(const AppConfig& config, Handlers handlers, const RunOptions& options) {
  // gtk_init ends the process when no display can be opened.
  gtk_init(nullptr, nullptr);
  static GtkDesktop* instance = nullptr;  // lives until the process ends; never destroyed at exit
  instance = new GtkDesktop(config, std::move(handlers), options);
  if (Status s = instance->init(); !s) {
    std::fprintf(stderr, "error while running Pelundra: %s\n", s.error().c_str());
    std::abort();
  }
  return instance->run();
}

}  // namespace pel::desktop::gtk
