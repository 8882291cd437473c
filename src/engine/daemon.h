#pragma once
// Running the engine program: the shared process set-up, the daemon with its READY handshake
// and CPU retry, request files, and the embedding file format.
//
// The program's two command lines:
//   daemon:   <program> --serve <model> [--gpu-layers <n>] [--judge <checker>]
//   one-shot: <program> <model> <input file> <target> <source> <output file>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_core.h"

namespace pel::engine {

inline constexpr std::size_t EMBEDDING_DIMENSIONS = 384;
inline constexpr std::size_t EMBEDDING_BYTES = EMBEDDING_DIMENSIONS * 4;

// PL1_THREADS for a number of online processors (negative: unknown).
unsigned threads_for_cpus(long online);

// Process description for the engine program with PL1_THREADS set; the caller adds arguments
// and pipe settings.
SpawnSpec engine_command(const EngineConfig& cfg, const std::filesystem::path& program);

std::vector<std::string> daemon_args(const std::filesystem::path& model, std::uint32_t layers,
                                     const std::optional<std::filesystem::path>& judge);

// Starts a daemon and waits for its READY line (cfg.ready_timeout).
Result<EngineDaemon> spawn_daemon(const EngineConfig& cfg, const std::filesystem::path& program,
                                  const std::filesystem::path& model, std::uint32_t layers);

struct StartedDaemon {
  EngineDaemon daemon;
  std::uint32_t layers = 0;
};
// One attempt with the requested GPU layers (when not 0), then one on the CPU.
Result<StartedDaemon> start_daemon(const EngineConfig& cfg, const std::filesystem::path& program,
                                   const std::filesystem::path& model);

struct TempPair {
  std::filesystem::path input;
  std::filesystem::path output;
};
std::filesystem::path temp_folder(const EngineEnv& env);
// Names the next pair "pelundra-<pid>-<n>-in.txt" / "-out.txt"; creates nothing.
TempPair temp_pair(const EngineEnv& env);
void remove_temp_pair(const TempPair& pair);
// The counter behind temp_pair (process-wide, starts at 0).
std::atomic<std::uint64_t>& temp_file_counter();

// Writes the request text: the file is created 0600 without following a planted link, and any
// output file left from an earlier process with the same pid is removed.
Status write_request_input(const TempPair& pair, std::string_view text);

// 384 little-endian float32 values in file order; `bytes` must hold exactly EMBEDDING_BYTES.
std::array<float, EMBEDDING_DIMENSIONS> embedding_from_bytes(std::string_view bytes);

inline constexpr const char* DAEMON_STATE_EVENT = "engine-daemon-state";
void emit_daemon_state(const EngineConfig& cfg, std::string_view state);

}  // namespace pel::engine
