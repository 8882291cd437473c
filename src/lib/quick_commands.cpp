/*
 * Quick panel commands answered on the main thread. Each one forwards to a quick:: function with
 * what quick_services(app) returns and answers through reply_with.
 */
#include "lib/app.h"
#include "lib/command_body.h"
#include "lib/commands.h"

namespace pel::lib {

void quick_hide_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  reply_with(*reply, decode_and_run(args, no_args,
                                    [&](Unit) { return quick::quick_hide(quick_services(app)); }));
}

void quick_expand_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  struct Args {
    std::string text;
    quick::HandedLanguages languages;
  };
  reply_with(*reply,
             decode_and_run(
                 args,
                 [](ArgDecoder& d) {
                   // text is required while source and target may be absent; the two optionals are
                   // grouped as the HandedLanguages that quick_expand receives.
                   std::string text = d.string("text");
                   std::optional<std::string> source = d.opt_string("source");
                   std::optional<std::string> target = d.opt_string("target");
                   return d.finish(Args{std::move(text), {std::move(source), std::move(target)}});
                 },
                 [&](const Args& a) -> Result<Unit> {
                   quick::quick_expand(quick_services(app), a.text, a.languages);
                   return Unit{};
                 }));
}

void quick_ready_command(AppContext& app, ArgDecoder& args, ReplyPtr reply) {
  // The optional string from quick_page_ready is the value the reply carries.
  reply_with(*reply, decode_and_run(args, no_args, [&](Unit) -> Result<std::optional<std::string>> {
    return quick::quick_page_ready(quick_services(app));
  }));
}

}  // namespace pel::lib
