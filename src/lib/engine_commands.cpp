/*
 * Engine command bodies built on decode_and_run: a decoding lambda reads the named arguments into
 * one record and hands it to d.finish, and a body lambda calls the engine with that record.
 * Status, disk usage and install cancel answer on the main thread through answer(); the rest
 * return their JSON as tasks. Every body that reaches the engine uses the one EngineCore held in
 * ManagedState.
 */
#include "engine/install.h"
#include "engine/requests.h"
#include "lib/command_body.h"
#include "lib/commands.h"

namespace pel::lib {
namespace {

// Records of the engine become JSON in the key order they define.
template <class T>
Result<ordered_json> as_json(Result<T> r) {
  if (!r) return Error{r.error()};
  return engine::to_json(r.value());
}

// Resolves with the converted record or rejects with its error text.
void answer(desktop::Reply& reply, const Result<ordered_json>& r) {
  if (r) {
    reply.resolve(r.value());
  } else {
    reply.reject(r.error());
  }
}

}  // namespace

void engine_status_command(AppContext& app, ArgDecoder&, ReplyPtr reply) {
  answer(*reply, as_json(engine::engine_status(*app.state.engine)));
}

void engine_disk_usage_command(AppContext& app, ArgDecoder&, ReplyPtr reply) {
  answer(*reply, as_json(engine::engine_disk_usage(*app.state.engine)));
}

// Whatever the cancel reports is dropped; the reply always resolves with null.
void engine_cancel_install_command(AppContext&, ArgDecoder&, ReplyPtr reply) {
  (void)engine::engine_cancel_install();
  reply->resolve(nullptr);
}

Result<ordered_json> engine_install_task(AppContext& app, ArgDecoder&) {
  return as_json(engine::engine_install(*app.state.engine));
}

Result<ordered_json> engine_ensure_judge_task(AppContext& app, ArgDecoder&) {
  return as_json(engine::engine_ensure_judge(*app.state.engine));
}

Result<ordered_json> engine_uninstall_task(AppContext& app, ArgDecoder& args) {
  // no_args decodes nothing and hands the body a Unit, so only the uint64_t from engine_uninstall,
  // or its error, comes back.
  return decode_and_run(args, no_args,
                        [&app](Unit) { return engine::engine_uninstall(*app.state.engine); });
}

Result<ordered_json> engine_translate_task(AppContext& app, ArgDecoder& args) {
  return decode_and_run(
      args,
      [](ArgDecoder& d) {
        return d.finish(engine::TranslateArgs{d.string("text"), d.string("target"),
                                              d.opt_string("source"), d.opt_u64("timeoutMs")});
      },
      [&app](const engine::TranslateArgs& a) {
        return engine::engine_translate(*app.state.engine, a);
      });
}

Result<ordered_json> engine_embed_task(AppContext& app, ArgDecoder& args) {
  return decode_and_run(
      args,
      [](ArgDecoder& d) {
        return d.finish(engine::EmbedArgs{d.strings("texts"), d.opt_u64("timeoutMs")});
      },
      [&app](const engine::EmbedArgs& a) -> Result<ordered_json> {
        auto vectors = engine::engine_embed(*app.state.engine, a);
        if (!vectors) return Error{vectors.error()};
        return engine::embeddings_to_json(vectors.value());
      });
}

}  // namespace pel::lib
