#include "engine/requests.h"

#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/daemon.h"
#include "os/file_read.h"
#include "os/utf8.h"

namespace pel::engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* DEFAULT_SOURCE = "eng_Latn";

// A time-out so large that now + timeout would overflow the clock is cut to 30 days.
std::chrono::milliseconds clamp_timeout(std::uint64_t ms) {
  constexpr std::uint64_t max_ms = 30ull * 24 * 3600 * 1000;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, max_ms)));
}

bool has_line_break_or_tab(const fs::path& p) {
  return p.native().find_first_of("\t\r\n") != std::string::npos;
}

std::string reply_text(std::string_view reply) {
  const std::string_view t = os::trim_unicode_space(reply);
  return t.empty() ? std::string("empty response") : std::string(t);
}

enum class Kind { translate, embed };

// Daemon readiness: (re)starts the daemon when it is needed and allowed. Caller holds the lock.
// After a failed start translations go to the one-shot run for good; the checker, which has no
// other way to run, tries a start again at each request, so that it works again once the
// program does.
void ensure_daemon(EngineCore& core, const fs::path& program, const fs::path& model, Kind kind) {
  EngineState& st = core.state;
  const bool events = kind == Kind::translate;
  if (kind == Kind::translate && st.daemon_ok.has_value() && !*st.daemon_ok) return;
  const bool needed = !st.daemon || st.daemon->child.try_wait() == os::Child::Poll::exited;
  if (!needed) return;
  stop_daemon(st);
  if (events) emit_daemon_state(core.config, "starting");
  auto started = start_daemon(core.config, program, model);
  if (started) {
    st.daemon = std::move(started.value().daemon);
    st.daemon_ok = true;
    st.gpu_layers = started.value().layers;
    st.last_gpu_layers = started.value().layers;
    if (events) emit_daemon_state(core.config, "ready");
  } else {
    st.daemon_ok = false;
    st.gpu_layers = 0;
    if (events) emit_daemon_state(core.config, "failed");
  }
}

// Sends one request line and waits for its reply line. The errors carry their final texts.
Result<std::string> exchange(EngineDaemon& d, const TempPair& pair, std::string_view text,
                             std::string_view field2, std::string_view field3,
                             std::chrono::milliseconds timeout, Kind kind) {
  if (d.child.try_wait() == os::Child::Poll::exited) return err("translate daemon exited");
  // A TAB or line break in a path would split the request line into another request.
  if (has_line_break_or_tab(pair.input) || has_line_break_or_tab(pair.output)) {
    return err("temp write failed: the temporary folder path contains a TAB or line break");
  }
  if (auto w = write_request_input(pair, text); !w) return err("temp write failed: " + w.error());
  // A request that failed stops the daemon, so what is queued now answers nothing of ours (a
  // line printed after READY) and is dropped.
  (void)d.lines.drain();
  std::string line = os::utf8_lossy(pair.input.native());
  line.append("\t").append(field2).append("\t").append(field3).append("\t");
  line.append(os::utf8_lossy(pair.output.native())).append("\n");
  if (auto w = os::write_all(d.stdin_fd.get(), line); !w) {
    return err("translate daemon exited: " + w.error());
  }
  const LineChannel::Received got = d.lines.recv_until(UptimeClock::now() + timeout);
  if (auto* reply = std::get_if<std::string>(&got)) return *reply;
  if (kind == Kind::embed) return err("judge timed out");
  if (std::holds_alternative<LineChannel::Closed>(got)) return err("translate daemon exited");
  return err("translation timed out");
}

// One translation over the daemon. The request's files are the caller's to remove, once a
// daemon that failed it is stopped and can write no more.
Result<std::string> daemon_translate(EngineDaemon& d, const TempPair& pair, const TranslateArgs& a,
                                     const std::string& source, std::chrono::milliseconds timeout) {
  auto reply = exchange(d, pair, a.text, a.target, source, timeout, Kind::translate);
  Result<std::string> result = err("");
  if (!reply) {
    result = err(reply.error());
  } else if (reply.value().starts_with("OK")) {
    std::string out = read_translation(pair.output);
    result = out.empty() ? Result<std::string>(err("translate engine produced no output"))
                         : Result<std::string>(std::move(out));
  } else {
    result = err("translate engine failed: " + reply_text(reply.value()));
  }
  return result;
}

// One embedding over the daemon; the files are the caller's, as for a translation.
Result<Embedding> daemon_embed(EngineDaemon& d, const TempPair& pair, const std::string& text,
                               std::chrono::milliseconds timeout) {
  auto reply = exchange(d, pair, text, "EMBED", "x", timeout, Kind::embed);
  Result<Embedding> result = err("");
  if (!reply) {
    result = err(reply.error());
  } else if (reply.value().starts_with("OK")) {
    auto bytes = os::read_whole_file(pair.output);
    if (!bytes) {
      result = err("judge output unreadable: " + bytes.error());
    } else if (bytes.value().size() != EMBEDDING_BYTES) {
      result = err("judge returned " + std::to_string(bytes.value().size()) + " bytes, expected " +
                   std::to_string(EMBEDDING_BYTES));
    } else {
      result = embedding_from_bytes(bytes.value());
    }
  } else {
    result = err("judge unavailable: " + reply_text(reply.value()));
  }
  return result;
}

// What the collector thread of a one-shot run gathers; shared so that a run that gives up on
// the process can leave the thread to finish by itself.
struct Collected {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::string text;
};

void collect(os::UniqueFd fd, std::shared_ptr<Collected> c) {
  // A read error ends the output where it stopped, like its end would.
  Result<std::string> read = os::read_to_end(fd.get());
  std::string out = read ? std::move(read.value()) : std::string();
  {
    std::lock_guard lock(c->m);
    c->text = os::is_valid_utf8(out) ? std::move(out) : std::string();
    c->done = true;
  }
  c->cv.notify_all();
}

std::string one_shot_failure_message(std::string_view output, int wait_status) {
  const std::string_view t = os::trim_unicode_space(output);
  if (!t.empty()) {
    std::string_view last =
        t.substr(t.rfind('\n') == std::string_view::npos ? 0 : t.rfind('\n') + 1);
    if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
    if (!last.empty()) return std::string(last);
  }
  return "exit " + os::exit_code_debug(wait_status);
}

Result<std::string> one_shot_translate(const EngineConfig& cfg, const fs::path& program,
                                       const fs::path& model, const TranslateArgs& a,
                                       const std::string& source,
                                       std::chrono::milliseconds timeout) {
  const TempPair pair = temp_pair(cfg.env);
  struct Cleanup {
    const TempPair& p;
    ~Cleanup() { remove_temp_pair(p); }
  } cleanup{pair};
  if (auto w = write_request_input(pair, a.text); !w) return err("temp write failed: " + w.error());

  os::ProcessCommand command = engine_command(cfg, program);
  command.args = {model.string(), pair.input.string(), a.target, source, pair.output.string()};
  command.out = os::StdStream::pipe;
  auto spawned = os::start_process(command);
  if (!spawned) return err("failed to spawn translate engine: " + spawned.error());
  os::Child child = std::move(spawned.value().child);
  if (!spawned.value().stdout_fd.valid()) {
    child.kill_and_reap();
    return err("engine stdout unavailable");
  }
  auto collected = std::make_shared<Collected>();
  std::thread(collect, std::move(spawned.value().stdout_fd), collected).detach();

  const auto deadline = UptimeClock::now() + timeout;
  while (true) {
    const os::Child::Poll p = child.try_wait();
    if (p == os::Child::Poll::exited) break;
    if (p == os::Child::Poll::failed) {
      const std::string why = std::strerror(errno);
      // Not left running with the model loaded.
      child.kill_and_reap();
      return err("translate engine failed: " + why);
    }
    if (UptimeClock::now() >= deadline) {
      child.kill_and_reap();
      return err("translation timed out");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string output;
  {
    std::unique_lock lock(collected->m);
    collected->cv.wait(lock, [&] { return collected->done; });
    output = collected->text;
  }
  const int status = *child.status();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::string out = read_translation(pair.output);
    if (out.empty()) return err("translate engine produced no output");
    return out;
  }
  return err("translate engine failed: " + one_shot_failure_message(output, status));
}

}  // namespace

bool valid_language_code(std::string_view code) {
  if (code.empty() || code.size() > 32) return false;
  for (char c : code) {
    const bool okc = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
    if (!okc) return false;
  }
  return true;
}

namespace {

Result<std::string> translate_with(EngineCore& core, const TranslateArgs& a,
                                   const EngineFiles& files) {
  const EngineConfig& cfg = core.config;
  const auto& program = files.cli;
  const auto& model = files.model;
  // With the model still there, the program was installed once and has gone since.
  if (!program && model) return err("the translation engine program is missing");
  if (!program) return err("the translation engine is not installed");
  if (!model) return err("the translation model is not installed");
  const std::string source = a.source.value_or(DEFAULT_SOURCE);
  if (!valid_language_code(a.target)) return err("invalid target language code");
  if (!valid_language_code(source)) return err("invalid source language code");
  const auto timeout = clamp_timeout(a.timeout_ms.value_or(DEFAULT_TIMEOUT_MS));

  std::lock_guard lock(core.mutex);
  EngineState& st = core.state;
  st.last_used = cfg.now();
  ensure_daemon(core, *program, *model, Kind::translate);
  if (st.daemon) {
    const TempPair pair = temp_pair(cfg.env);
    auto r = daemon_translate(*st.daemon, pair, a, source, timeout);
    if (r) {
      remove_temp_pair(pair);
      st.last_used = cfg.now();
      return r;
    }
    // Killed whatever went wrong: one that hangs or answers out of turn would fail every
    // request after it.
    stop_daemon(st);
    remove_temp_pair(pair);
    if (r.error().find("timed out") != std::string::npos) return r;
  }
  auto r = one_shot_translate(cfg, *program, *model, a, source, timeout);
  st.last_used = cfg.now();
  return r;
}

Result<std::vector<Embedding>> embed_with(EngineCore& core, const EmbedArgs& a,
                                          const EngineFiles& files) {
  const EngineConfig& cfg = core.config;
  if (!files.judge) return err("judge-not-installed");
  const auto& program = files.cli;
  if (!program) return err("the translation engine is not installed");
  const auto& model = files.model;
  if (!model) return err("the translation model is not installed");
  const auto timeout = clamp_timeout(a.timeout_ms.value_or(DEFAULT_TIMEOUT_MS));

  std::lock_guard lock(core.mutex);
  EngineState& st = core.state;
  st.last_used = cfg.now();
  ensure_daemon(core, *program, *model, Kind::embed);
  if (!st.daemon) return err("judge unavailable: no daemon");
  std::vector<Embedding> out;
  out.reserve(a.texts.size());
  for (const auto& text : a.texts) {
    const TempPair pair = temp_pair(cfg.env);
    auto v = daemon_embed(*st.daemon, pair, text, timeout);
    // As after a failed translation: the next request starts a daemon of its own.
    if (!v) stop_daemon(st);
    remove_temp_pair(pair);
    if (!v) return err(v.error());
    out.push_back(v.value());
  }
  st.last_used = cfg.now();
  return out;
}

}  // namespace

Result<std::string> engine_translate(EngineCore& core, const TranslateArgs& a) {
  auto r = translate_with(core, a, engine_files(core, /*with_judge=*/false));
  if (!r) forget_engine_files(core);
  return r;
}

Result<std::vector<Embedding>> engine_embed(EngineCore& core, const EmbedArgs& a) {
  auto r = embed_with(core, a, engine_files(core, /*with_judge=*/true));
  if (!r) forget_engine_files(core);
  return r;
}

ordered_json embeddings_to_json(const std::vector<Embedding>& vectors) {
  ordered_json out = ordered_json::array();
  for (const auto& v : vectors) {
    ordered_json row = ordered_json::array();
    for (float f : v) {
      if (!std::isfinite(f)) {
        row.push_back(nullptr);
        continue;
      }
      // The float's own shortest text, read back as a double, prints as that same text.
      char buf[32];
      auto res = std::to_chars(buf, buf + sizeof buf, f);
      *res.ptr = '\0';
      row.push_back(std::strtod(buf, nullptr));
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace pel::engine
