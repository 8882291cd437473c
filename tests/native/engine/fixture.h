#pragma once
// Shared test helpers: a temporary folder, a map-backed environment and an EngineCore wired to
// the stand-in engine with recorded events.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_core.h"
#include "testfs/temp_dir.h"

namespace pel::engine::testing {

using pel::testing::read_file;
using pel::testing::TempDir;
using pel::testing::write_file;

// A sparse file of exactly `size` bytes.
void make_sized(const std::filesystem::path& p, std::uint64_t size);

struct Events {
  std::mutex m;
  std::vector<std::pair<std::string, ordered_json>> list;
  std::vector<std::string> states();  // payload "state" of engine-daemon-state events
};

struct EnvMap {
  std::shared_ptr<std::map<std::string, std::string>> vars =
      std::make_shared<std::map<std::string, std::string>>();
  EngineEnv env() const;
  std::string& operator[](const std::string& k) { return (*vars)[k]; }
};

// A test world: HOME, TMPDIR, a control ("model") file and the stand-in as the engine program.
struct World {
  World();
  TempDir dir;
  EnvMap vars;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::filesystem::path model, judge, tmp, home;
  std::chrono::milliseconds ready_timeout{5000};
  long cpus = 4;

  EngineConfig config() const;
  std::unique_ptr<EngineCore> core() const { return std::make_unique<EngineCore>(config()); }
  // JSON lines the stand-in logged next to the model file.
  std::vector<ordered_json> log() const;
  std::vector<ordered_json> starts(const std::string& mode) const;
  std::vector<std::string> requests() const;
  std::vector<std::string> temp_files() const;
};

}  // namespace pel::engine::testing

namespace pel::engine::testing {
// Deterministic content for downloads: a resumed file can be compared byte for byte.
std::string byte_pattern(std::size_t size);
}  // namespace pel::engine::testing
