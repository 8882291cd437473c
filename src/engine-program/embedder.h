#pragma once
// Sentence embeddings with a BERT model (MiniLM): [CLS] text [SEP], one encoder pass, the mean
// of the token vectors, then scaled to unit length (llama.cpp pools but does not normalise).
// A text longer than the model's context is cut to fit, keeping [SEP] at its end.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine-program/runtime.h"

namespace pel::engine_program {

// The checker's vectors have exactly this many values (the request file format).
inline constexpr int CHECKER_DIMENSIONS = 384;

class Embedder {
 public:
  // `threads` as for Translator::load.
  static Result<std::unique_ptr<Embedder>> load(const std::string& path, int threads);
  Status set_threads(int threads) { return set_context_threads(ctx_, threads); }
  int n_embd() const { return llama_model_n_embd(model_.get()); }

  // Unit-length embedding of CHECKER_DIMENSIONS values.
  Result<std::vector<float>> embed(std::string_view text);

  // The steps of embed, for tests and measurements.
  Result<std::vector<llama_token>> input_tokens(std::string_view text) const;
  // Mean of the encoder's token vectors, before normalisation.
  Result<std::vector<float>> mean_pooled(const std::vector<llama_token>& input);
  std::size_t max_input_tokens() const;
  // As Translator::context.
  llama_context* context() const { return ctx_.get(); }

 private:
  Embedder(ModelPtr model, ContextPtr ctx);

  ModelPtr model_;
  ContextPtr ctx_;
  const llama_vocab* vocab_;
};

// v scaled to unit length; a zero vector stays zero.
void normalise(std::vector<float>& v);

}  // namespace pel::engine_program
