#pragma once
// The bodies of engine_translate and engine_embed: preconditions, the daemon (re)start rule,
// one request over the line protocol, the one-shot fallback of translations, time-outs and the
// error texts the pages recognise.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_core.h"
#include "engine/request_files.h"

namespace pel::engine {

inline constexpr std::uint64_t DEFAULT_TIMEOUT_MS = 120000;

struct TranslateArgs {
  std::string text;
  std::string target;
  std::optional<std::string> source;        // "eng_Latn" when missing
  std::optional<std::uint64_t> timeout_ms;  // DEFAULT_TIMEOUT_MS when missing
};

struct EmbedArgs {
  std::vector<std::string> texts;
  std::optional<std::uint64_t> timeout_ms;
};

using Embedding = std::array<float, EMBEDDING_DIMENSIONS>;

// Language codes go into a TAB-separated request line, so only [A-Za-z0-9_-]{1,32} is accepted.
bool valid_language_code(std::string_view code);

// Command bodies (blocking; run through run_blocking).
Result<std::string> engine_translate(EngineCore& core, const TranslateArgs& args);
Result<std::vector<Embedding>> engine_embed(EngineCore& core, const EmbedArgs& args);

// One array of 384 numbers per text, each the float's shortest round-trip decimal; values that
// are not finite become null.
ordered_json embeddings_to_json(const std::vector<Embedding>& vectors);

}  // namespace pel::engine
