/*
 * Sends each page message to exactly one answerer. Names without a dot go to the application's
 * router. Dotted names are checked against the access list, looked up in a fixed table and run
 * with a LayerCall. A LayerCall bundles the desktop, the configuration, the calling window, an
 * argument decoder and the reply. Handlers answer through LayerCall's helpers, which turn a Result
 * or Status into resolve or reject. The clipboard handler instead moves the reply into a shared
 * pointer, so that an asynchronous callback can answer later.
 */
#include "desktop/layer_commands.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "desktop/access.h"
#include "desktop/args.h"

namespace pel::desktop {
namespace {

using nlohmann::ordered_json;

// One call of a layer command: who asked, its arguments and the one answer.
struct LayerCall {
  Desktop& desktop;
  const AppConfig& config;
  std::string_view label;  // the calling window
  ArgDecoder args;
  // The helpers below use this pointer, so a handler that moves it out, as read_clipboard does,
  // must not answer through them afterwards.
  std::unique_ptr<Reply> reply;

  void answer(const Result<ordered_json>& r) {
    if (r) {
      reply->resolve(r.value());
    } else {
      reply->reject(r.error());
    }
  }
  void answer_status(const Status& s) {
    // A successful Status resolves with JSON null; a failed one rejects with its error text.
    answer(s ? Result<ordered_json>(nullptr) : Error{s.error()});
  }
};

using LayerBody = void (*)(LayerCall&);

// A query of the calling window's state; F is a lambda without captures.
template <class F>
LayerBody window_query(F) {
  // A capture-free lambda converts to the plain function pointer LayerBody. Because F has no
  // state, a default-constructed F stands in for the argument, which is not kept.
  return [](LayerCall& c) {
    // When the label names no window, the error is passed on as a rejection.
    Result<WindowState> state = c.desktop.window_state(c.label);
    if (!state) return c.answer(Error{state.error()});
    c.answer(Result<ordered_json>(F{}(state.value())));
  };
}

ordered_json size_of(const WindowState& s) {
  ordered_json size = ordered_json::object();
  size["width"] = s.width;
  size["height"] = s.height;
  return size;
}

void event_name_only(LayerCall& c) {
  // The event name is decoded only to validate it; once it decodes, listen and unlisten resolve
  // with null.
  Result<std::string> event = c.args.finish(c.args.string("event"));
  c.answer(event ? Result<ordered_json>(nullptr) : Error{event.error()});
}

void emit_event(LayerCall& c) {
  struct Emit {
    std::string event;
    nlohmann::json payload;
  };
  // Both fields are read, left to right, before finish decides; on a decoding error the call is
  // rejected and nothing is emitted.
  Result<Emit> e = c.args.finish(Emit{c.args.string("event"), c.args.opt_value("payload")});
  if (!e) return c.answer(Error{e.error()});
  c.desktop.emit(e.value().event, ordered_json(e.value().payload));
  c.answer(Result<ordered_json>(nullptr));
}

void read_clipboard(LayerCall& c) {
  // The LayerCall dies when handle_page_message returns; the shared pointer keeps the reply alive
  // until the clipboard callback resolves or rejects it.
  std::shared_ptr<Reply> shared(std::move(c.reply));
  c.desktop.read_clipboard_text([shared](Result<std::string> text) {
    if (text) {
      shared->resolve(text.value());
    } else {
      shared->reject(text.error());
    }
  });
}

void shortcut_registered(LayerCall& c) {
  Result<std::string> shortcut = c.args.finish(c.args.string("shortcut"));
  if (!shortcut) return c.answer(Error{shortcut.error()});
  // The answer is a JSON boolean.
  c.answer(Result<ordered_json>(c.desktop.is_shortcut_registered(shortcut.value())));
}

// The layer commands this build implements. The rest of the access list is refused loudly
// rather than answered with a fake success.
const std::pair<std::string_view, LayerBody> kLayerCommands[] = {
    {"app.name", [](LayerCall& c) { c.answer(ordered_json(std::string(c.config.product_name))); }},
    {"app.version", [](LayerCall& c) { c.answer(ordered_json(std::string(c.config.version))); }},
    {"app.identifier",
     [](LayerCall& c) { c.answer(ordered_json(std::string(c.config.identifier))); }},
    {"app.frameworkVersion",
     [](LayerCall& c) { c.answer(ordered_json(c.desktop.framework_version())); }},
    {"app.supportsMultipleWindows", [](LayerCall& c) { c.answer(ordered_json(true)); }},
    {"event.listen", event_name_only},
    {"event.unlisten", event_name_only},
    {"event.emit", emit_event},
    {"window.hide", [](LayerCall& c) { c.answer_status(c.desktop.hide_window(c.label)); }},
    {"window.show", [](LayerCall& c) { c.answer_status(c.desktop.show_window(c.label)); }},
    {"window.focus", [](LayerCall& c) { c.answer_status(c.desktop.focus_window(c.label)); }},
    {"window.unminimize",
     [](LayerCall& c) { c.answer_status(c.desktop.unminimize_window(c.label)); }},
    {"window.title", window_query([](const WindowState& s) { return ordered_json(s.title); })},
    {"window.isVisible",
     window_query([](const WindowState& s) { return ordered_json(s.visible); })},
    {"window.isFocused",
     window_query([](const WindowState& s) { return ordered_json(s.focused); })},
    {"window.isDecorated",
     window_query([](const WindowState& s) { return ordered_json(s.decorated); })},
    {"window.isResizable",
     window_query([](const WindowState& s) { return ordered_json(s.resizable); })},
    {"window.isMinimized",
     window_query([](const WindowState& s) { return ordered_json(s.minimized); })},
    {"window.innerSize", window_query([](const WindowState& s) { return size_of(s); })},
    {"window.outerSize", window_query([](const WindowState& s) { return size_of(s); })},
    {"window.scaleFactor",
     window_query([](const WindowState& s) { return ordered_json(s.scale_factor); })},
    {"window.list", [](LayerCall& c) { c.answer(ordered_json(c.desktop.window_labels())); }},
    {"clipboard.readText", read_clipboard},
    {"shortcut.isRegistered", shortcut_registered},
};

}  // namespace

void handle_page_message(Desktop& desktop, const AppConfig& config, const CommandRouter& router,
                         std::string_view window_label, IpcMessage message,
                         std::unique_ptr<Reply> reply) {
  // An application command: the reply moves into the Invocation, so the router can keep it and
  // answer later.
  if (!is_layer_command(message.command)) {
    Invocation inv{message.command, std::move(message.args), std::string(window_label),
                   std::move(reply)};
    // An empty router, or one that returns false, means nobody took the command. Not-found is sent
    // only while inv still holds the reply, so the reply is never answered twice.
    if (!router || !router(desktop, inv)) {
      if (inv.reply) inv.reply->reject(command_not_found(inv.command));
    }
    return;
  }
  // The access check comes before the table lookup. A command the configuration refuses is
  // therefore told so even when this build lacks it.
  if (!is_allowed(config.access, message.command, window_label)) {
    reply->reject(refusal_message(message.command, window_label));
    return;
  }
  // Linear search of the table. A name that the access list allows but the table lacks, such as
  // "window.close", gets "window.close is not available in this build".
  const auto* entry = std::find_if(std::begin(kLayerCommands), std::end(kLayerCommands),
                                   [&](const auto& e) { return e.first == message.command; });
  if (entry == std::end(kLayerCommands)) {
    reply->reject(message.command + " is not available in this build");
    return;
  }
  // message is taken by value, so the args the decoder reads stay alive through the handler call
  // below.
  LayerCall call{desktop, config, window_label, ArgDecoder(message.args, message.command),
                 std::move(reply)};
  entry->second(call);
}

}  // namespace pel::desktop
