#pragma once
// One window of the application: a GTK window holding a web view of one of our pages, with the
// navigation guard, the permission rule, the IPC channel of its page and event delivery.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop.h"
#include "desktop/gtk/gobject.h"
#include "desktop/ipc.h"
#include "desktop/recovery.h"

namespace pel::desktop::gtk {

// What a window hands to the application; shared by every window, called on the main thread.
struct PageWindowHooks {
  // A message from the window's own page; the reply must be answered exactly once.
  std::function<void(std::string_view label, IpcMessage, std::unique_ptr<Reply>)> message;
  std::function<void(std::string_view label, WindowEvent&)> window_event;
  // Local files from another application dropped on the window, at x, y in its view; says
  // whether the window took any.
  std::function<bool(std::string_view label, std::vector<std::filesystem::path>, int x, int y)>
      files_dropped;
};

class PageWindow {
 public:
  // Main thread. The hooks and the configuration outlive the window.
  PageWindow(WebKitWebContext* context, const AppConfig& config, const WindowOptions& options,
             bool automation, const PageWindowHooks& hooks);
  ~PageWindow();  // destroys the GTK window
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  WindowState state() const;

  // Hands a native event to the page's listeners, when the page is one of ours.
  void dispatch_event(const std::string& event, const std::string& payload_text);

  // Takes the window off the screen and puts it back. A window shown again stands where it
  // stood when it was hidden (unless it is centred each time it is shown): GTK forgets the place
  // at each hide, and the window manager then places the window anew, or, reading where the
  // client was inside its frame, one frame's height lower each time.
  void hide();
  void show();

  // Hides the window and stops passing on its page's messages and its close requests, ahead of
  // its destruction.
  void retire();

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_drag_request(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_grab_retry(gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_again(GtkButton*, gpointer self);
  static void on_quit_chosen(GtkButton*, gpointer self);

  // In place of a page that kept ending: what happened, "Load it again" and "Quit Pelundra".
  void show_stopped();
  GtkWidget* stopped_ = nullptr;     // built at the first need; a child of stack_
  GtkWidget* load_again_ = nullptr;  // its "Load it again" button

  // The keyboard of a window that owns it while shown: focused and grabbed at each map,
  // released when it leaves the screen or goes.
  void take_keyboard();
  void release_keyboard();
  bool owns_keyboard_ = false;
  bool keyboard_grabbed_ = false;
  int grab_attempts_ = 0;
  guint grab_retry_ = 0;  // the pending retry's source id; removed with the window

  // The primary-button press the pointer still holds on the page, if any: a press in the page's
  // drag region moves the window from there.
  struct HeldPress {
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  };
  std::optional<HeldPress> held_press_;

  bool centered_ = false;
  std::optional<WindowPosition> hidden_at_;  // the frame's place when it was last hidden

  std::string label_;
  std::string page_;  // what the window shows, loaded again when its web process ends
  ReloadBudget reloads_;
  const PageWindowHooks& hooks_;
  GObjectPtr<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until the destructor
  GtkWidget* stack_ = nullptr;   // the window's child: the web view, or what stands for it
  WebKitWebView* view_ = nullptr;
};

}  // namespace pel::desktop::gtk
