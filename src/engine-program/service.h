#pragma once
// What the engine program does with one request, in either of its two forms, over the models it
// has loaded. A model that failed to load is not fatal: each request that needs it is answered
// with the load failure, so the application shows the reason and a repaired file is picked up
// at the next start.

#include <memory>
#include <optional>
#include <string>

#include "engine-program/cpu.h"
#include "engine-program/embedder.h"
#include "engine-program/protocol.h"
#include "engine-program/translator.h"

namespace pel::engine_program {

class Service {
 public:
  // Loads the translation model and, when a path is given, the checker model. Each request
  // computes on the threads `chooser` gives for it.
  Service(const std::string& model, const std::optional<std::string>& judge,
          ThreadChooser& chooser);

  // Handles one request line and gives its reply line ("OK" or "ERR <reason>").
  std::string reply(std::string_view line);
  // One request; an error is the reason, without "ERR ".
  Status handle(const Request& request);

  const std::string& translator_error() const { return translator_error_; }

 private:
  Status translate(const Request& request);
  Status embed(const Request& request);

  ThreadChooser& chooser_;
  std::unique_ptr<Translator> translator_;
  std::string translator_error_;
  bool judge_requested_ = false;
  std::unique_ptr<Embedder> embedder_;
  std::string embedder_error_;
};

// The embedding file format: each value as 4 little-endian bytes, in order.
std::string embedding_bytes(const std::vector<float>& v);

}  // namespace pel::engine_program
