/*
 * Runs one application window: a GTK window whose stack shows either a web view of one of the
 * application's own pages or a panel saying that the page stopped. The constructor builds the user
 * content manager, with injected scripts and two message handlers. It also builds the guarded web
 * view and the window, then loads kOrigin/page. A page message is parsed and passed to the message
 * hook together with a ScriptReply, which answers the page once on the main thread. When the web
 * process ends, the page is loaded again while ReloadBudget allows it. After that, the stopped
 * panel replaces the view. Windows that own the keyboard take it at map and give it back at unmap,
 * retrying failed grabs on a timer.
 */
#include "desktop/gtk/webview.h"

#include <utility>

#include "desktop/gtk/file_drop.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/page_features.h"
#include "util/json.h"

namespace pel::desktop::gtk {
namespace {

// The reply channel of one invocation; answers on the main thread.
class ScriptReply final : public Reply {
 public:
  // The reply and the message are both referenced. The message is kept only for its JavaScript
  // context, which the answer string must be created in.
  ScriptReply(WebKitScriptMessageReply* reply, JSCValue* message)
      : reply_(webkit_script_message_reply_ref(reply)), message_(retain(message)) {}
  ~ScriptReply() override {
    // A reply that was dropped unanswered still settles the page's promise, with this rejection.
    if (reply_) send(reject_text("the command ended without an answer"));
  }

  void resolve(const nlohmann::ordered_json& value) override { send(resolve_text(value)); }
  void reject(std::string message) override { send(reject_text(message)); }

 private:
  void send(std::string text) {
    // Exchanging reply_ for null makes the first answer the only one; later resolve, reject or
    // destructor calls return here.
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    if (!reply) return;
    JSCValue* message = message_.release();
    // The references to the reply and the message move into the task and are released there, after
    // the value is returned.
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

// A web view only ever shows our own pages. A blob one of our pages made is saved as a download
// rather than shown; any other address opens nothing (links go through open_external), and
// neither do requests for new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves response decisions to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null URI is treated as an empty address, which matches none of the cases below and is
  // ignored.
  const std::string_view u = uri ? uri : "";
  if (is_own_page(u) || u == "about:blank") {
    webkit_policy_decision_use(decision);
  } else if (is_own_blob(u)) {
    webkit_policy_decision_download(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE says the decision was made here, so WebKit applies no default of its own.
  return TRUE;
}

// Microphone capture for our own pages only; every other request is refused.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  // The request must come from one of our pages and ask for audio without video, so a request for
  // microphone and camera together is denied.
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

// Returning no view from "create" means no new web view is made for the request.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

PageWindow::PageWindow(WebKitWebContext* context, const AppConfig& config, const WindowOptions& o,
                       bool automation, const PageWindowHooks& hooks)
    : label_(o.label),
      page_(o.page),
      hooks_(hooks),
      content_(adopt(webkit_user_content_manager_new())) {
  for (std::string_view script : config.injected_scripts) {
    const std::string source(script);
    // Injected into the top frame at document start, so the bridge exists before any script of the
    // page runs.
    WebKitUserScript* user_script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  // Messages to "pelundra" carry a reply object; the drag channel below needs none.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "pelundra",
                                                                         nullptr);
  g_signal_connect(content_.get(), "script-message-with-reply-received::pelundra",
                   G_CALLBACK(&PageWindow::on_script_message), this);
  // The bridge reports a press in the page's drag region here (undecorated windows have no
  // title bar to move them by, and WebKitGTK knows no app-region style).
  g_signal_connect(content_.get(), "script-message-received::pelundraDrag",
                   G_CALLBACK(&PageWindow::on_drag_request), this);
  webkit_user_content_manager_register_script_message_handler(content_.get(), "pelundraDrag");

  // Console output goes to stdout whenever PELUNDRA_CONSOLE is set, whatever its value.
  GObjectPtr<WebKitSettings> settings = adopt(webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout",
      g_getenv("PELUNDRA_CONSOLE") != nullptr, "javascript-can-open-windows-automatically", FALSE,
      nullptr));
  enable_page_features(settings.get(), automation);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_.get(), "settings",
                                       settings.get(), "is-controlled-by-automation",
                                       automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(&refuse_new_view), nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(&PageWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&on_permission_request), nullptr);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&PageWindow::on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&PageWindow::on_button), this);
  set_window_label(view_, label_);
  // The lambda captures this; without a files_dropped hook it reports the drop as not taken.
  take_file_drops(view_, [this](std::vector<std::filesystem::path> files, int x, int y) {
    return hooks_.files_dropped && hooks_.files_dropped(label_, std::move(files), x, y);
  });

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_default_size(win, o.width, o.height);
  // Minimum-size hints are set only when a minimum was given. A zero in the other dimension then
  // means no minimum there.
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
  centered_ = o.centered;
  if (o.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (o.position) gtk_window_move(win, o.position->x, o.position->y);
  if (config.window_icon.rgba) {
    GObjectPtr<GdkPixbuf> icon = adopt(gdk_pixbuf_new_from_data(
        config.window_icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, config.window_icon.width,
        config.window_icon.height, config.window_icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(win, icon.get());
  }
  stack_ = gtk_stack_new();
  gtk_container_add(GTK_CONTAINER(stack_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), stack_);
  gtk_widget_show(stack_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&PageWindow::on_delete_event), this);
  owns_keyboard_ = o.owns_keyboard;
  if (owns_keyboard_) {
    g_signal_connect(window_, "map-event", G_CALLBACK(&PageWindow::on_map), this);
    g_signal_connect(window_, "unmap-event", G_CALLBACK(&PageWindow::on_unmap), this);
  }
  if (!o.minimizable || !o.maximizable) {
    // What the window manager offers for the window (its buttons, menu and keys).
    gtk_widget_realize(window_);
    // Moving and closing are always offered. Resizing, minimizing and maximizing are added only as
    // the options allow, e.g. a resizable window that is not minimizable gets MOVE, CLOSE, RESIZE
    // and MAXIMIZE.
    unsigned functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (o.resizable) functions |= GDK_FUNC_RESIZE;
    if (o.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (o.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(window_), static_cast<GdkWMFunction>(functions));
  }

  const std::string uri = std::string(kOrigin) + "/" + o.page;
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  // Focus goes to the view even when the window starts hidden, so the view has it when the window
  // appears.
  if (o.focused) gtk_widget_grab_focus(GTK_WIDGET(view_));
  if (o.visible) {
    gtk_widget_show(window_);
    if (o.focused) gtk_window_present(win);
  }
}

PageWindow::~PageWindow() {
  // Removing a pending grab retry first keeps its timer from calling into this window after it is
  // gone.
  release_keyboard();
  // The view holds the content manager too, so the handlers that carry this are removed before
  // this is freed.
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (window_) gtk_widget_destroy(window_);
}

void PageWindow::hide() {
  if (!gtk_widget_get_visible(window_)) return;
  // A centred window is centred again by GTK, so its place is recorded only when it is not
  // centred.
  if (!centered_) {
    // The top-left corner of the window manager's frame (the window's gravity is north-west),
    // the same corner gtk_window_move places.
    WindowPosition at;
    gtk_window_get_position(window(), &at.x, &at.y);
    hidden_at_ = at;
  }
  gtk_widget_hide(window_);
}

void PageWindow::show() {
  if (gtk_widget_get_visible(window_)) return;
  // The recorded place is used once, and then cleared, so a later show without a hide does not
  // move the window.
  if (hidden_at_) gtk_window_move(window(), hidden_at_->x, hidden_at_->y);
  hidden_at_.reset();
  gtk_widget_show(window_);
}

void PageWindow::retire() {
  release_keyboard();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  // Once these handlers are removed, no hook sees messages, closes, button presses, drags or
  // process endings from this window. The GTK window itself lives until the destructor.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_hide(window_);
}

// A page whose web process ended (a crash, the memory limit, a kill) is loaded again with a
// mark in its address, so that it says what happened and brings back what it saved; stderr
// keeps the cause. Without the reload the window would stay frozen on whatever it last drew.
void PageWindow::on_web_process_terminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* w = static_cast<PageWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                                                                         : "it was ended";
  const char* uri = webkit_web_view_get_uri(view);
  g_printerr("Pelundra: the web process of %s ended: %s\n", uri ? uri : "a window", why);
  // Hooks hear of every ending, including the ones that are not reloaded.
  WindowEvent ended{WindowEventKind::PageEnded};
  if (w->hooks_.window_event) w->hooks_.window_event(w->label_, ended);
  // The budget is measured against now, so it decides from how recently the page has ended.
  if (!w->reloads_.allow(ReloadBudget::Clock::now())) {
    g_printerr("Pelundra: %s is not loaded again: its web process keeps ending\n",
               w->page_.c_str());
    // The last picture of the page would stay, with buttons that look usable and nothing
    // behind them.
    w->show_stopped();
    return;
  }
  // The address carries the mark that tells the page it was loaded again after its process ended.
  const std::string again = reloaded_page_uri(w->page_);
  webkit_web_view_load_uri(view, again.c_str());
}

void PageWindow::show_stopped() {
  // The panel is built only at the first need; later calls show the same widgets again.
  if (!stopped_) {
    auto label = [](std::string_view text, bool heading) {
      GtkWidget* l = gtk_label_new(nullptr);
      const std::string t(text);
      if (heading) {
        // The text is escaped into the markup, so characters like < or & in it show as written.
        const GCharPtr markup(
            g_markup_printf_escaped("<span size='x-large' weight='bold'>%s</span>", t.c_str()));
        gtk_label_set_markup(GTK_LABEL(l), markup.get());
      } else {
        gtk_label_set_text(GTK_LABEL(l), t.c_str());
      }
      gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
      gtk_label_set_max_width_chars(GTK_LABEL(l), 60);
      gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
      return l;
    };
    // Each button passes this window to its static handler.
    auto button = [this](std::string_view text, GCallback clicked) {
      GtkWidget* b = gtk_button_new_with_label(std::string(text).c_str());
      g_signal_connect(b, "clicked", clicked, this);
      return b;
    };
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(box), 24);
    gtk_box_pack_start(GTK_BOX(box), label(kStoppedHeading, true), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label(kStoppedText, false), FALSE, FALSE, 0);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_CENTER);
    gtk_box_set_spacing(GTK_BOX(buttons), 12);
    load_again_ = button(kLoadAgainLabel, G_CALLBACK(&PageWindow::on_load_again));
    gtk_container_add(GTK_CONTAINER(buttons), load_again_);
    gtk_container_add(GTK_CONTAINER(buttons),
                      button(kQuitLabel, G_CALLBACK(&PageWindow::on_quit_chosen)));
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    stopped_ = box;
    gtk_container_add(GTK_CONTAINER(stack_), stopped_);
    gtk_widget_show_all(stopped_);
  }
  // The view stays in the stack under the panel, so on_load_again can bring it back.
  gtk_stack_set_visible_child(GTK_STACK(stack_), stopped_);
  // Enter loads it again.
  gtk_widget_grab_focus(load_again_);
}

// The person asked for the page: it is loaded as after any ending, and gets its reloads anew.
void PageWindow::on_load_again(GtkButton*, gpointer self) {
  auto* w = static_cast<PageWindow*>(self);
  // A new budget gives the page its full allowance of automatic reloads again.
  w->reloads_ = ReloadBudget{};
  gtk_stack_set_visible_child(GTK_STACK(w->stack_), GTK_WIDGET(w->view_));
  const std::string again = reloaded_page_uri(w->page_);
  webkit_web_view_load_uri(w->view_, again.c_str());
  gtk_widget_grab_focus(GTK_WIDGET(w->view_));
}

void PageWindow::on_quit_chosen(GtkButton*, gpointer self) {
  auto* w = static_cast<PageWindow*>(self);
  WindowEvent quit{WindowEventKind::QuitChosen};
  // This only reports the choice; whatever follows is decided by the hook.
  if (w->hooks_.window_event) w->hooks_.window_event(w->label_, quit);
}

namespace {
// A grab fails while another client holds the keyboard for a moment (a menu, a key of a
// shortcut still held down); it is tried again for about two seconds.
constexpr int kGrabAttempts = 40;
// Forty attempts 50 ms apart come to 2000 ms, the two seconds named above.
constexpr guint kGrabRetryMs = 50;
}  // namespace

void PageWindow::take_keyboard() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // Does nothing before the window has a GdkWindow or is mapped, or when the grab is already held.
  if (!gdk || keyboard_grabbed_ || !gtk_widget_get_mapped(window_)) return;
  // Presenting before the window is on the screen gives it no focus when no window manager
  // runs (the X server refuses focus to an unmapped window), and a window manager may refuse
  // focus to a window the user did not click. Now that it is mapped, it is asked again, and
  // the grab keeps the keys here either way.
  gdk_window_focus(gdk, gtk_get_current_event_time());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  if (gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr, nullptr,
                    nullptr) == GDK_GRAB_SUCCESS) {
    keyboard_grabbed_ = true;
    return;
  }
  // Only one retry is pending at a time. The post-increment allows attempts 0 to 39 to schedule
  // one, so at most 40 retries follow the first try.
  if (grab_retry_ == 0 && grab_attempts_++ < kGrabAttempts) {
    grab_retry_ = g_timeout_add(kGrabRetryMs, &PageWindow::on_grab_retry, this);
  }
}

void PageWindow::release_keyboard() {
  if (grab_retry_ != 0) g_source_remove(std::exchange(grab_retry_, 0));
  // Resetting the count gives the next map its full set of retries.
  grab_attempts_ = 0;
  if (!std::exchange(keyboard_grabbed_, false)) return;
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
  }
}

gboolean PageWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PageWindow*>(self)->take_keyboard();
  // FALSE lets other map and unmap handlers run as well.
  return FALSE;
}

gboolean PageWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PageWindow*>(self)->release_keyboard();
  return FALSE;
}

gboolean PageWindow::on_grab_retry(gpointer self) {
  auto* w = static_cast<PageWindow*>(self);
  // The id is cleared before take_keyboard, which may schedule a new retry; G_SOURCE_REMOVE ends
  // this one.
  w->grab_retry_ = 0;
  w->take_keyboard();
  return G_SOURCE_REMOVE;
}

WindowState PageWindow::state() const {
  WindowState s;
  GtkWindow* win = window();
  // A window without a title reports an empty string.
  s.title = gtk_window_get_title(win) ? gtk_window_get_title(win) : "";
  s.visible = gtk_widget_get_visible(window_) != 0;
  s.focused = gtk_window_is_active(win) != 0;
  s.decorated = gtk_window_get_decorated(win) != 0;
  s.resizable = gtk_window_get_resizable(win) != 0;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // A window that is not realized has no GdkWindow and reports as not minimized.
  s.minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  gtk_window_get_size(win, &s.width, &s.height);
  s.scale_factor = gtk_widget_get_scale_factor(window_);
  return s;
}

void PageWindow::dispatch_event(const std::string& event, const std::string& payload_text) {
  const char* uri = webkit_web_view_get_uri(view_);
  // Only our own pages receive events, so a page from anywhere else never sees the application's
  // data.
  if (!uri || !is_own_page(uri)) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  // The a{sv} entries become the function's arguments event and payload. The page does nothing
  // when the bridge is missing, and the result is not awaited.
  webkit_web_view_call_async_javascript_function(
      view_, "if (window.__pelundra) window.__pelundra.dispatch(event, payload);", -1,
      g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean PageWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<PageWindow*>(self);
  WindowEvent event;
  if (w->hooks_.window_event) w->hooks_.window_event(w->label_, event);
  // A hook may set prevent_close to keep the window. Without a hook, the event stays
  // default-constructed and GTK closes the window.
  return event.prevent_close ? TRUE : FALSE;
}

gboolean PageWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<PageWindow*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    // Root coordinates and the event time are what gtk_window_begin_move_drag needs later.
    w->held_press_ = HeldPress{event->x_root, event->y_root, event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    w->held_press_.reset();
  }
  return FALSE;  // the page gets every press and release
}

void PageWindow::on_drag_request(WebKitUserContentManager*, WebKitJavascriptResult*,
                                 gpointer self) {
  auto* w = static_cast<PageWindow*>(self);
  const char* uri = webkit_web_view_get_uri(w->view_);
  // A press already released would leave the window following the pointer with no button
  // held, so only a press still held starts a move.
  if (!uri || !is_own_page(uri) || !w->held_press_) return;
  // The press is taken and cleared, so one press starts at most one move.
  const HeldPress press = *std::exchange(w->held_press_, std::nullopt);
  gtk_window_begin_move_drag(w->window(), GDK_BUTTON_PRIMARY, static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
}

gboolean PageWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<PageWindow*>(self);
  // The reply is wrapped first, so every path below answers it, including a hook that drops it
  // unanswered.
  auto answer = std::make_unique<ScriptReply>(reply, value);
  const char* uri = webkit_web_view_get_uri(w->view_);
  if (!uri || !is_own_page(uri)) {
    answer->reject("this page may not call the application");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  // A value that gives no string is parsed as empty text, and its parse error rejects the call.
  Result<IpcMessage> message = parse_ipc_message(text ? text.get() : "");
  if (!message) {
    answer->reject(message.error());
    return TRUE;
  }
  // Without a message hook, answer is destroyed here and the page receives the "ended without an
  // answer" rejection.
  if (w->hooks_.message) {
    w->hooks_.message(w->label_, std::move(message.value()), std::move(answer));
  }
  return TRUE;
}

}  // namespace pel::desktop::gtk
