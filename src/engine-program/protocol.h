#pragma once
// The engine program's command lines and request lines, as pure parsing with no I/O.
//
//   daemon:   pelundra-engine --serve <model> [--gpu-layers <n>] [--judge <checker>]
//   one-shot: pelundra-engine <model> <input file> <target> <source> <output file>
//
// The daemon prints READY, then answers every request line on standard input with exactly one
// line: "OK" once the output file is written, otherwise "ERR <reason>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

namespace pel::engine_program {

struct ServeOptions {
  std::string model;
  std::uint32_t gpu_layers = 0;
  std::optional<std::string> judge;
};

struct OneShotOptions {
  std::string model, input, target, source, output;
};

using CommandLine = std::variant<ServeOptions, OneShotOptions>;

// `args` without the program name. The error is the usage text, which begins "usage:".
Result<CommandLine> parse_command_line(const std::vector<std::string>& args);
std::string usage_text();

// Second field of an embedding request.
inline constexpr std::string_view EMBED_FIELD = "EMBED";

// One request line (without its line end): four fields separated by single TABs.
struct Request {
  std::string input, target, source, output;
  bool is_embedding() const { return target == EMBED_FIELD; }
};
Result<Request> parse_request_line(std::string_view line);

// A reply line for a failure: "ERR " and the reason on one line (line ends become spaces).
std::string error_reply(std::string_view reason);
inline constexpr std::string_view OK_REPLY = "OK";
inline constexpr std::string_view READY_LINE = "READY";

// The most threads a request may use (ThreadChooser takes fewer when cores are busy or the
// model is narrow): PL1_THREADS when it is a number from 1 to 256, otherwise the online
// processors less two, between 1 and 8 (2 when the count is unknown, i.e. not positive).
int thread_count(std::optional<std::string_view> pl1_threads, long online_cpus);

// The threads a model of this width computes on: at most `threads`, and one per 128 channels.
// ggml's threads meet at a spinning barrier after every operation; a narrow model gives each
// thread too little work to cover that wait, and on a machine whose cores are busy a waiting
// thread may lose its core for a whole time slice (measured: a width-64 model took 0.03 s on one
// thread and 24 s on eight while the machine was loaded).
int threads_for_width(int threads, int n_embd);

}  // namespace pel::engine_program
