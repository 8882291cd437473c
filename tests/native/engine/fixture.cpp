#include "fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace pel::engine::testing {
namespace fs = std::filesystem;

void make_sized(const fs::path& p, std::uint64_t size) {
  fs::create_directories(p.parent_path());
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // ftruncate gives the file its size without writing its bytes.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("size");
  ::close(fd);
}

std::vector<std::string> Events::states() {
  std::lock_guard lock(m);
  std::vector<std::string> out;
  for (const auto& [name, payload] : list) {
    // Only daemon-state events count; their states come back in emission order.
    if (name == "engine-daemon-state") out.push_back(payload.at("state").get<std::string>());
  }
  return out;
}

EngineEnv EnvMap::env() const {
  EngineEnv e;
  // The lambda copies the pointer to the map, not the map, so changes made to vars after env() are
  // still seen.
  auto v = vars;
  e.lookup = [v](std::string_view name) -> std::optional<std::string> {
    auto it = v->find(std::string(name));
    if (it == v->end()) return std::nullopt;
    return it->second;
  };
  return e;
}

const EngineUnderTest& engine_under_test() {
  static const EngineUnderTest e = [] {
    const char* program = std::getenv("PELUNDRA_TEST_ENGINE");
#if defined(TINY_MODELS_DIR) && defined(ENGINE_ARCHIVE_PATH)
    if (program) return EngineUnderTest{program, TINY_MODELS_DIR, ENGINE_ARCHIVE_PATH};
#endif
    (void)program;
    return EngineUnderTest{FAKE_ENGINE_PATH, {}, {}};
  }();
  return e;
}

namespace {
const ordered_json& tiny_reference() {
  static const ordered_json r =
      ordered_json::parse(read_file(engine_under_test().models / "reference.json"));
  return r;
}
}  // namespace

std::string EngineUnderTest::translation_of(const std::string& text,
                                            const std::string& target) const {
  if (stand_in()) return "[" + target + "] " + text;
  // Maps target codes to the tags reference.json stores; tags.at throws for any other target.
  const std::map<std::string, std::string> tags = {
      {"deu_Latn", "<2de>"}, {"fra_Latn", "<2fr>"}, {"eng_Latn", "<2en>"}};
  for (const auto& c : tiny_reference()["t5"]["cases"]) {
    if (c["text"] == text && c["tag"] == tags.at(target)) return c["output"];
  }
  // Reached when no case matches both the text and the tag.
  throw std::runtime_error("no reference translation of " + text);
}

std::vector<std::pair<std::string, std::vector<double>>> EngineUnderTest::checker_cases() const {
  std::vector<std::pair<std::string, std::vector<double>>> out;
  for (const auto& c : tiny_reference()["bert"]["cases"]) {
    out.emplace_back(c["text"], c["embedding"].get<std::vector<double>>());
  }
  return out;
}

World::World() {
  home = dir.path() / "home";
  tmp = dir.path() / "tmp";
  fs::create_directories(home);
  fs::create_directories(tmp);
  const auto& engine = engine_under_test();
  if (engine.stand_in()) {
    model = dir.path() / "model";
    judge = dir.path() / "judge";
    write_file(model, "");
    write_file(judge, "");
  } else {
    model = engine.models / "t5.gguf";
    judge = engine.models / "bert.gguf";
  }
  vars["HOME"] = home.string();
  vars["TMPDIR"] = tmp.string();
  vars["PELUNDRA_ENGINE_CLI"] = engine.program;
  vars["PELUNDRA_ENGINE_MODEL"] = model.string();
  vars["PELUNDRA_ENGINE_JUDGE"] = judge.string();
}

EngineConfig World::config() const {
  EngineConfig c;
  c.env = vars.env();
  c.now = [] { return UptimeClock::now(); };
  auto ev = events;
  c.emit = [ev](std::string_view name, const ordered_json& payload) {
    std::lock_guard lock(ev->m);
    ev->list.emplace_back(std::string(name), payload);
  };
  c.ready_timeout = ready_timeout;
  // cpus is captured by value, so each config keeps the CPU count it was made with.
  const long n = cpus;
  c.online_cpus = [n] { return n; };
  // Free space is always reported as unknown.
  c.free_bytes = [](const fs::path&) { return std::optional<std::uint64_t>(); };
  return c;
}

std::vector<ordered_json> World::log() const {
  std::vector<ordered_json> out;
  if (!engine_under_test().stand_in()) return out;
  std::istringstream in(read_file(model.string() + ".log"));
  // The log holds one JSON object per line.
  for (std::string line; std::getline(in, line);) out.push_back(ordered_json::parse(line));
  return out;
}

std::vector<ordered_json> World::starts(const std::string& mode) const {
  std::vector<ordered_json> out;
  for (auto& j : log()) {
    // Entries without a mode, such as request lines, are skipped.
    if (j.contains("mode") && j["mode"] == mode) out.push_back(j);
  }
  return out;
}

std::vector<std::string> World::requests() const {
  std::vector<std::string> out;
  for (auto& j : log()) {
    if (j.contains("request")) out.push_back(j["request"].get<std::string>());
  }
  return out;
}

std::vector<std::string> World::temp_files() const {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(tmp)) out.push_back(e.path().filename().string());
  return out;
}

}  // namespace pel::engine::testing

namespace pel::engine::testing {
// Deterministic bytes that vary with position and with the 512-byte and 128 KiB block indices, so
// a misplaced or repeated chunk changes the content.
std::string byte_pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    s[i] = static_cast<char>((i * 131 + (i >> 9) * 7 + (i >> 17)) & 0xFF);
  }
  return s;
}
}  // namespace pel::engine::testing
