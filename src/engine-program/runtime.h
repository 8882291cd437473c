#pragma once
// The llama.cpp runtime as the engine program uses it: one-time set-up, owning handles for
// models and contexts, the text of the last load error, and a look at a GGUF file's metadata
// before llama.cpp loads it (some malformed files crash the loader or the first run instead of
// failing the load, so the program refuses those itself).

#include <ggml-cpu.h>
#include <llama.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace pel::engine_program {

// Quiet logging (errors are kept for the reply texts), backend set-up, and a ggml abort that
// still answers: before the process ends, the failure goes to standard output as one line (with
// "ERR " before it for the daemon), which is the reply or the last line of the request that hit
// it. Call once, before any other use.
void init_runtime(bool daemon);

struct ModelFree {
  void operator()(llama_model* m) const { llama_model_free(m); }
};
struct ThreadPoolFree {
  void operator()(ggml_threadpool* p) const { ggml_threadpool_free(p); }
};
using ThreadPoolPtr = std::unique_ptr<ggml_threadpool, ThreadPoolFree>;
// A context owns the thread pools it computes on (see new_context), one per thread count it
// has used (index: count - 1); they outlive the context, which refers to them until it goes.
struct ContextFree {
  std::vector<ThreadPoolPtr> pools;
  void operator()(llama_context* c) const { llama_free(c); }
};
using ModelPtr = std::unique_ptr<llama_model, ModelFree>;
using ContextPtr = std::unique_ptr<llama_context, ContextFree>;

// A batch from llama_batch_init, freed with llama_batch_free.
class Batch {
 public:
  Batch(int capacity, int embd, int seqs) : b_(llama_batch_init(capacity, embd, seqs)) {}
  ~Batch() { llama_batch_free(b_); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  llama_batch& get() { return b_; }

 private:
  llama_batch b_;
};

// What a GGUF file says about itself, read without loading its weights.
struct GgufInfo {
  std::string architecture;
  std::set<std::string> tensors;
};
// Fails with a reason when the path is missing, unreadable or not a GGUF file.
Result<GgufInfo> read_gguf_info(const std::string& path);

// Loads the weights on the CPU; the error is llama.cpp's own reason.
Result<ModelPtr> load_model(const std::string& path);
// The context computes on a thread pool of its own, sized to the threads the passes use
// (params.n_threads, then set_context_threads). Between the graphs of one request its threads
// spin briefly (ggml's lowest polling level, under a millisecond on current CPUs) so that they
// take the next token's graph without being woken, then sleep: ggml's default of new threads
// for every graph costs their start each time, a pool larger than the count in use wakes its
// idle threads at every graph as well, and a pool that polls longer keeps cores busy that
// other programs want (on a busy machine a small model once ran up to a thousand times slower).
Result<ContextPtr> new_context(llama_model* model, const llama_context_params& params);

// Context settings both models share: one sequence, the trained context as the batch (an
// encoder takes its whole input in one pass), `threads` threads (until set_context_threads says
// otherwise), and full-precision attention (the half-precision defaults
// move results by up to 1e-2).
llama_context_params context_params(const llama_model* model, int threads);

// The threads the next passes of `ctx` compute on; a count it has not used before gets a pool of
// that size, and the one it leaves sleeps until it is used again.
Status set_context_threads(ContextPtr& ctx, int threads);

// The text's tokens; add_special adds the model's own start and end tokens. Special tokens
// written in the text stay text.
Result<std::vector<llama_token>> tokenize(const llama_vocab* vocab, std::string_view text,
                                          bool add_special);

// The model's string metadata value for `key`, if any.
std::optional<std::string> model_meta(const llama_model* model, const char* key);

}  // namespace pel::engine_program
