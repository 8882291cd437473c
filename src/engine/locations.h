#pragma once
// Where the engine program and its two model files live and how each is found. These functions
// recompute everything from the environment on every call; the requests keep what they found
// (engine_files in engine_core.h) until an install or uninstall changes it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pel::engine {

inline constexpr std::uint64_t MODEL_BYTES = 1405763008;
inline constexpr std::uint64_t JUDGE_BYTES = 124835104;

inline constexpr const char* ENGINE_PROGRAM_NAME = "pelundra-engine";
inline constexpr const char* LEGACY_PROGRAM_NAME = "vesko-translate";
inline constexpr const char* MODEL_FILE_NAME = "madlad-q3km.gguf";
inline constexpr const char* JUDGE_FILE_NAME = "minilm-q4.gguf";
inline constexpr const char* BUILD_STAMP_FILE_NAME = ".engine-build";

// The process environment as the engine code sees it. Tests pass their own lookup so that no
// test has to call setenv. A value that is not valid UTF-8 counts as unset.
struct EngineEnv {
  std::function<std::optional<std::string>(std::string_view name)> lookup;
  // The sizes a complete model and checker must have in the engine folders; tests shrink them.
  std::uint64_t model_bytes = MODEL_BYTES;
  std::uint64_t judge_bytes = JUDGE_BYTES;

  std::optional<std::string> get(std::string_view name) const;

  // Reads the real process environment.
  static EngineEnv process();
};

std::filesystem::path home_dir(const EngineEnv& env);
std::filesystem::path engine_dir(const EngineEnv& env);
std::filesystem::path legacy_engine_dir(const EngineEnv& env);

std::optional<std::filesystem::path> find_engine_cli(const EngineEnv& env);
std::optional<std::filesystem::path> find_model(const EngineEnv& env);
std::optional<std::filesystem::path> find_judge(const EngineEnv& env);

// Strict parse of a GPU layer count: optional surrounding white space, one optional "+", digits,
// at most 4294967295. Anything else gives 0.
std::uint32_t parse_gpu_layers(std::string_view text);
std::uint32_t requested_gpu_layers(const EngineEnv& env);

std::optional<std::string> read_engine_build(const EngineEnv& env);

}  // namespace pel::engine
