#pragma once
// Running the engine program: the shared process set-up and the daemon with its READY
// handshake and CPU retry.
//
// The program's two command lines:
//   daemon:   <program> --serve <model> [--gpu-layers <n>] [--judge <checker>]
//   one-shot: <program> <model> <input file> <target> <source> <output file>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_core.h"
#include "os/process.h"

namespace pel::engine {

// PL1_THREADS for a number of online processors (negative: unknown).
unsigned threads_for_cpus(long online);

// Process description for the engine program with PL1_THREADS set; the caller adds arguments
// and pipe settings.
os::ProcessCommand engine_command(const EngineConfig& cfg, const std::filesystem::path& program);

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

inline constexpr const char* DAEMON_STATE_EVENT = "engine-daemon-state";
void emit_daemon_state(const EngineConfig& cfg, std::string_view state);

}  // namespace pel::engine
