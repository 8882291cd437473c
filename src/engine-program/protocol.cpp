/*
 * Parses the engine's command lines and TAB-separated request lines, formats failure replies and
 * derives thread counts, all without I/O. Every malformed command line yields the same usage text
 * as its error.
 */
#include "engine-program/protocol.h"

#include <algorithm>
#include <charconv>

namespace pel::engine_program {
namespace {

// Accepts only a complete unsigned decimal, because from_chars must consume every character and a
// leading sign is refused. So "-1", "+3", "12x" and "" all fail, as does a value that overflows T.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
  T value{};
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

Result<CommandLine> usage() { return err(usage_text()); }

}  // namespace

std::string usage_text() {
  return "usage: pelundra-engine --serve <model> [--gpu-layers <n>] [--judge <checker>] | "
         "pelundra-engine <model> <input> <target> <source> <output>";
}

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--serve") {
    if (args.size() < 2 || args[1].starts_with("--")) return usage();
    ServeOptions o;
    o.model = args[1];
    // Options come as name and value pairs after the model. A name without a value, an unknown
    // name or a bad number gives the usage text. A repeated option keeps its last value.
    for (std::size_t i = 2; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return usage();
      const std::string& value = args[i + 1];
      if (args[i] == "--gpu-layers") {
        const auto n = parse_decimal<std::uint32_t>(value);
        if (!n) return usage();
        o.gpu_layers = *n;
      } else if (args[i] == "--judge") {
        o.judge = value;
      } else {
        return usage();
      }
    }
    return CommandLine(std::move(o));
  }
  // Five positional arguments make a one-shot run. A first argument starting with "--" is refused
  // so that a misspelt option is not taken as a model path.
  if (args.size() == 5 && !args[0].starts_with("--")) {
    return CommandLine(OneShotOptions{args[0], args[1], args[2], args[3], args[4]});
  }
  return usage();
}

Result<Request> parse_request_line(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Splits at every TAB and keeps empty fields, so "a\t\t\tb" gives four fields with empty target
  // and source. Exactly three TABs are needed.
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != 4) {
    return err("malformed request: expected 4 TAB-separated fields, got " +
               std::to_string(fields.size()));
  }
  if (fields[0].empty() || fields[3].empty()) return err("malformed request: empty file path");
  return Request{fields[0], fields[1], fields[2], fields[3]};
}

std::string error_reply(std::string_view reason) {
  std::string line = "ERR ";
  line += reason.empty() ? std::string_view("unknown failure") : reason;
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return line;
}

// For example, without a valid PL1_THREADS, 12 online processors give 8, 4 give 2 and 2 give 1. A
// PL1_THREADS of "300" or "0" falls back to the processor count.
int thread_count(std::optional<std::string_view> pl1_threads, long online_cpus) {
  if (pl1_threads) {
    if (const auto n = parse_decimal<int>(*pl1_threads); n && *n >= 1 && *n <= 256) return *n;
  }
  if (online_cpus <= 0) return 2;
  return static_cast<int>(std::clamp(online_cpus - 2, 1L, 8L));
}

// For example, with 8 threads, width 384 gives 3, width 1024 gives 8 and width 64 gives 1. A
// budget below 1 counts as 1.
int threads_for_width(int threads, int n_embd) {
  return std::clamp(n_embd / 128, 1, std::max(threads, 1));
}

}  // namespace pel::engine_program
