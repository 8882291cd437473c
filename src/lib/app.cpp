/*
 * Connects window, tray and shortcut events to their actions. setup_app starts the watchdog,
 * registers both shortcuts and builds the tray, whose menu calls handle_tray_menu_event;
 * handle_window_event decides for each close whether to hide, cancel a pick, wait for the page or
 * quit.
 */
#include "lib/app.h"

namespace pel::lib {

Status setup_app(AppContext& app, const desktop::RgbaImage& icon) {
  if (app.state.engine) engine::start_idle_watchdog(app.state.engine);
  if (Status s = app.desktop.register_shortcut(kQuickShortcut); !s) return s;
  if (Status s = app.desktop.register_shortcut(kCaptureShortcut); !s) return s;
  desktop::TrayOptions tray;
  tray.id = "main-tray";
  tray.tooltip = "Pelundra";
  tray.items = {{"show", "Show Pelundra"}, {"quit", "Quit"}};
  tray.icon = icon;
  // Captures app by reference, so app must outlive the tray.
  tray.on_menu = [&app](std::string_view id) { handle_tray_menu_event(app, id); };
  return app.desktop.create_tray(std::move(tray));
}

void handle_window_event(AppContext& app, std::string_view label, desktop::WindowEvent& event) {
  if (event.kind == desktop::WindowEventKind::PageEnded) {
    // The translation the page held is gone with it: a close must not wait for a page that is
    // not there (it may not be loaded again) to ask about it.
    if (label == "main") app.state.main_unsaved = false;
    // Only close requests go further; any other kind of event ends here.
    return;
  }
  if (event.kind == desktop::WindowEventKind::QuitChosen) {
    quit_app(app);
    return;
  }
  if (event.kind != desktop::WindowEventKind::CloseRequested) return;
  if (label == ocr::kPickerLabel) {
    if (app.state.ocr) ocr::ocr_cancel(app.desktop, *app.state.ocr);
    event.prevent_close = true;
    return;
  }
  if (label == "main" && !app.desktop.tray_shown()) {
    if (app.state.main_unsaved) {
      event.prevent_close = true;
      // The close is held back with a null payload; the page alone finishes or drops it.
      app.desktop.emit("close-requested", nullptr);
      return;
    }
    quit_app(app);
    return;
  }
  (void)app.desktop.hide_window(label);
  event.prevent_close = true;
}

void close_main_window(AppContext& app) {
  // Cleared first, so the unsaved branch cannot send the page another "close-requested".
  app.state.main_unsaved = false;
  desktop::WindowEvent event;
  handle_window_event(app, "main", event);
}

void quit_app(AppContext& app) {
  if (app.state.engine) engine::stop_engine_locked(*app.state.engine);
  app.desktop.exit(0);
}

void handle_tray_menu_event(AppContext& app, std::string_view item_id) {
  if (item_id == "show") {
    show_main_window(app.desktop);
  } else if (item_id == "quit") {
    quit_app(app);
  }
}

quick::QuickServices quick_services(AppContext& app) {
  return quick::QuickServices{
      .desktop = app.desktop,
      .delivery = app.state.quick,
      .show_main_window = [&desktop = app.desktop] { show_main_window(desktop); },
      .start_screen_capture =
          [&app] {
            // With no OCR state the shortcut does nothing.
            if (app.state.ocr) ocr::start_screen_capture(app.desktop, app.state.ocr);
          },
  };
}

void handle_global_shortcut(AppContext& app, std::string_view accelerator) {
  quick::handle_global_shortcut(quick_services(app), accelerator);
}

}  // namespace pel::lib
