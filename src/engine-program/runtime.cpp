/*
 * Wraps the llama.cpp and ggml calls the engine makes: set-up, GGUF metadata, models, contexts,
 * thread pools, tokenizing and metadata lookup. A process-wide log sink keeps the first error line
 * logged since reset_errors. Each loading function resets the sink before its call and, on
 * failure, returns take_first_error as its reason. The abort hook writes one line to standard
 * output, with "ERR " before it only after init_runtime(true). Thread pools are kept in the
 * context's deleter, which is why set_context_threads reaches them through get_deleter.
 */
#include "engine-program/runtime.h"

#include "engine-program/protocol.h"

#include <gguf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pel::engine_program {
namespace {

// llama.cpp reports why a load failed only through its log; the first error line since the
// last reset is the reason worth showing.
struct ErrorLog {
  // Guards every field; each function that touches the log locks it first.
  std::mutex m;
  std::string current;  // error text of the line being written
  // Set at most once per reset, from the first error line that ends with a newline.
  std::optional<std::string> first;
  // Whether the text being logged belongs to an error; continuation messages keep the previous
  // state.
  bool in_error = false;
};
ErrorLog& error_log() {
  static ErrorLog log;
  return log;
}

void reset_errors() {
  auto& log = error_log();
  std::lock_guard lock(log.m);
  log.current.clear();
  log.first.reset();
  log.in_error = false;
}

// "llama_model_load: error loading model: x" -> "x": the function names mean nothing to a user.
std::string without_prefixes(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  // Drops everything up to and including the marker, wherever it appears. For example,
  // "llama_model_load: error loading model: bad magic\n" becomes "bad magic".
  for (const char* prefix : {"error loading model: "}) {
    if (auto p = line.find(prefix); p != std::string::npos) line = line.substr(p + strlen(prefix));
  }
  if (auto p = line.find(": "); p != std::string::npos && line.compare(0, 5, "llama") == 0) {
    line = line.substr(p + 2);
  }
  // At most one leading function name is cut for each prefix, and only when the line starts with
  // it.
  if (auto p = line.find(": "); p != std::string::npos && line.compare(0, 4, "gguf") == 0) {
    line = line.substr(p + 2);
  }
  return line;
}

// ERROR starts an error message and CONT continues the previous one, so a message split over
// several calls collects in current until a newline ends it. Any other level ends the collecting,
// and its text is ignored.
void on_log(ggml_log_level level, const char* text, void*) {
  auto& log = error_log();
  std::lock_guard lock(log.m);
  if (level == GGML_LOG_LEVEL_ERROR) {
    log.in_error = true;
  } else if (level != GGML_LOG_LEVEL_CONT) {
    log.in_error = false;
  }
  if (!log.in_error) return;
  log.current += text;
  if (!log.current.empty() && log.current.back() == '\n') {
    if (!log.first) log.first = without_prefixes(log.current);
    log.current.clear();
  }
}

// Prefers the first completed error line. If no error line ended with a newline, the unfinished
// text is used, and the fallback only when nothing was logged.
std::string take_first_error(std::string fallback) {
  auto& log = error_log();
  std::lock_guard lock(log.m);
  if (log.first && !log.first->empty()) return *log.first;
  if (!log.current.empty()) return without_prefixes(log.current);
  return fallback;
}

// Read by the abort hook, which has no other way to tell the mode.
bool g_daemon = false;

// Writes with write() and stops at the first failure, since the process is about to end. Line ends
// become spaces so the output stays one line, and a null message still gives the fixed text.
void answer_before_abort(const char* message) {
  std::string line = g_daemon ? "ERR " : "";
  line += "internal engine failure: ";
  line += message ? message : "";
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(1, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

struct GgufFree {
  void operator()(gguf_context* g) const { gguf_free(g); }
};

}  // namespace

// The sink and the hook are installed before the backend starts, so messages from its start
// already go through them.
void init_runtime(bool daemon) {
  g_daemon = daemon;
  // ggml would otherwise attach a debugger to itself for a backtrace when one is installed.
  ::setenv("GGML_NO_BACKTRACE", "1", 1);
  llama_log_set(on_log, nullptr);
  ggml_set_abort_callback(answer_before_abort);
  llama_backend_init();
}

// The stat and access checks give a precise reason for a missing, non-regular or unreadable path
// before the GGUF reader runs. The {true, nullptr} parameters set no_alloc, so only metadata and
// tensor names are read.
Result<GgufInfo> read_gguf_info(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return err(path + ": not a file");
  if (::access(path.c_str(), R_OK) != 0) return err(path + ": " + std::strerror(errno));
  reset_errors();
  std::unique_ptr<gguf_context, GgufFree> g(gguf_init_from_file(path.c_str(), {true, nullptr}));
  if (!g)
    return err(path + " is not a readable GGUF model file (" + take_first_error("unknown format") +
               ")");
  GgufInfo info;
  // A missing or non-string architecture key leaves the field empty, which then fails a name check
  // such as the one in Embedder::load.
  if (const auto k = gguf_find_key(g.get(), "general.architecture");
      k >= 0 && gguf_get_kv_type(g.get(), k) == GGUF_TYPE_STRING) {
    info.architecture = gguf_get_val_str(g.get(), k);
  }
  for (int64_t i = 0; i < gguf_get_n_tensors(g.get()); ++i) {
    info.tensors.insert(gguf_get_tensor_name(g.get(), i));
  }
  return info;
}

Result<ModelPtr> load_model(const std::string& path) {
  llama_model_params params = llama_model_default_params();
  params.n_gpu_layers = 0;
  reset_errors();
  ModelPtr model(llama_model_load_from_file(path.c_str(), params));
  if (!model) return err(take_first_error("the model could not be loaded"));
  return model;
}

namespace {
// The lowest polling level: about 131,000 pause instructions (0.7 ms measured on a 2 GHz Xeon)
// before an idle thread sleeps, far longer than the gap between two tokens' graphs.
constexpr std::uint32_t kPoll = 1;
}  // namespace

// The context is wrapped before its threads are set, so it is freed if no pool can start.
Result<ContextPtr> new_context(llama_model* model, const llama_context_params& params) {
  reset_errors();
  llama_context* raw = llama_init_from_model(model, params);
  if (raw == nullptr) return err(take_first_error("no context could be made for the model"));
  ContextPtr ctx(raw);
  if (auto s = set_context_threads(ctx, params.n_threads); !s) return err(s.error());
  return ctx;
}

llama_context_params context_params(const llama_model* model, int threads) {
  llama_context_params p = llama_context_default_params();
  const int trained = llama_model_n_ctx_train(model);
  // A model that reports no positive trained length gets 512. Batch and micro-batch equal the
  // context, so an encoder input up to that length runs in one pass.
  const auto n_ctx = static_cast<std::uint32_t>(trained > 0 ? trained : 512);
  p.n_ctx = n_ctx;
  p.n_batch = n_ctx;
  p.n_ubatch = n_ctx;
  p.n_seq_max = 1;
  p.n_threads = std::max(threads, 1);
  p.n_threads_batch = p.n_threads;
  p.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_DISABLED;
  p.no_perf = true;
  return p;
}

// Pools are cached by count in the deleter's vector at index count minus one. Asking for 3 grows
// the vector to at least 3 entries and uses entry 2. That pool is created, with the lowest polling
// level, only on its first use, and is attached for both single and batch passes.
Status set_context_threads(ContextPtr& ctx, int threads) {
  const int n = std::max(threads, 1);
  auto& pools = ctx.get_deleter().pools;
  if (pools.size() < static_cast<std::size_t>(n)) pools.resize(static_cast<std::size_t>(n));
  ThreadPoolPtr& pool = pools[static_cast<std::size_t>(n - 1)];
  if (!pool) {
    ggml_threadpool_params pool_params = ggml_threadpool_params_default(n);
    pool_params.poll = kPoll;
    pool.reset(ggml_threadpool_new(&pool_params));
    if (!pool) return err("no thread pool could be started for the model");
  }
  llama_attach_threadpool(ctx.get(), pool.get(), pool.get());
  llama_set_n_threads(ctx.get(), n, n);
  return ok();
}

// Starts with room for the text's byte count plus 8. When that is too small, llama_tokenize
// returns the needed size negated, so one retry with exactly that size follows; -20 means 20
// tokens.
Result<std::vector<llama_token>> tokenize(const llama_vocab* vocab, std::string_view text,
                                          bool add_special) {
  const auto len = static_cast<int32_t>(text.size());
  std::vector<llama_token> tokens(text.size() + 8);
  int32_t n = llama_tokenize(vocab, text.data(), len, tokens.data(),
                             static_cast<int32_t>(tokens.size()), add_special, false);
  if (n < 0) {
    tokens.resize(static_cast<std::size_t>(-n));
    n = llama_tokenize(vocab, text.data(), len, tokens.data(), -n, add_special, false);
  }
  if (n < 0) return err("the text could not be tokenized");
  tokens.resize(static_cast<std::size_t>(n));
  return tokens;
}

// A negative length means the key is absent. The first call returns the full length even when it
// truncates, so a value of 256 bytes or more is read again into a buffer one byte larger, for the
// terminating null, and then trimmed.
std::optional<std::string> model_meta(const llama_model* model, const char* key) {
  char buf[256];
  const int32_t n = llama_model_meta_val_str(model, key, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) < sizeof buf)
    return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  llama_model_meta_val_str(model, key, big.data(), big.size());
  big.resize(static_cast<std::size_t>(n));
  return big;
}

}  // namespace pel::engine_program
