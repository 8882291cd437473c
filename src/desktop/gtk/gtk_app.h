#pragma once
// Runs the application on GTK 3 + WebKitGTK: one web context with persistent page data for
// every window, the pelundra:// pages, the windows by label, events, tray, global shortcuts,
// clipboard and the main loop.

#include "desktop/config.h"
#include "desktop/desktop.h"

namespace pel::desktop::gtk {

// Creates the main window from the configuration, runs handlers.setup when the loop is ready and
// returns the loop's exit code. One copy runs per session bus: when another already runs, it is
// asked to show itself (handlers.reopen there) and this call returns 0 at once. Main thread;
// call once.
int run(const AppConfig& config, Handlers handlers, const RunOptions& options);

}  // namespace pel::desktop::gtk
