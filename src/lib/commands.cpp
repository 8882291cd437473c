/*
 * Command bodies for the shell, the site proxy, batch output, job files, recognition and the
 * engine come in two shapes. A command body (the *_command functions) takes ownership of a
 * desktop::Reply and must resolve or reject it, either at once or from a later callback. A task
 * body returns Result<nlohmann::json> and leaves the answering to its caller. Each body reads its
 * named arguments one at a time, returns the first failing argument's error unchanged, calls one
 * subsystem function and turns its value into JSON.
 */
#include "lib/commands.h"

#include "batchout/batch_commands.h"
#include "engine/install.h"
#include "engine/requests.h"
#include "jobstate/job_files.h"
#include "net/site_proxy.h"
#include "ocr/ocr_file.h"
#include "os/process.h"

namespace pel::lib {

Status open_external(std::string_view url, const Spawner& spawn) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < 8 || url.substr(0, kScheme.size()) != kScheme) {
    return err("only https links open externally");
  }
  return spawn({"xdg-open", std::string(url)});
}

// A missing or mistyped "url" rejects with the decoder's error. Otherwise the link starts as a
// detached process, and the reply resolves with null or rejects with the spawner's error.
void open_external_command(AppContext&, const Args& args, std::unique_ptr<desktop::Reply> reply) {
  Result<std::string> url = args.string("url");
  if (!url) return reply->reject(url.error());
  Status s = open_external(url.value(), os::detached_process_start());
  if (s) {
    reply->resolve(nullptr);
  } else {
    reply->reject(s.error());
  }
}

void read_clipboard_text_command(AppContext& app, const Args&,
                                 std::unique_ptr<desktop::Reply> reply) {
  // The reply moves into a shared pointer so the callback can hold it until the clipboard answer
  // arrives, whenever that is.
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

namespace pel::lib {
Result<nlohmann::json> net_request_task(AppContext&, const Args& args) {
  Result<nlohmann::json> raw = args.value("req");
  // A missing "req" returns the decoder's error as it is.
  if (!raw) return Error{raw.error()};
  Result<net::NetRequest> req = net::decode_net_request(raw.value());
  // A present value that decode_net_request rejects goes through args.invalid, so the error names
  // the "req" argument.
  if (!req) return args.invalid("req", req.error());
  Result<net::NetResponse> res = net::net_request(req.value());
  if (!res) return Error{res.error()};
  return nlohmann::json(net::to_json(res.value()));
}

Result<nlohmann::json> batch_write_task(AppContext&, const Args& args) {
  Result<std::string> folder = args.string("folder");
  if (!folder) return Error{folder.error()};
  Result<std::string> name = args.string("name");
  if (!name) return Error{name.error()};
  // text and bytes are both optional; an absent one reaches write_batch_file as an empty optional
  // and is moved, not copied, into the request.
  Result<std::optional<std::string>> text = args.opt_string("text");
  if (!text) return Error{text.error()};
  Result<std::optional<std::vector<std::uint8_t>>> bytes = args.opt_bytes("bytes");
  if (!bytes) return Error{bytes.error()};
  Result<std::string> path = batchout::write_batch_file(
      {folder.value(), name.value(), std::move(text.value()), std::move(bytes.value())});
  if (!path) return Error{path.error()};
  return nlohmann::json(path.value());
}

Result<nlohmann::json> batch_reveal_task(AppContext&, const Args& args) {
  Result<std::string> folder = args.string("folder");
  if (!folder) return Error{folder.error()};
  if (Status s = batchout::reveal_folder(folder.value()); !s) return Error{s.error()};
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> batch_open_folder_task(AppContext&, const Args& args) {
  Result<std::string> folder = args.string("folder");
  if (!folder) return Error{folder.error()};
  Result<std::string> path = batchout::create_batch_folder(folder.value());
  if (!path) return Error{path.error()};
  return nlohmann::json(path.value());
}

Result<nlohmann::json> job_load_task(AppContext&, const Args& args) {
  Result<std::string> key = args.string("key");
  if (!key) return Error{key.error()};
  Result<std::optional<std::string>> text = jobstate::load_job_file(key.value());
  if (!text) return Error{text.error()};
  // An empty optional from the loader answers null, so a key with no text loads as null while a
  // failed load stays an error.
  if (!text.value()) return nlohmann::json(nullptr);
  return nlohmann::json(*text.value());
}

Result<nlohmann::json> job_save_task(AppContext&, const Args& args) {
  Result<std::string> key = args.string("key");
  if (!key) return Error{key.error()};
  Result<std::string> json = args.string("json");
  if (!json) return Error{json.error()};
  if (Status s = jobstate::save_job_file(key.value(), json.value()); !s) return Error{s.error()};
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> job_clear_task(AppContext&, const Args& args) {
  Result<std::string> key = args.string("key");
  if (!key) return Error{key.error()};
  if (Status s = jobstate::clear_job_file(key.value()); !s) return Error{s.error()};
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> ocr_file_task(AppContext&, const Args& args) {
  Result<std::string> image = args.string("imageBase64");
  if (!image) return Error{image.error()};
  Result<std::string> text = ocr::ocr_file(image.value());
  if (!text) return Error{text.error()};
  return nlohmann::json(text.value());
}

}  // namespace pel::lib

namespace pel::lib {
namespace {

// Resolves with the record converted by engine::to_json and wrapped as JSON, or rejects with the
// error text; the main-thread engine commands below use it.
template <class T>
void reply_with(desktop::Reply& reply, const Result<T>& r) {
  if (r) {
    reply.resolve(nlohmann::json(engine::to_json(r.value())));
  } else {
    reply.reject(r.error());
  }
}

template <class T>
Result<nlohmann::json> as_json(Result<T> r) {
  if (!r) return Error{r.error()};
  return nlohmann::json(engine::to_json(r.value()));
}

}  // namespace

void engine_status_command(AppContext& app, const Args&, std::unique_ptr<desktop::Reply> reply) {
  reply_with(*reply, engine::engine_status(*app.state.engine));
}

void engine_disk_usage_command(AppContext& app, const Args&,
                               std::unique_ptr<desktop::Reply> reply) {
  reply_with(*reply, engine::engine_disk_usage(*app.state.engine));
}

// The cancel's own result is discarded, so this command always resolves with null.
void engine_cancel_install_command(AppContext&, const Args&,
                                   std::unique_ptr<desktop::Reply> reply) {
  (void)engine::engine_cancel_install();
  reply->resolve(nullptr);
}

Result<nlohmann::json> engine_install_task(AppContext& app, const Args&) {
  return as_json(engine::engine_install(*app.state.engine));
}

Result<nlohmann::json> engine_ensure_judge_task(AppContext& app, const Args&) {
  return as_json(engine::engine_ensure_judge(*app.state.engine));
}

// The uint64_t from engine_uninstall becomes a plain JSON number without any to_json record.
Result<nlohmann::json> engine_uninstall_task(AppContext& app, const Args&) {
  Result<std::uint64_t> freed = engine::engine_uninstall(*app.state.engine);
  if (!freed) return Error{freed.error()};
  return nlohmann::json(freed.value());
}

// text and target are required, while source and timeoutMs may be absent and reach
// engine_translate as empty optionals.
Result<nlohmann::json> engine_translate_task(AppContext& app, const Args& args) {
  Result<std::string> text = args.string("text");
  if (!text) return Error{text.error()};
  Result<std::string> target = args.string("target");
  if (!target) return Error{target.error()};
  Result<std::optional<std::string>> source = args.opt_string("source");
  if (!source) return Error{source.error()};
  Result<std::optional<std::uint64_t>> timeout = args.opt_u64("timeoutMs");
  if (!timeout) return Error{timeout.error()};
  Result<std::string> out = engine::engine_translate(
      *app.state.engine, {text.value(), target.value(), source.value(), timeout.value()});
  if (!out) return Error{out.error()};
  return nlohmann::json(out.value());
}

Result<nlohmann::json> engine_embed_task(AppContext& app, const Args& args) {
  Result<std::vector<std::string>> texts = args.strings("texts");
  if (!texts) return Error{texts.error()};
  Result<std::optional<std::uint64_t>> timeout = args.opt_u64("timeoutMs");
  if (!timeout) return Error{timeout.error()};
  Result<std::vector<engine::Embedding>> vectors =
      engine::engine_embed(*app.state.engine, {texts.value(), timeout.value()});
  if (!vectors) return Error{vectors.error()};
  // The embedding vectors have their own converter, so this path skips as_json.
  return engine::embeddings_to_json(vectors.value());
}

}  // namespace pel::lib
