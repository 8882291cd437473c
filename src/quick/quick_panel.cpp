/*
 * Routes shortcut presses and panel commands through the desktop layer. The capture shortcut calls
 * the capture service; any other press reads the clipboard and shows the panel. The panel's text
 * is either emitted at once or parked in the shared QuickDelivery until the page calls
 * quick_page_ready. When the window cannot be built, or the panel is expanded, the text goes to
 * the main window as a hotkey-translate event instead.
 */
#include "quick/quick_panel.h"

#include <cstdio>
#include <utility>

#include "quick/quick_window.h"

namespace pel::quick {
namespace {

void send_quick_text(const QuickServices& q, const std::string& text) {
  q.desktop.emit(kQuickTextEvent, text);
}

void hand_to_main_window(const QuickServices& q, const std::string& text,
                         const HandedLanguages& languages) {
  // An absent language is sent as JSON null, so the main window keeps its own picker.
  const auto or_null = [](const std::optional<std::string>& s) {
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
  };
  q.desktop.emit(kHotkeyTranslateEvent,
                 nlohmann::ordered_json{{"text", text},
                                        {"source", or_null(languages.source)},
                                        {"target", or_null(languages.target)}});
}

}  // namespace

void handle_global_shortcut(const QuickServices& q, std::string_view accelerator) {
  if (accelerator == kCaptureShortcut) {
    if (q.start_screen_capture) q.start_screen_capture();
    return;
  }
  // q is captured by copy, shared delivery pointer included, because the clipboard answer arrives
  // later in this callback.
  q.desktop.read_clipboard_text([q](Result<std::string> text) {
    // A clipboard without text (a picture, nothing) still brings the panel up; its page ignores
    // the empty text and keeps what it shows.
    show_quick_panel(q, text ? std::move(text).value() : std::string());
  });
}

void show_quick_panel(const QuickServices& q, std::string text) {
  if (q.desktop.has_window(kQuickLabel)) {
    (void)q.desktop.show_window(kQuickLabel);
    (void)q.desktop.focus_window(kQuickLabel);
    // Show and focus failures are ignored; the text is still sent or parked.
    if (auto now = q.delivery->offer(std::move(text))) send_quick_text(q, *now);
    return;
  }
  if (Status built = q.desktop.create_window(quick_window_options()); !built) {
    std::fprintf(stderr, "quick window failed (%s); falling back to the main window\n",
                 built.error().c_str());
    if (q.show_main_window) q.show_main_window();
    // No languages are handed here, so the main window keeps its own.
    hand_to_main_window(q, text, {});
    return;
  }
  // Listening is now off, so a press before the page asks replaces this text instead of emitting
  // an event the page would miss.
  q.delivery->await_page(std::move(text));
}

std::optional<std::string> quick_page_ready(const QuickServices& q) {
  std::optional<std::string> text = q.delivery->take();
  if (q.desktop.has_window(kQuickLabel)) (void)q.desktop.focus_window(kQuickLabel);
  return text;
}

Status quick_hide(const QuickServices& q) {
  // A panel never built counts as hidden.
  if (!q.desktop.has_window(kQuickLabel)) return ok();
  return q.desktop.hide_window(kQuickLabel);
}

void quick_expand(const QuickServices& q, const std::string& text,
                  const HandedLanguages& languages) {
  if (q.desktop.has_window(kQuickLabel)) (void)q.desktop.hide_window(kQuickLabel);
  if (q.show_main_window) q.show_main_window();
  hand_to_main_window(q, text, languages);
}

}  // namespace pel::quick
