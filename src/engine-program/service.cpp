/*
 * Answers one request by routing it to translation or embedding: parse the line, read the input
 * file, set the thread count for the model's width, run the model and write the output file. Both
 * models load once in the constructor. A failed load is kept as a message that every later request
 * of that kind returns, instead of stopping the program.
 */
#include "engine-program/service.h"

#include <bit>
#include <cstring>

#include "engine-program/files.h"

namespace pel::engine_program {

// Both models start on the chooser's pool size; each request later sets its own count through
// threads_for.
Service::Service(const std::string& model, const std::optional<std::string>& judge,
                 ThreadChooser& chooser)
    : chooser_(chooser) {
  const int threads = chooser.pool_threads();
  if (auto t = Translator::load(model, threads)) {
    translator_ = std::move(t.value());
  } else {
    translator_error_ = "the translation model could not be loaded: " + t.error();
  }
  if (judge) {
    judge_requested_ = true;
    if (auto e = Embedder::load(*judge, threads)) {
      embedder_ = std::move(e.value());
    } else {
      embedder_error_ = "the checker model could not be loaded: " + e.error();
    }
  }
}

std::string Service::reply(std::string_view line) {
  auto request = parse_request_line(line);
  if (!request) return error_reply(request.error());
  auto done = handle(request.value());
  return done ? std::string(OK_REPLY) : error_reply(done.error());
}

Status Service::handle(const Request& request) {
  return request.is_embedding() ? embed(request) : translate(request);
}

Status Service::translate(const Request& request) {
  if (!translator_) return err(translator_error_);
  auto text = read_input_text(request.input);
  if (!text) return err(text.error());
  if (auto s = translator_->set_threads(chooser_.threads_for(translator_->n_embd())); !s) {
    return err(s.error());
  }
  auto out = translator_->translate(text.value(), request.target);
  if (!out) return err(out.error());
  return write_output_file(request.output, out.value());
}

// Without --judge the reply says so; with --judge but a failed load, it gives the load error.
Status Service::embed(const Request& request) {
  if (!judge_requested_)
    return err("no checker model was loaded (the daemon runs without --judge)");
  if (!embedder_) return err(embedder_error_);
  auto text = read_input_text(request.input);
  if (!text) return err(text.error());
  if (auto s = embedder_->set_threads(chooser_.threads_for(embedder_->n_embd())); !s) {
    return err(s.error());
  }
  auto v = embedder_->embed(text.value());
  if (!v) return err(v.error());
  return write_output_file(request.output, embedding_bytes(v.value()));
}

// Each float becomes its 32-bit pattern in four bytes, lowest first, whatever the host's byte
// order. For example, 1.0f, bits 0x3F800000, is written as 00 00 80 3F.
std::string embedding_bytes(const std::vector<float>& v) {
  std::string bytes(v.size() * 4, '\0');
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(v[i]);
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
  }
  return bytes;
}

}  // namespace pel::engine_program
