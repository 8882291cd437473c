/*
 * Builds the real engine configuration, owns the daemon's lifetime, and serves the status and
 * disk-usage commands. EngineCore::mutex guards the daemon slot, and each caller of stop_daemon
 * here (the destructor, stop_engine_locked, the watchdog tick) holds it first. File lookups are
 * cached under files_mutex. A generation counter lets forget_engine_files discard a lookup that
 * ran while the files were being rewritten. A detached thread ticks every 30 seconds and stops a
 * daemon idle for 300 seconds or more.
 */
#include "engine/engine_core.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/install_local.h"
#include "os/utf8.h"

namespace pel::engine {
namespace fs = std::filesystem;

EngineConfig EngineConfig::process() {
  EngineConfig c;
  c.env = EngineEnv::process();
  c.now = [] { return UptimeClock::now(); };
  c.online_cpus = [] { return ::sysconf(_SC_NPROCESSORS_ONLN); };
  c.free_bytes = [](const fs::path& p) -> std::optional<std::uint64_t> {
    struct statvfs st {};
    if (::statvfs(p.c_str(), &st) != 0) return std::nullopt;
    // Blocks free to unprivileged users times the fragment size, widened before multiplying: 1000
    // blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
  };
  c.bundled_archive = archive_beside_executable;
  return c;
}

EngineCore::EngineCore(EngineConfig cfg) : config(std::move(cfg)) {
  // The idle clock starts at construction; an empty now seam falls back to the real steady clock.
  state.last_used = config.now ? config.now() : UptimeClock::now();
  os::ignore_sigpipe_once();
}

EngineCore::~EngineCore() {
  std::lock_guard lock(mutex);
  stop_daemon(state);
}

void stop_daemon(EngineState& state) {
  // The slot is emptied before the kill, so the state never keeps a record of a reaped child.
  std::optional<EngineDaemon> d = std::exchange(state.daemon, std::nullopt);
  if (d) {
    d->child.kill_and_reap();
    // Destroying the record closes the input pipe and drops the line receiver; the reader
    // thread ends at the closed output.
    d.reset();
  }
  // Cleared whether or not a daemon was running.
  state.gpu_layers = 0;
}

void stop_engine_locked(EngineCore& core) {
  std::lock_guard lock(core.mutex);
  stop_daemon(core.state);
}

bool daemon_live(EngineState& state) {
  if (!state.daemon) return false;
  // A failed query counts as live: the process may still be there.
  return state.daemon->child.try_wait() != os::Child::Poll::exited;
}

ordered_json to_json(const EngineStatus& s) {
  auto opt_str = [](const std::optional<std::string>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
  };
  auto opt_u32 = [](const std::optional<std::uint32_t>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
  };
  ordered_json j = ordered_json::object();
  j["platformSupported"] = s.platform_supported;
  j["cli"] = opt_str(s.cli);
  j["model"] = opt_str(s.model);
  j["judge"] = opt_str(s.judge);
  j["daemonLive"] = s.daemon_live;
  j["gpuLayers"] = opt_u32(s.gpu_layers);
  j["lastGpuLayers"] = opt_u32(s.last_gpu_layers);
  j["gpuLayersRequested"] = s.gpu_layers_requested;
  j["modelBytes"] = s.model_bytes;
  j["judgeBytes"] = s.judge_bytes;
  j["engineBytes"] = s.engine_bytes;
  return j;
}

namespace {

// The generation read here is handed to keep_engine_files after the unlocked lookup.
std::uint64_t files_generation_now(EngineCore& core) {
  std::lock_guard lock(core.files_mutex);
  return core.files_generation;
}

// Keeps a lookup made since `generation` unless the files were forgotten meanwhile (the lookup
// may then have seen them half written).
void keep_engine_files(EngineCore& core, std::uint64_t generation, const EngineFiles& found) {
  std::lock_guard lock(core.files_mutex);
  // A forget since the lookup began has bumped the counter, so the result is dropped: generation 3
  // read, uninstall makes it 4, and the stale lookup is not cached.
  if (core.files_generation != generation) return;
  // Only a lookup that found both the program and the model is cached; a miss clears the cache so
  // the next call looks again.
  if (found.cli && found.model) {
    core.files = found;
  } else {
    core.files.reset();
  }
}

}  // namespace

EngineFiles engine_files(EngineCore& core, bool with_judge) {
  std::uint64_t generation = 0;
  std::optional<EngineFiles> kept;
  {
    std::lock_guard lock(core.files_mutex);
    generation = core.files_generation;
    kept = core.files;
  }
  // The cache suffices when the checker is already known or not asked for; otherwise only the
  // checker is looked up again, reusing the cached program and model paths.
  if (kept && (kept->judge || !with_judge)) return *kept;
  const EngineEnv& env = core.config.env;
  EngineFiles found;
  if (kept) {
    found = *kept;
  } else {
    found.cli = find_engine_cli(env);
    found.model = find_model(env);
  }
  if (with_judge) found.judge = find_judge(env);
  // The file-system queries above ran without files_mutex; only storing the result takes it.
  keep_engine_files(core, generation, found);
  return found;
}

void forget_engine_files(EngineCore& core) {
  std::lock_guard lock(core.files_mutex);
  core.files.reset();
  // Bumping the counter makes any lookup still in flight discard its result.
  ++core.files_generation;
}

EngineStatus build_engine_status(EngineCore& core) {
  EngineStatus s;
  {
    std::lock_guard lock(core.mutex);
    s.daemon_live = daemon_live(core.state);
    // Layers are reported only for a live daemon; otherwise the field stays empty and becomes null
    // in the JSON.
    if (s.daemon_live) s.gpu_layers = core.state.gpu_layers;
    s.last_gpu_layers = core.state.last_gpu_layers;
  }
  const EngineEnv& env = core.config.env;
  auto text = [](const std::optional<fs::path>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return os::utf8_lossy(p->native());
  };
  // The status always looks again, and what it finds is what the next request uses.
  const std::uint64_t generation = files_generation_now(core);
  const EngineFiles found{find_engine_cli(env), find_model(env), find_judge(env)};
  keep_engine_files(core, generation, found);
  s.cli = text(found.cli);
  s.model = text(found.model);
  s.judge = text(found.judge);
  s.gpu_layers_requested = requested_gpu_layers(env);
  s.model_bytes = MODEL_BYTES;
  s.judge_bytes = JUDGE_BYTES;
  s.engine_bytes = core.config.archive_size_hint;
  // The shipped archive's real size replaces the hint; if its size cannot be read the hint stays.
  if (const auto local = local_engine_archive(core.config)) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*local, ec);
    if (!ec) s.engine_bytes = size;
  }
  return s;
}

Result<EngineStatus> engine_status(EngineCore& core) { return build_engine_status(core); }

ordered_json to_json(const DiskUsage& d) {
  ordered_json files = ordered_json::array();
  for (const auto& f : d.files) {
    ordered_json e = ordered_json::object();
    e["name"] = f.name;
    e["bytes"] = f.bytes;
    files.push_back(std::move(e));
  }
  ordered_json j = ordered_json::object();
  j["bytes"] = d.bytes;
  j["files"] = std::move(files);
  return j;
}

DiskUsage disk_usage_of(const fs::path& dir) {
  DiskUsage usage;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return usage;
  // closedir runs on every path out of the loop.
  std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    // lstat keeps symbolic links and directories out, so only regular files count, each by its own
    // size.
    if (::lstat((dir / e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    usage.files.push_back({os::utf8_lossy(name), static_cast<std::uint64_t>(st.st_size)});
    usage.bytes += static_cast<std::uint64_t>(st.st_size);
  }
  // The sort is stable, so files of equal size keep readdir's order.
  std::stable_sort(
      usage.files.begin(), usage.files.end(),
      [](const DiskUsageFile& a, const DiskUsageFile& b) { return a.bytes > b.bytes; });
  return usage;
}

Result<DiskUsage> engine_disk_usage(const EngineCore& core) {
  return disk_usage_of(engine_dir(core.config.env));
}

bool watchdog_tick(EngineCore& core, UptimeClock::time_point now) {
  std::lock_guard lock(core.mutex);
  // With no daemon there is nothing to stop; a now earlier than last_used counts as not idle
  // rather than giving a negative duration.
  if (!core.state.daemon || now < core.state.last_used) return false;
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - core.state.last_used);
  // The idle time is cut to whole seconds: 299.9 s counts as 299 and the daemon stays.
  if (idle < std::chrono::seconds(300)) return false;
  stop_daemon(core.state);
  return true;
}

void idle_watchdog(std::shared_ptr<EngineCore> core) {
  while (true) {
    // sleep_for continues after a signal for the time left.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    // With ticks 30 s apart, a daemon is stopped roughly 300 to 330 seconds after its last use.
    watchdog_tick(*core, core->config.now());
  }
}

void start_idle_watchdog(std::shared_ptr<EngineCore> core) {
  // The detached thread holds its own shared_ptr, so the core outlives every other owner.
  std::thread(idle_watchdog, std::move(core)).detach();
}

}  // namespace pel::engine
