/*
 * Finds the engine program, the model and the checker from an EngineEnv. Every variable is read
 * through EngineEnv::get, which treats a non-UTF-8 value as unset, and every folder is derived
 * from HOME through home_dir. For each file, an explicit variable wins if its path exists;
 * otherwise engine_dir is searched before legacy_engine_dir. The two model files found in those
 * folders must also have exactly the expected byte count.
 */
#include "engine/locations.h"

#include <sys/stat.h>

#include <cstdlib>

#include "os/file_read.h"
#include "os/user_dirs.h"
#include "os/utf8.h"

namespace pel::engine {
namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link counts only when its target exists, and a dangling link
// gives false.
bool exists_followed(const fs::path& p, struct stat* out = nullptr) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  if (out) *out = st;
  return true;
}

std::optional<fs::path> find_sized(const EngineEnv& env, std::string_view variable,
                                   const char* file_name, std::uint64_t size) {
  // A path given in the variable is taken without the size check.
  if (auto v = env.get(variable); v && exists_followed(*v)) return fs::path(*v);
  for (const fs::path& dir : {engine_dir(env), legacy_engine_dir(env)}) {
    const fs::path candidate = dir / file_name;
    struct stat st {};
    // A file of any other size, such as a partial download, is skipped and the next folder is
    // tried.
    if (exists_followed(candidate, &st) && static_cast<std::uint64_t>(st.st_size) == size) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> EngineEnv::get(std::string_view name) const {
  if (!lookup) return std::nullopt;
  auto v = lookup(name);
  if (v && !os::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

EngineEnv EngineEnv::process() {
  EngineEnv env;
  env.lookup = [](std::string_view name) -> std::optional<std::string> {
    // The name is copied because getenv needs a NUL-terminated string, which a string_view need
    // not be.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  return env;
}

fs::path home_dir(const EngineEnv& env) {
  const std::optional<std::string> home = env.get("HOME");
  return os::home_folder_from(home ? std::optional<std::string_view>(*home) : std::nullopt);
}

fs::path engine_dir(const EngineEnv& env) { return home_dir(env) / ".pelundra" / "engine"; }

fs::path legacy_engine_dir(const EngineEnv& env) { return home_dir(env) / ".vesko" / "translate"; }

std::optional<fs::path> find_engine_cli(const EngineEnv& env) {
  if (auto v = env.get("PELUNDRA_ENGINE_CLI"); v && exists_followed(*v)) return fs::path(*v);
  // Names form the outer loop, so the current program name in the legacy folder is preferred over
  // the legacy name in the engine folder.
  for (const char* name : {ENGINE_PROGRAM_NAME, LEGACY_PROGRAM_NAME}) {
    for (const fs::path& dir : {engine_dir(env), legacy_engine_dir(env)}) {
      const fs::path candidate = dir / name;
      if (exists_followed(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_model(const EngineEnv& env) {
  return find_sized(env, "PELUNDRA_ENGINE_MODEL", MODEL_FILE_NAME, env.model_bytes);
}

std::optional<fs::path> find_judge(const EngineEnv& env) {
  return find_sized(env, "PELUNDRA_ENGINE_JUDGE", JUDGE_FILE_NAME, env.judge_bytes);
}

std::uint32_t parse_gpu_layers(std::string_view text) {
  if (!os::is_valid_utf8(text)) return 0;
  std::string_view t = os::trim_unicode_space(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    // Checking after each digit keeps the value below 2^36, so the uint64 cannot overflow. " +12 "
    // gives 12 and "4294967296" gives 0.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t requested_gpu_layers(const EngineEnv& env) {
  auto v = env.get("PELUNDRA_GPU_LAYERS");
  return v ? parse_gpu_layers(*v) : 0;
}

std::optional<std::string> read_engine_build(const EngineEnv& env) {
  // A stamp that is missing, unreadable, not UTF-8 or only white space gives nullopt.
  Result<std::string> text = os::read_whole_file(engine_dir(env) / BUILD_STAMP_FILE_NAME);
  if (!text || !os::is_valid_utf8(text.value())) return std::nullopt;
  const std::string_view trimmed = os::trim_unicode_space(text.value());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace pel::engine
