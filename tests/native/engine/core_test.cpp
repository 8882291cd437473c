// EngineCore: status with its liveness test, stop_daemon and the idle watchdog.

#include <gtest/gtest.h>
#include <signal.h>

#include "engine/daemon.h"
#include "engine/engine_core.h"
#include "fixture.h"

namespace pel::engine {
namespace {
using testing::World;

void put_daemon(EngineCore& core, std::uint32_t layers) {
  auto d = spawn_daemon(core.config, FAKE_ENGINE_PATH,
                        core.config.env.get("PELUNDRA_ENGINE_MODEL").value(), layers);
  ASSERT_TRUE(d.ok()) << d.error();
  std::lock_guard lock(core.mutex);
  core.state.daemon = std::move(d).value();
  core.state.gpu_layers = layers;
  core.state.last_gpu_layers = layers;
  core.state.daemon_ok = true;
}

// With no daemon ever started, daemonLive is false and both layer fields are null, while
// gpuLayersRequested still comes from PELUNDRA_GPU_LAYERS.
TEST(EngineStatus, KeysInOrderWithNoDaemonEverStarted) {
  World w;
  w.vars["PELUNDRA_GPU_LAYERS"] = "12";
  auto core = w.core();
  const auto s = engine_status(*core);
  ASSERT_TRUE(s.ok());
  const ordered_json j = to_json(s.value());
  std::vector<std::string> keys;
  // ordered_json keeps insertion order, so the keys come back in the order to_json wrote them.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"platformSupported", "cli", "model", "judge", "daemonLive",
                                      "gpuLayers", "lastGpuLayers", "gpuLayersRequested",
                                      "modelBytes", "judgeBytes", "engineBytes"}));
  EXPECT_EQ(j["cli"], FAKE_ENGINE_PATH);
  EXPECT_EQ(j["model"], w.model.string());
  EXPECT_FALSE(j["daemonLive"].get<bool>());
  EXPECT_TRUE(j["gpuLayers"].is_null());
  EXPECT_TRUE(j["lastGpuLayers"].is_null());
  EXPECT_EQ(j["gpuLayersRequested"], 12);
  EXPECT_EQ(j["modelBytes"], 1405763008u);
  EXPECT_EQ(j["judgeBytes"], 124835104u);
}

TEST(EngineStatus, EngineBytesAreWhatAnInstallWouldFetch) {
  World w;
  // The archive gets a size unlike the download's 2097152 bytes, so the first case can tell the
  // two apart.
  const auto shipped = w.dir.path() / "bin" / "translate-linux-x64.tar.gz";
  testing::write_file(shipped, std::string(1887922, 'x'));
  struct Case {
    const char* name;
    bool bundled;
    bool base_set;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"the archive beside the executable", true, false, 1887922},
      {"a download, as no archive is shipped", false, false, 2097152},
      // An engine address set by hand wins over the shipped archive.
      {"a download from the address set", true, true, 2097152},
  };
  for (const Case& c : cases) {
    // w.vars outlives each iteration, so the base URL, once set, stays set for every later case;
    // it is set only in the last case.
    if (c.base_set) w.vars["PELUNDRA_ENGINE_BASE_URL"] = "http://127.0.0.1:9/engine";
    auto cfg = w.config();
    if (c.bundled)
      cfg.bundled_archive = [shipped] { return std::optional<std::filesystem::path>(shipped); };
    EngineCore core(std::move(cfg));
    EXPECT_EQ(to_json(build_engine_status(core))["engineBytes"], c.bytes) << c.name;
  }
}

TEST(EngineStatus, EnvironmentValueThatIsNotUtf8CountsAsUnset) {
  World w;
  // The 0xff byte makes the path invalid UTF-8 while the file exists, so only the encoding can
  // make the model count as unset.
  const auto odd = w.dir.path() / "mod\xff";
  testing::write_file(odd, "");
  w.vars["PELUNDRA_ENGINE_MODEL"] = odd.string();  // not UTF-8: counts as unset
  auto core = w.core();
  EXPECT_FALSE(build_engine_status(*core).model);
}

TEST(EngineStatus, CrashedDaemonIsRecordedOnce) {
  World w;
  auto core = w.core();
  put_daemon(*core, 7);
  auto live = build_engine_status(*core);
  EXPECT_TRUE(live.daemon_live);
  EXPECT_EQ(live.gpu_layers, 7u);

  // The daemon dies outside stop_engine_locked; status is polled up to 100 times at 10 ms, about
  // one second, until it notices.
  const pid_t pid = core->state.daemon->child.pid();
  ::kill(pid, SIGKILL);
  for (int i = 0; i < 100 && build_engine_status(*core).daemon_live; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After the crash the current layers are cleared but last_gpu_layers keeps 7, and the child's
  // recorded status shows the pid was already reaped.
  const auto dead = build_engine_status(*core);
  EXPECT_FALSE(dead.daemon_live);
  EXPECT_FALSE(dead.gpu_layers);
  EXPECT_EQ(dead.last_gpu_layers, 7u);
  ASSERT_TRUE(core->state.daemon);
  EXPECT_TRUE(core->state.daemon->child.status().has_value());
  // stop_daemon must not signal or wait for the reaped pid again.
  stop_engine_locked(*core);
  EXPECT_FALSE(core->state.daemon);
}

// Without a daemon, stopping zeroes gpu_layers but leaves last_gpu_layers and daemon_ok as they
// were.
TEST(StopDaemon, WithoutDaemonOnlyClearsLayers) {
  World w;
  auto core = w.core();
  core->state.gpu_layers = 9;
  core->state.last_gpu_layers = 9;
  core->state.daemon_ok = false;
  stop_engine_locked(*core);
  EXPECT_EQ(core->state.gpu_layers, 0u);
  EXPECT_EQ(core->state.last_gpu_layers, 9u);
  EXPECT_EQ(core->state.daemon_ok, false);
}

TEST(StopDaemon, KillsAndReapsTheProcess) {
  World w;
  auto core = w.core();
  put_daemon(*core, 0);
  // The pid is read first, since stop_engine_locked clears state.daemon.
  const pid_t pid = core->state.daemon->child.pid();
  stop_engine_locked(*core);
  EXPECT_FALSE(core->state.daemon);
  // Reaped: the pid is no longer our child.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(Watchdog, StopsADaemonIdleForThreeHundredWholeSeconds) {
  World w;
  auto core = w.core();
  // With no daemon the tick stops nothing, even an hour after any use.
  EXPECT_FALSE(watchdog_tick(*core, UptimeClock::now() + std::chrono::hours(1)));  // no daemon
  put_daemon(*core, 3);
  const auto t0 = UptimeClock::now();
  // last_used is set by hand so idle time is measured from a known t0.
  core->state.last_used = t0;
  const struct {
    std::chrono::milliseconds after;
    bool stops;
  } cases[] = {
      {std::chrono::milliseconds(-5000), false},  // clock earlier than last use
      {std::chrono::milliseconds(299000), false},
      {std::chrono::milliseconds(299999), false},  // 299 whole seconds
      {std::chrono::milliseconds(300000), true},
  };
  // The cases run in order against one daemon. Idle time counts in whole seconds, so 299999 ms is
  // still 299 s and only 300000 ms stops it; a clock earlier than last use never does.
  for (const auto& c : cases) {
    EXPECT_EQ(watchdog_tick(*core, t0 + c.after), c.stops) << c.after.count();
  }
  // The stop clears the current layers but keeps last_gpu_layers at 3.
  EXPECT_FALSE(core->state.daemon);
  EXPECT_EQ(core->state.gpu_layers, 0u);
  EXPECT_EQ(core->state.last_gpu_layers, 3u);
}

}  // namespace
}  // namespace pel::engine
