#include "lib/commands.h"

#include "util/spawn.h"

namespace pel::lib {

Status open_external(std::string_view url, const Spawner& spawn) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < 8 || url.substr(0, kScheme.size()) != kScheme) {
    return err("only https links open externally");
  }
  return spawn({"xdg-open", std::string(url)});
}

void open_external_command(AppContext&, const Args& args, std::unique_ptr<desktop::Reply> reply) {
  Result<std::string> url = args.string("url");
  if (!url) return reply->reject(url.error());
  Status s = open_external(url.value(), &spawn_detached);
  if (s) {
    reply->resolve(nullptr);
  } else {
    reply->reject(s.error());
  }
}

void read_clipboard_text_command(AppContext& app, const Args&,
                                 std::unique_ptr<desktop::Reply> reply) {
  std::shared_ptr<desktop::Reply> shared(std::move(reply));
  app.desktop.read_clipboard_text([shared](Result<std::string> text) {
    if (text) {
      shared->resolve(text.value());
    } else {
      shared->reject(text.error());
    }
  });
}

}  // namespace pel::lib
