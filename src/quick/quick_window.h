#pragma once
// The quick panel's window: built on the first Control+Shift+T, then only hidden and shown.

#include <string_view>

#include "desktop/desktop.h"

namespace pel::quick {

inline constexpr std::string_view kQuickLabel = "quick";

// A small undecorated window above the others, centred, showing quick.html.
desktop::WindowOptions quick_window_options();

}  // namespace pel::quick
