/*
 * Connects page commands to desktop actions: opening an https link in the desktop's handler,
 * reading clipboard text, choosing a folder, recording whether the main window has unsaved work,
 * and closing the main window. The synchronous commands decode their arguments through
 * decode_and_run and answer at once with reply_with. The clipboard and folder commands move the
 * reply into shared ownership inside a callback, so it outlives the command call and is answered
 * when the desktop finishes.
 */
#include "lib/app.h"
#include "lib/command_body.h"
#include "lib/commands.h"

namespace pel::lib {

Status open_external(std::string_view url, const os::WatchedStart& start) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < 8 || url.substr(0, kScheme.size()) != kScheme) {
    return err("only https links open externally");
  }
  return os::open_with_desktop(std::string(url), start);
}

Result<ordered_json> open_external_task(AppContext&, ArgDecoder& args) {
  return decode_and_run(
      args, [](ArgDecoder& d) { return d.finish(d.string("url")); },
      [](const std::string& url) -> Result<Unit> {
        if (Status s = open_external(url, os::watched_process_start(kOpenerWatch)); !s)
          return Error{s.error()};
        return Unit{};
      });
}

void read_clipboard_text_command(AppContext& app, ArgDecoder&, ReplyPtr reply) {
  // Moving the reply into a shared_ptr lets the copyable callback own it, even if the callback
  // runs after this function returns.
  std::shared_ptr<desktop::Reply> shared(std::move(reply));
  app.desktop.read_clipboard_text([shared](Result<std::string> text) {
    if (text) {
      shared->resolve(text.value());
    } else {
      shared->reject(text.error());
    }
  });
}

void batch_choose_folder_command(AppContext& app, ArgDecoder&, ReplyPtr reply) {
  std::shared_ptr<desktop::Reply> shared(std::move(reply));
  // The callback only resolves, passing the chooser's JSON value to the page unchanged.
  app.desktop.choose_folder("main",
                            [shared](const ordered_json& chosen) { shared->resolve(chosen); });
}

void main_unsaved_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  reply_with(*reply, decode_and_run(
                         args, [](ArgDecoder& d) { return d.finish(d.boolean("unsaved")); },
                         [&](bool unsaved) -> Result<Unit> {
                           app.state.main_unsaved = unsaved;
                           return Unit{};
                         }));
}

void close_main_window_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  reply_with(*reply, decode_and_run(args, no_args, [&](Unit) -> Result<Unit> {
    close_main_window(app);
    return Unit{};
  }));
}

}  // namespace pel::lib
