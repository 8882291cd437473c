// Engine speed on the machine as it is at the moment: translation tokens per second and
// embeddings per second on 1, 2 and 4 threads and on the count the engine chooses itself. Each
// figure of the engine (its own decoding and embedding, on its contexts with their settings and
// thread pools) stands beside a plain llama.cpp loop over a context with the same settings on as
// many threads, left to ggml's own thread handling: clear, encode, decode with argmax over the
// same model and input, so the ratio is what the engine's code and thread handling gain or lose.
//
// Each figure is the median of at least five rounds that alternate the two sides (which goes
// first alternates too), printed with its range; every side warms up before its first round.
// A round's slice takes about half a second whatever the load: a pass that is still running at
// the slice's end is stopped between two graph nodes (ggml's abort callback), and only the
// tokens and embeddings completed count. On a machine with busy cores one token on four threads
// can take seconds, so nothing slower than a slice can be measured; such a figure is shown as
// an upper bound ("<").
//
// usage: engine_bench <models folder> <what the machine is doing>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine-program/cpu.h"
#include "engine-program/embedder.h"
#include "engine-program/protocol.h"
#include "engine-program/translator.h"

namespace {
using namespace pel::engine_program;
using Clock = std::chrono::steady_clock;

constexpr int kThreadCounts[] = {1, 2, 4};
// Each figure alternates between the engine and the plain loop in rounds, so that both see the
// same load.
constexpr int kRounds = 5;
constexpr double kSecondsPerSlice = 0.4;
constexpr double kWarmUpSeconds = 0.2;

[[noreturn]] void fail(const std::string& what) {
  std::printf("engine bench: %s\n", what.c_str());
  std::exit(1);
}

// Stops a context's passes once `at` has passed.
struct Deadline {
  Clock::time_point at = Clock::time_point::max();
  bool passed() const { return Clock::now() >= at; }
};
bool abort_at_deadline(void* data) { return static_cast<Deadline*>(data)->passed(); }

// One context under measurement, with its deadline.
struct Subject {
  llama_context* ctx;
  Deadline deadline;
  explicit Subject(llama_context* c) : ctx(c) {
    llama_set_abort_callback(ctx, abort_at_deadline, &deadline);
  }
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;
};

// What `work` (run again and again) completed in some time.
struct Tally {
  std::size_t units = 0;
  double seconds = 0;
  Tally& operator+=(const Tally& o) {
    units += o.units;
    seconds += o.seconds;
    return *this;
  }
  // Units per second; negative when nothing completed: the rate is below one unit in the time.
  double rate() const {
    if (seconds <= 0) return 0;
    return units == 0 ? -1.0 / seconds : static_cast<double>(units) / seconds;
  }
};
Tally run_for(Subject& s, const std::function<std::size_t(Subject&)>& work, double seconds) {
  const auto t0 = Clock::now();
  s.deadline.at =
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  Tally t;
  while (!s.deadline.passed()) t.units += work(s);
  t.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  s.deadline.at = Clock::time_point::max();
  return t;
}

std::string figure(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 0 ? "<%.1f" : "%.1f", std::abs(v));
  return buf;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The rates of both sides, round by round.
struct Figure {
  std::vector<double> engine, plain;
};
using Work = std::function<std::size_t(Subject&)>;
Figure measure(Subject& engine, const Work& engine_work, Subject& plain, const Work& plain_work) {
  (void)run_for(engine, engine_work, kWarmUpSeconds);
  (void)run_for(plain, plain_work, kWarmUpSeconds);
  Figure f;
  for (int r = 0; r < kRounds; ++r) {
    if (r % 2 == 0) {
      f.engine.push_back(run_for(engine, engine_work, kSecondsPerSlice).rate());
      f.plain.push_back(run_for(plain, plain_work, kSecondsPerSlice).rate());
    } else {
      f.plain.push_back(run_for(plain, plain_work, kSecondsPerSlice).rate());
      f.engine.push_back(run_for(engine, engine_work, kSecondsPerSlice).rate());
    }
  }
  return f;
}

// "0.97 (0.91-1.02)": the median of the rounds' ratios and their range; "-" when a round has a
// side that completed nothing.
std::string ratio_text(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] <= 0 || b[i] <= 0) return "-";
    r.push_back(a[i] / b[i]);
  }
  const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f (%.3f-%.3f)", median(r), *lo, *hi);
  return buf;
}

// A side's figure: the median rate, or the bound when some round completed nothing.
double side_rate(const std::vector<double>& rates) {
  const double worst = *std::min_element(rates.begin(), rates.end());
  return worst < 0 ? worst : median(rates);
}

void print_row(const std::string& label, const char* unit, const Figure& f) {
  std::printf("  %-18s engine %9s %-6s plain loop %9s   ratio %s\n", label.c_str(),
              figure(side_rate(f.engine)).c_str(), unit, figure(side_rate(f.plain)).c_str(),
              ratio_text(f.engine, f.plain).c_str());
  std::fflush(stdout);
}

std::string threads_label(int n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }

// A context with the engine's settings on ggml's own threads.
ContextPtr plain_context(llama_model* model, const llama_context_params& p) {
  llama_context* raw = llama_init_from_model(model, p);
  if (raw == nullptr) fail("no plain context");
  return ContextPtr(raw, ContextFree{});
}

// Greedy encoder-decoder decoding as a llama.cpp example writes it, to the engine's bound; the
// tokens decoded before the deadline. `out`, when given, receives them.
std::size_t greedy_tokens(Subject& s, const llama_model* m, std::vector<llama_token> in,
                          std::vector<llama_token>* out = nullptr) {
  const llama_vocab* vocab = llama_model_get_vocab(m);
  const int n_vocab = llama_vocab_n_tokens(vocab);
  const std::size_t bound =
      std::min<std::size_t>(Translator::output_bound(in.size()), llama_n_ctx(s.ctx) - 1);
  llama_memory_clear(llama_get_memory(s.ctx), true);
  if (llama_encode(s.ctx, llama_batch_get_one(in.data(), static_cast<int32_t>(in.size()))) != 0) {
    if (s.deadline.passed()) return 0;
    fail("the encoder failed");
  }
  llama_token t = llama_model_decoder_start_token(m);
  std::size_t n = 0;
  while (n < bound) {
    if (llama_decode(s.ctx, llama_batch_get_one(&t, 1)) != 0) {
      if (s.deadline.passed()) break;
      fail("the decoder failed");
    }
    const float* logits = llama_get_logits_ith(s.ctx, -1);
    t = static_cast<llama_token>(std::max_element(logits, logits + n_vocab) - logits);
    if (llama_vocab_is_eog(vocab, t)) break;
    if (out) out->push_back(t);
    ++n;
  }
  return n;
}

// The engine's own decoding; a pass the deadline stopped counts the tokens its decoder had
// taken, which its memory holds (one position for each).
std::size_t engine_tokens(Subject& s, Translator& tr, const std::vector<llama_token>& in) {
  auto out = tr.decode_greedy(in);
  if (out) return out.value().size();
  if (!s.deadline.passed()) fail("the engine's decoding failed: " + out.error());
  const llama_pos last = llama_memory_seq_pos_max(llama_get_memory(s.ctx), 0);
  return last < 0 ? 0 : static_cast<std::size_t>(last) + 1;
}

// One mean-pooled embedding of the text, or none when the deadline cut it off.
std::size_t one_embedding(Subject& s, const llama_vocab* vocab, const std::string& text) {
  const auto tokens = tokenize(vocab, text, true).value();
  Batch b(static_cast<int>(tokens.size()), 0, 1);
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    b.get().token[k] = tokens[k];
    b.get().pos[k] = static_cast<llama_pos>(k);
    b.get().n_seq_id[k] = 1;
    b.get().seq_id[k][0] = 0;
    b.get().logits[k] = 1;
  }
  b.get().n_tokens = static_cast<int32_t>(tokens.size());
  llama_memory_clear(llama_get_memory(s.ctx), true);
  if (llama_encode(s.ctx, b.get()) != 0) {
    if (s.deadline.passed()) return 0;
    fail("the checker model failed");
  }
  return llama_get_embeddings_seq(s.ctx, 0) != nullptr ? 1 : 0;
}

// The engine's own embedding.
std::size_t engine_embedding(Subject& s, Embedder& em, const std::string& text) {
  auto v = em.embed(text);
  if (v) return 1;
  if (!s.deadline.passed()) fail("the engine's embedding failed: " + v.error());
  return 0;
}

void set_threads(const pel::Status& s) {
  if (!s) fail(s.error());
}

// Both sides must compute on the same number of threads.
void same_threads(const Subject& engine, const Subject& plain) {
  if (llama_n_threads(engine.ctx) != llama_n_threads(plain.ctx)) {
    fail("the engine and the plain loop run on different thread counts");
  }
}

// The engine's figure at the count it chooses, against the plain loop's best.
void print_chosen(int chosen, double engine, double best_plain, const char* unit) {
  std::string share = "-";
  if (engine > 0 && best_plain > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f of the plain loop's best", engine / best_plain);
    share = buf;
  }
  std::printf("  %-18s engine %9s %-6s %s\n", ("chosen: " + threads_label(chosen)).c_str(),
              figure(engine).c_str(), unit, share.c_str());
  std::fflush(stdout);
}

void bench_translation(const std::string& label, const std::string& path, const std::string& text,
                       ThreadChooser& chooser) {
  auto loaded = Translator::load(path, std::max(4, chooser.pool_threads()));
  if (!loaded) fail(label + ": " + loaded.error());
  Translator& tr = *loaded.value();
  const auto in = tr.input_tokens(text, "<2de>").value();
  auto model = load_model(path).value();
  std::printf("%s: translation, tokens per second (encoding included)\n", label.c_str());
  std::fflush(stdout);

  Subject engine(tr.context());
  auto engine_work = [&](Subject& s) { return engine_tokens(s, tr, in); };
  auto plain_work = [&](Subject& s) { return greedy_tokens(s, model.get(), in); };
  double best = 0;
  for (int n : kThreadCounts) {
    llama_context_params p = context_params(model.get(), n);
    p.type_k = p.type_v = GGML_TYPE_F32;
    auto ctx = plain_context(model.get(), p);
    Subject plain(ctx.get());
    set_threads(tr.set_threads(n));
    same_threads(engine, plain);
    if (n == kThreadCounts[0]) {
      // Both sides write the same tokens (when a whole pass fits in a few seconds now).
      engine.deadline.at = plain.deadline.at = Clock::now() + std::chrono::seconds(4);
      auto mine = tr.decode_greedy(in);
      std::vector<llama_token> theirs;
      greedy_tokens(plain, model.get(), in, &theirs);
      const bool whole = mine && !plain.deadline.passed();
      engine.deadline.at = plain.deadline.at = Clock::time_point::max();
      if (whole && mine.value() != theirs) fail(label + ": the two loops wrote different tokens");
      std::printf("  %zu input tokens; %s\n", in.size(),
                  whole
                      ? ("both wrote the same " + std::to_string(theirs.size()) + " tokens").c_str()
                      : "outputs not compared (a pass takes too long at the moment)");
    }
    const Figure f = measure(engine, engine_work, plain, plain_work);
    best = std::max(best, side_rate(f.plain));
    print_row(threads_label(n), "tok/s", f);
  }
  const int chosen = chooser.threads_for(tr.n_embd());
  set_threads(tr.set_threads(chosen));
  print_chosen(chosen, run_for(engine, engine_work, kRounds * kSecondsPerSlice).rate(), best,
               "tok/s");
}

void bench_embedding(const std::string& label, const std::string& path, const std::string& text,
                     ThreadChooser& chooser) {
  auto loaded = Embedder::load(path, std::max(4, chooser.pool_threads()));
  if (!loaded) fail(label + ": " + loaded.error());
  Embedder& em = *loaded.value();
  auto model = load_model(path).value();
  const llama_vocab* vocab = llama_model_get_vocab(model.get());
  std::printf("%s: embeddings per second\n", label.c_str());
  std::fflush(stdout);

  Subject engine(em.context());
  auto engine_work = [&](Subject& s) { return engine_embedding(s, em, text); };
  auto plain_work = [&](Subject& s) { return one_embedding(s, vocab, text); };
  double best = 0;
  for (int n : kThreadCounts) {
    llama_context_params p = context_params(model.get(), n);
    p.embeddings = true;
    p.pooling_type = LLAMA_POOLING_TYPE_MEAN;
    auto ctx = plain_context(model.get(), p);
    Subject plain(ctx.get());
    set_threads(em.set_threads(n));
    same_threads(engine, plain);
    const Figure f = measure(engine, engine_work, plain, plain_work);
    best = std::max(best, side_rate(f.plain));
    print_row(threads_label(n), "/s", f);
  }
  const int chosen = chooser.threads_for(em.n_embd());
  set_threads(em.set_threads(chosen));
  print_chosen(chosen, run_for(engine, engine_work, kRounds * kSecondsPerSlice).rate(), best, "/s");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: engine_bench <models folder> <what the machine is doing>\n");
    return 2;
  }
  const std::string dir = argv[1];
  init_runtime(true);
  // The limit the application passes on this machine.
  const char* env = std::getenv("PL1_THREADS");
  ThreadChooser chooser(thread_count(env ? std::optional<std::string_view>(env) : std::nullopt,
                                     ::sysconf(_SC_NPROCESSORS_ONLN)));
  (void)chooser.threads_for(1 << 20);  // a first reading of the load
  std::printf("== %s: %d CPUs for this process, %d physical cores, %.1f of them free; limit %d\n",
              argv[2], chooser.allowed_cpus(), chooser.physical(),
              chooser.free_cores().value_or(-1), chooser.pool_threads());
  std::fflush(stdout);
  bench_translation("tiny t5 (2+2 layers x 64)", dir + "/t5.gguf", "good morning friend", chooser);
  bench_translation("mid t5 (6+6 layers x 512)", dir + "/t5-mid.gguf",
                    "the cat sat on the mat. hello world good morning friend", chooser);
  bench_embedding("mid bert (6 layers x 384)", dir + "/bert-mid.gguf",
                  "the cat sat on the mat. a dog ran. hello world, the cats play", chooser);
  return 0;
}
