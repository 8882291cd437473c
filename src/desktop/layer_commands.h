#pragma once
// Where a message from a page goes. Commands of the layer's own modules ("window.hide") are
// checked against the access list of the configuration and answered here, over the Desktop
// interface; every other name goes to the application's router; a name nobody knows is answered
// with the not-found error. Every message gets exactly one answer.

#include <memory>
#include <string_view>

#include "desktop/config.h"
#include "desktop/desktop.h"
#include "desktop/ipc.h"

namespace pel::desktop {

// Main thread.
void handle_page_message(Desktop& desktop, const AppConfig& config, const CommandRouter& router,
                         std::string_view window_label, IpcMessage message,
                         std::unique_ptr<Reply> reply);

}  // namespace pel::desktop
