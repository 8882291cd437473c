// Engine speed: decoding tokens per second and embeddings per second of pelundra-engine's
// Translator and Embedder, beside a plain llama.cpp loop over the same model, context settings
// and ggml graph (tokenize once; clear, encode, decode with argmax; no checks), as a ratio.
//
// usage: engine_bench <models folder> <threads>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine-program/embedder.h"
#include "engine-program/translator.h"

namespace {
using namespace pel::engine_program;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

llama_context_params translator_params(const llama_model* m, int threads) {
  llama_context_params p = context_params(m, threads);
  p.type_k = p.type_v = GGML_TYPE_F32;
  return p;
}

// The reference: what a llama.cpp example would write for greedy encoder-decoder decoding.
std::size_t reference_decode(llama_context* ctx, const llama_model* m, std::vector<llama_token> in,
                             std::size_t bound) {
  const llama_vocab* vocab = llama_model_get_vocab(m);
  const int n_vocab = llama_vocab_n_tokens(vocab);
  llama_memory_clear(llama_get_memory(ctx), true);
  llama_encode(ctx, llama_batch_get_one(in.data(), static_cast<int32_t>(in.size())));
  llama_token t = llama_model_decoder_start_token(m);
  std::size_t n = 0;
  while (n < bound) {
    llama_decode(ctx, llama_batch_get_one(&t, 1));
    const float* logits = llama_get_logits_ith(ctx, -1);
    t = static_cast<llama_token>(std::max_element(logits, logits + n_vocab) - logits);
    if (llama_vocab_is_eog(vocab, t)) break;
    ++n;
  }
  return n;
}

// Measurements alternate between the two sides in rounds, so that both see the same load on
// the machine; the medians are reported.
struct Rates {
  std::vector<double> ours, ref;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const std::string& label, const char* what, const char* unit, const Rates& r) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < r.ours.size(); ++i) ratios.push_back(r.ours[i] / r.ref[i]);
  std::printf("%-22s %-10s %9.1f %-9s reference %9.1f %-9s ratio %.3f\n", label.c_str(), what,
              median(r.ours), unit, median(r.ref), unit, median(ratios));
}

constexpr int kRounds = 5;

void bench_translation(const std::string& label, const std::string& path, int threads,
                       const std::string& text, int runs) {
  auto tr = Translator::load(path, threads);
  if (!tr) {
    std::printf("%s: %s\n", label.c_str(), tr.error().c_str());
    std::exit(1);
  }
  Translator& t = *tr.value();
  const auto in = t.input_tokens(text, "<2de>").value();
  auto model = load_model(path).value();
  auto ctx = new_context(model.get(), translator_params(model.get(), threads)).value();
  Rates r;
  for (int round = 0; round < kRounds; ++round) {
    std::size_t n = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < runs; ++i) n += t.decode_greedy(in).value().size();
    r.ours.push_back(static_cast<double>(n) / seconds_since(t0));
    n = 0;
    t0 = Clock::now();
    for (int i = 0; i < runs; ++i) {
      n += reference_decode(ctx.get(), model.get(), in, Translator::output_bound(in.size()));
    }
    r.ref.push_back(static_cast<double>(n) / seconds_since(t0));
  }
  report(label, "decoding", "tokens/s", r);
}

void bench_embedding(const std::string& label, const std::string& path, int threads,
                     const std::string& text, int runs) {
  auto em = Embedder::load(path, threads);
  if (!em) {
    std::printf("%s: %s\n", label.c_str(), em.error().c_str());
    std::exit(1);
  }
  auto model = load_model(path).value();
  llama_context_params p = context_params(model.get(), threads);
  p.embeddings = true;
  p.pooling_type = LLAMA_POOLING_TYPE_MEAN;
  auto ctx = new_context(model.get(), p).value();
  const auto tokens = em.value()->input_tokens(text).value();
  Rates r;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < runs; ++i) (void)em.value()->embed(text);
    r.ours.push_back(runs / seconds_since(t0));
    t0 = Clock::now();
    for (int i = 0; i < runs; ++i) {
      Batch b(static_cast<int>(tokens.size()), 0, 1);
      for (std::size_t k = 0; k < tokens.size(); ++k) {
        b.get().token[k] = tokens[k];
        b.get().pos[k] = static_cast<llama_pos>(k);
        b.get().n_seq_id[k] = 1;
        b.get().seq_id[k][0] = 0;
        b.get().logits[k] = 1;
      }
      b.get().n_tokens = static_cast<int32_t>(tokens.size());
      llama_encode(ctx.get(), b.get());
      (void)llama_get_embeddings_seq(ctx.get(), 0);
    }
    r.ref.push_back(runs / seconds_since(t0));
  }
  report(label, "embeddings", "per s", r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: engine_bench <models folder> <threads>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int threads = std::atoi(argv[2]);
  init_runtime(true);
  std::printf("threads %d; ratio = this engine / plain llama.cpp loop (1.0 = no overhead)\n",
              threads);
  bench_translation("tiny t5 (2+2 x 64)", dir + "/t5.gguf", threads, "good morning friend", 40);
  bench_translation("mid t5 (6+6 x 512)", dir + "/t5-mid.gguf", threads,
                    "the cat sat on the mat. hello world good morning friend", 2);
  bench_embedding("tiny bert (2 x 384)", dir + "/bert.gguf", threads, "the cat sat on the mat.",
                  100);
  bench_embedding("mid bert (6 x 384)", dir + "/bert-mid.gguf", threads,
                  "the cat sat on the mat. a dog ran. hello world, the cats play", 20);
  return 0;
}
