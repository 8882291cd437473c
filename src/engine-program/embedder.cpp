/*
 * Turns a text into a unit-length vector of CHECKER_DIMENSIONS floats with a BERT model run
 * through llama.cpp. load checks the GGUF architecture, the model's width and its [CLS] and [SEP]
 * ids before it makes a mean-pooling context. embed then runs input_tokens, mean_pooled and
 * normalise in that order. Every pass clears the context's memory first, so one text never sees
 * another's tokens.
 */
#include "engine-program/embedder.h"

#include <algorithm>
#include <cmath>

#include "engine-program/protocol.h"

namespace pel::engine_program {

Embedder::Embedder(ModelPtr model, ContextPtr ctx)
    : model_(std::move(model)), ctx_(std::move(ctx)), vocab_(llama_model_get_vocab(model_.get())) {}

// The architecture comes from the file's metadata before any weights load, so a file that is not
// BERT is refused cheaply. The width check guards mean_pooled, which always copies exactly
// CHECKER_DIMENSIONS values.
Result<std::unique_ptr<Embedder>> Embedder::load(const std::string& path, int threads) {
  auto info = read_gguf_info(path);
  if (!info) return err(info.error());
  if (info.value().architecture != "bert") {
    return err("the checker model is not a BERT embedding model (architecture '" +
               info.value().architecture + "')");
  }
  auto model = load_model(path);
  if (!model) return err(model.error());
  llama_model* m = model.value().get();
  if (const int n = llama_model_n_embd(m); n != CHECKER_DIMENSIONS) {
    return err("the checker model gives " + std::to_string(n) + " values per text, not " +
               std::to_string(CHECKER_DIMENSIONS));
  }
  // Without both ids llama.cpp's tokenizer aborts the process on the first text.
  const llama_vocab* vocab = llama_model_get_vocab(m);
  if (llama_vocab_bos(vocab) == LLAMA_TOKEN_NULL || llama_vocab_sep(vocab) == LLAMA_TOKEN_NULL) {
    return err("the checker model's vocabulary has no [CLS] or [SEP] token");
  }

  // The width caps the threads: with 384 channels threads_for_width allows at most 3. Mean pooling
  // makes llama.cpp keep one pooled vector per sequence rather than one per token.
  llama_context_params p = context_params(m, threads_for_width(threads, llama_model_n_embd(m)));
  p.embeddings = true;
  p.pooling_type = LLAMA_POOLING_TYPE_MEAN;
  auto ctx = new_context(m, p);
  if (!ctx) return err(ctx.error());
  return std::unique_ptr<Embedder>(new Embedder(std::move(model.value()), std::move(ctx.value())));
}

// mean_pooled sends the whole input as one batch, so it must fit both the micro-batch and the
// context.
std::size_t Embedder::max_input_tokens() const {
  // Positions past the trained context have no position embedding.
  const auto trained = static_cast<std::size_t>(llama_model_n_ctx_train(model_.get()));
  return std::min<std::size_t>({llama_n_ubatch(ctx_.get()), llama_n_ctx(ctx_.get()), trained});
}

Result<std::vector<llama_token>> Embedder::input_tokens(std::string_view text) const {
  auto t = tokenize(vocab_, text, true);
  if (!t) return t;
  std::vector<llama_token> tokens = std::move(t.value());
  const std::size_t limit = max_input_tokens();
  // The cut keeps the first limit-1 tokens and the last one, which add_special made [SEP]. For
  // example, 600 tokens at a limit of 512 become tokens 0 to 510 plus the final token. A limit
  // under 2 leaves the text uncut, and mean_pooled then refuses it.
  if (tokens.size() > limit && limit >= 2) {
    const llama_token last = tokens.back();
    tokens.resize(limit - 1);
    tokens.push_back(last);
  }
  return tokens;
}

Result<std::vector<float>> Embedder::mean_pooled(const std::vector<llama_token>& input) {
  if (input.empty() || input.size() > max_input_tokens()) return err("bad checker input length");
  // Clearing drops the previous text's state, so this pass sees only this input.
  if (llama_memory_t mem = llama_get_memory(ctx_.get())) llama_memory_clear(mem, true);
  Batch batch(static_cast<int>(input.size()), 0, 1);
  llama_batch& b = batch.get();
  for (std::size_t i = 0; i < input.size(); ++i) {
    b.token[i] = input[i];
    b.pos[i] = static_cast<llama_pos>(i);
    b.n_seq_id[i] = 1;
    b.seq_id[i][0] = 0;
    // Every token is marked for output under sequence 0, since mean pooling averages all of them.
    b.logits[i] = 1;
  }
  b.n_tokens = static_cast<int32_t>(input.size());
  if (llama_encode(ctx_.get(), b) != 0) return err("the checker model failed");
  const float* pooled = llama_get_embeddings_seq(ctx_.get(), 0);
  if (!pooled) return err("the checker model gave no output");
  return std::vector<float>(pooled, pooled + CHECKER_DIMENSIONS);
}

Result<std::vector<float>> Embedder::embed(std::string_view text) {
  auto tokens = input_tokens(text);
  if (!tokens) return err(tokens.error());
  auto v = mean_pooled(tokens.value());
  if (!v) return v;
  normalise(v.value());
  return v;
}

// Sums the squares in double, then multiplies each value by the reciprocal of the root. For
// example, (3, 4) has sum 25 and becomes (0.6, 0.8). An empty or all-zero vector is left as it is.
void normalise(std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  if (sum <= 0) return;
  const double inv = 1.0 / std::sqrt(sum);
  for (float& x : v) x = static_cast<float>(x * inv);
}

}  // namespace pel::engine_program
