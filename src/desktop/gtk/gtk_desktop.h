#pragma once
// Runs the application on GTK 3 + WebKitGTK: one web context with persistent page data, the
// pelundra:// scheme serving the embedded pages, the navigation guard, the IPC bridge, events,
// tray, global shortcuts and clipboard.

#include "desktop/config.h"
#include "desktop/desktop.h"

namespace pel::desktop::gtk {

// Creates the main window from the configuration, runs handlers.setup when the loop is ready and
// returns the loop's exit code. Main thread; call once.
int run(const AppConfig& config, Handlers handlers, const RunOptions& options);

}  // namespace pel::desktop::gtk
