#pragma once
// The access check for the desktop layer's own commands (window, app, event, clipboard, ...).

#include <span>
#include <string>
#include <string_view>

#include "desktop/config.h"

namespace pel::desktop {

// True when a rule names the command and the calling window's label.
bool is_allowed(std::span<const AccessRule> rules, std::string_view command,
                std::string_view window_label);

// The refusal the page receives.
std::string refusal_message(std::string_view command, std::string_view window_label);

}  // namespace pel::desktop
