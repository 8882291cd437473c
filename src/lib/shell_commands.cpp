#include "lib/app.h"
#include "lib/command_body.h"
#include "lib/commands.h"

namespace pel::lib {

Status open_external(std::string_view url, const os::ProcessStart& start) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < 8 || url.substr(0, kScheme.size()) != kScheme) {
    return err("only https links open externally");
  }
  return start({"xdg-open", std::string(url)});
}

void open_external_command(AppContext&, ArgDecoder& args, ReplyPtr reply) {
  Result<ordered_json> answer = decode_and_run(
      args, [](ArgDecoder& d) { return d.finish(d.string("url")); },
      [](const std::string& url) -> Result<Unit> {
        if (Status s = open_external(url, os::detached_process_start()); !s)
          return Error{s.error()};
        return Unit{};
      });
  if (answer) {
    reply->resolve(answer.value());
  } else {
    reply->reject(answer.error());
  }
}

void read_clipboard_text_command(AppContext& app, ArgDecoder&, ReplyPtr reply) {
  std::shared_ptr<desktop::Reply> shared(std::move(reply));
  app.desktop.read_clipboard_text([shared](Result<std::string> text) {
    if (text) {
      shared->resolve(text.value());
    } else {
      shared->reject(text.error());
    }
  });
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
