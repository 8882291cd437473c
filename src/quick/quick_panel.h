#pragma once
// The quick panel's native side: the global shortcut handler, the delivery of the clipboard
// text to the panel's page, and the bodies of the panel's commands. Everything here runs on
// the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "quick/delivery.h"
#include "util/result.h"

namespace pel::quick {

inline constexpr std::string_view kQuickShortcut = "Control+Shift+T";
inline constexpr std::string_view kCaptureShortcut = "Control+Shift+S";

// Events to the pages: the clipboard text for the panel, and a text for the main window's
// Translate tab ({"text", "source", "target"}: the languages the text is to be translated with,
// or null where the window keeps its own).
inline constexpr std::string_view kQuickTextEvent = "quick-text";
inline constexpr std::string_view kHotkeyTranslateEvent = "hotkey-translate";

// What the panel needs from the rest of the application.
struct QuickServices {
  desktop::Desktop& desktop;
  std::shared_ptr<QuickDelivery> delivery;
  std::function<void()> show_main_window;
  // The screen capture behind Control+Shift+S; empty while the application has none.
  std::function<void()> start_screen_capture;
};

// A press of a registered shortcut (presses only; the layer reports no releases).
// Control+Shift+S starts a screen capture; every other shortcut (Control+Shift+T) reads the
// clipboard and brings up the panel with its text.
void handle_global_shortcut(const QuickServices& q, std::string_view accelerator);

// The panel with this text: shown and sent the text when it exists; otherwise built, with the
// text waiting until its page asks. A window that cannot be built leaves the text to the main
// window.
void show_quick_panel(const QuickServices& q, std::string text);

// The panel's page listens and asks for its text: the newest text that waited for it, if any
// (the page translates it as it would a `quick-text`). The panel gets the focus its page needs
// for Escape.
std::optional<std::string> quick_page_ready(const QuickServices& q);

// Hides the panel; only a failing hide is an error.
Status quick_hide(const QuickServices& q);

// The languages a text handed to the main window goes with; an empty one leaves the window's
// picker as it is.
struct HandedLanguages {
  std::optional<std::string> source;
  std::optional<std::string> target;
};

// Hides the panel, shows the main window and hands it the text with the languages the panel
// translated it with (sending an event cannot fail in this layer: it is queued for every page).
void quick_expand(const QuickServices& q, const std::string& text,
                  const HandedLanguages& languages = {});

}  // namespace pel::quick
