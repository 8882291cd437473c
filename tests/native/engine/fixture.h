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

// The engine program under test: the stand-in, or the real program (PELUNDRA_TEST_ENGINE names
// it) on the tiny models that tests/native/engine-program/tiny_models.py wrote.
struct EngineUnderTest {
  std::string program;
  std::filesystem::path models;  // empty for the stand-in
  std::filesystem::path
      archive;  // the real program's engine archive (PELUNDRA_TEST_ENGINE_ARCHIVE)
  bool stand_in() const { return models.empty(); }
  // What the engine answers for `text` into `target`: the stand-in's "[target] text", or the
  // reference result of the tiny model (the text must be one of its reference cases).
  std::string translation_of(const std::string& text, const std::string& target) const;
  // Reference embeddings of the tiny checker (texts and unit vectors), in case order.
  std::vector<std::pair<std::string, std::vector<double>>> checker_cases() const;
};
const EngineUnderTest& engine_under_test();

// Behaviour that only the stand-in can be told to show (control files, "@@" directives).
#define REQUIRE_STAND_IN()                                     \
  if (!::pel::engine::testing::engine_under_test().stand_in()) \
  GTEST_SKIP() << "needs the stand-in engine's control"

// A test world: HOME, TMPDIR, the engine program, and its model and checker: control files for
// the stand-in (which logs beside them), the tiny models for the real program.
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
