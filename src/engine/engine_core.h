#pragma once
// The engine's shared run-time state and the two read-only commands over it.
//
// Lock rule: EngineCore::mutex guards EngineCore::state. A translation or an embedding batch
// holds it for the whole request; status reads, the watchdog and stop_engine_locked hold it
// briefly. File-system queries are never made under it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/line_channel.h"
#include "engine/locations.h"
#include "os/process.h"
#include "util/json.h"

namespace pel::engine {

using UptimeClock = std::chrono::steady_clock;

// Receives native events ("engine-daemon-state", "engine-install-progress") for every web view.
// The desktop layer's implementation must be callable from any thread and must never wait for
// the main thread: the engine emits while it holds its lock, and the main thread may be waiting
// for that lock in engine_status.
using EventSink = std::function<void(std::string_view event, const ordered_json& payload)>;

// The seams of the engine code; EngineConfig::process() gives the real ones.
struct EngineConfig {
  EngineEnv env;
  // The uptime clock for last_used and the watchdog (CLOCK_MONOTONIC, which stops in suspend).
  std::function<UptimeClock::time_point()> now;
  EventSink emit;  // may be empty
  // How long a daemon start waits for READY.
  std::chrono::milliseconds ready_timeout{60000};
  // Online logical processors, or a negative number when unknown.
  std::function<long()> online_cpus;
  // Bytes available to unprivileged users on the file system holding the path; nullopt when
  // the query fails.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes;
  // Size of the engine archive expected by the install.
  std::uint64_t archive_size_hint = 2097152;
  // An engine archive shipped with the application (see install_local.h); may be empty.
  std::function<std::optional<std::filesystem::path>()> bundled_archive;

  static EngineConfig process();
  // Hands an event to the sink; a failing sink is ignored.
  void send(std::string_view event, const ordered_json& payload) const noexcept {
    if (!emit) return;
    try {
      emit(event, payload);
    } catch (...) {
    }
  }
};

// A running engine daemon.
struct EngineDaemon {
  LineChannel::Receiver lines;  // the daemon's standard output, line by line
  os::Child child;
  os::UniqueFd stdin_fd;  // write end of its standard input
};

struct EngineState {
  std::optional<EngineDaemon> daemon;
  std::optional<std::uint32_t> last_gpu_layers;
  UptimeClock::time_point last_used{};
  std::uint32_t gpu_layers = 0;
  std::optional<bool> daemon_ok;  // empty until the first start attempt
};

// The engine program, the model and the checker as a request finds them.
struct EngineFiles {
  std::optional<std::filesystem::path> cli, model, judge;
};

struct EngineCore {
  explicit EngineCore(EngineConfig cfg);
  ~EngineCore();  // stops a daemon that is still running
  EngineCore(const EngineCore&) = delete;
  EngineCore& operator=(const EngineCore&) = delete;

  const EngineConfig config;
  std::mutex mutex;  // guards state
  EngineState state;
  // Serialises install, checker download and uninstall, which write the same files. Never
  // taken while `mutex` is held.
  std::mutex install_mutex;
  // The files last found (see engine_files). Held only briefly, and no other lock is ever
  // taken while it is held.
  std::mutex files_mutex;
  std::optional<EngineFiles> files;    // guarded by files_mutex
  std::uint64_t files_generation = 0;  // guarded by files_mutex; counts forget_engine_files
};

// The files for a request, without looking them up on every call: a lookup that finds the
// program and the model is kept until forget_engine_files, one that misses either is not (a
// file put in place by hand is seen at the next call). The checker, when `with_judge` asks for
// it, is looked up again for as long as it is missing. The caller must not hold `mutex`.
EngineFiles engine_files(EngineCore& core, bool with_judge);
// The next request looks the files up again: install, checker download and uninstall call it
// once they have written, and so does a request that failed (its files may have gone).
void forget_engine_files(EngineCore& core);

// The only routine that stops the daemon; the caller holds EngineCore::mutex.
void stop_daemon(EngineState& state);
// Takes the lock and stops the daemon (tray Quit, uninstall).
void stop_engine_locked(EngineCore& core);

// Liveness of the daemon slot; records an exit status it finds. Caller holds the lock.
bool daemon_live(EngineState& state);

struct EngineStatus {
  bool platform_supported = true;
  std::optional<std::string> cli, model, judge;
  bool daemon_live = false;
  std::optional<std::uint32_t> gpu_layers;
  std::optional<std::uint32_t> last_gpu_layers;
  std::uint32_t gpu_layers_requested = 0;
  std::uint64_t model_bytes = MODEL_BYTES;
  std::uint64_t judge_bytes = JUDGE_BYTES;
  // What an install of the engine program fetches: the archive beside the executable when the
  // install would unpack that one, else the expected size of the archive it downloads.
  std::uint64_t engine_bytes = 0;
};
ordered_json to_json(const EngineStatus& s);

EngineStatus build_engine_status(EngineCore& core);

struct DiskUsageFile {
  std::string name;
  std::uint64_t bytes = 0;
};
struct DiskUsage {
  std::uint64_t bytes = 0;
  std::vector<DiskUsageFile> files;  // largest first; equal sizes keep the listing order
};
ordered_json to_json(const DiskUsage& d);

// Command bodies (inline on the main thread, no arguments).
Result<EngineStatus> engine_status(EngineCore& core);
Result<DiskUsage> engine_disk_usage(const EngineCore& core);
DiskUsage disk_usage_of(const std::filesystem::path& dir);

// Idle stop: one watchdog cycle at `now`. Stops a daemon last used at least 300 whole seconds
// earlier; returns true when it did.
bool watchdog_tick(EngineCore& core, UptimeClock::time_point now);
// Thread body: every 30 s one watchdog_tick. Never returns.
[[noreturn]] void idle_watchdog(std::shared_ptr<EngineCore> core);
// Starts idle_watchdog on a detached thread (called once by the setup hook).
void start_idle_watchdog(std::shared_ptr<EngineCore> core);

}  // namespace pel::engine
