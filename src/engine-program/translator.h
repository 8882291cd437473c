#pragma once
// Translation with a T5-family encoder-decoder model (MADLAD): the target language's tag is
// put before the text as the model expects ("<2de> Hello"), the encoder reads the whole input in
// one pass, and greedy decoding writes at most output_bound(input tokens) tokens. Inputs longer
// than the encoder's batch are translated in chunks. Each pass starts from cleared memory.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine-program/runtime.h"

namespace pel::engine_program {

class Translator {
 public:
  // Fails with a reason for a missing or damaged file and for a model that is not a T5
  // encoder-decoder. `threads`: the most threads it may use; until set_threads says otherwise it
  // uses as many of them as suit its width (threads_for_width).
  static Result<std::unique_ptr<Translator>> load(const std::string& path, int threads);
  // The threads of the following requests.
  Status set_threads(int threads) { return set_context_threads(ctx_, threads); }

  // The translation of `text` into the language of `flores_target` (a FLORES-200 code).
  Result<std::string> translate(std::string_view text, std::string_view flores_target);

  // The steps of translate, for tests and measurements.
  // Tag, text tokens and end-of-sequence; the tag must be one piece of the vocabulary, of any
  // token type.
  Result<std::vector<llama_token>> input_tokens(std::string_view text, std::string_view tag) const;
  std::optional<llama_token> tag_token(std::string_view tag) const;
  // Encoder output after its final norm: tokens x n_embd() values, row by row.
  Result<std::vector<float>> encode(const std::vector<llama_token>& input);
  // Greedy decoding after encoding `input`; the end-of-sequence token is not included.
  Result<std::vector<llama_token>> decode_greedy(const std::vector<llama_token>& input);
  std::string detokenize(const std::vector<llama_token>& tokens) const;

  std::size_t max_input_tokens() const;
  int n_embd() const;
  // The context the passes run in, with the thread pool and threads set, for measurements.
  llama_context* context() const { return ctx_.get(); }
  // Decoding stops after this many tokens for an input of n tokens: a translation is rarely
  // more than three times as long, and a bound keeps a model that never ends from hanging.
  static std::size_t output_bound(std::size_t n_input) { return 3 * n_input + 10; }

 private:
  Translator(ModelPtr model, ContextPtr ctx);
  Result<std::vector<llama_token>> run_decoder(std::size_t n_input);
  Status encode_only(const std::vector<llama_token>& input);

  ModelPtr model_;
  ContextPtr ctx_;
  const llama_vocab* vocab_;
  std::unordered_map<std::string, llama_token> tags_;  // "<2de>" -> its token
};

}  // namespace pel::engine_program
