#pragma once
// Start-up, the setup hook and the window, tray and shortcut handlers.

#include <string_view>

#include "desktop/desktop.h"
#include "lib/context.h"
#include "quick/quick_panel.h"

namespace pel::lib {

using quick::kCaptureShortcut;
using quick::kQuickShortcut;

// The setup hook: starts the engine's idle watchdog, registers Control+Shift+T then
// Control+Shift+S and builds the tray. Stops at the first step that fails and returns its error.
Status setup_app(AppContext& app, const desktop::RgbaImage& icon);

// Close requests hide the window instead of closing it. While no tray host shows the tray icon,
// nothing could bring a hidden main window back, so there a close of the main window quits. A
// close of the region picker cancels the pick: a hidden picker would keep the capture and the
// main window hidden, and every later capture would only focus it. Where a close of the main
// window quits while its page holds an unsaved translation, the close waits: the page hears
// "close-requested", asks the person, and closes with close_main_window or keeps the window.
void handle_window_event(AppContext& app, std::string_view label, desktop::WindowEvent& event);

// Closes the main window as its close button does once the page has nothing left to ask: hides
// it while a tray shows, else quits.
void close_main_window(AppContext& app);

// "show" brings the main window back; "quit" quits.
void handle_tray_menu_event(AppContext& app, std::string_view item_id);

// The quick panel (Control+Shift+T) and the screen capture (Control+Shift+S).
void handle_global_shortcut(AppContext& app, std::string_view accelerator);

// What the quick panel reaches of the application.
quick::QuickServices quick_services(AppContext& app);

// The one way out: stops the engine daemon under the engine lock, then exits with code 0.
void quit_app(AppContext& app);

// Shows, unminimises and focuses the main window; errors are ignored.
using ocr::show_main_window;

// The process entry: never returns normally.
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace pel::lib
