#include "engine/install.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "engine/install_local.h"
#include "os/process.h"
#include "os/utf8.h"

namespace pel::engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* INSTALLED_TEXT = "Installed.";
constexpr const char* INSTALLED_WITHOUT_CHECKER_TEXT =
    "Installed. The checker could not be downloaded \u2014 translations work; the checker is "
    "fetched again next time Pelundra opens.";

std::optional<std::uint64_t> size_on_disk(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

Status create_engine_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err("cannot create " + dir.string() + ": " + ec.message());
  return ok();
}

// What identifies one version of a file: a file that tar writes anew has another inode or at
// least a new change time.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino,
                static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::vector<fs::path> own_program_paths(const fs::path& dir) {
  return {dir / ENGINE_PROGRAM_NAME, dir / LEGACY_PROGRAM_NAME};
}

Status unpack(const fs::path& archive, const fs::path& dir) {
  os::ProcessCommand command;
  command.program = "tar";
  command.search_path = os::current_search_path();
  command.args = {"-xzf", archive.string(), "-C", dir.string()};
  auto s = os::start_process(command);
  if (!s) return err("engine unpack failed: " + s.error());
  os::Child child = std::move(s.value().child);
  child.wait();
  if (!child.status()) return err("engine unpack failed: the status of tar is unknown");
  const int st = *child.status();
  if (!(WIFEXITED(st) && WEXITSTATUS(st) == 0)) {
    return err("engine unpack failed (exit " + os::exit_code_debug(st) + ")");
  }
  return ok();
}

// Fetches and unpacks the engine program. Only a program in the engine folder that the archive
// has just written counts: an old one left in place, or one in the legacy folder, is not
// stamped as the current build.
Status fetch_engine(const EngineConfig& cfg, const fs::path& dir) {
  if (auto c = create_engine_dir(dir); !c) return c;
  std::vector<std::optional<FileId>> before;
  for (const auto& p : own_program_paths(dir)) before.push_back(file_id(p));
  if (const auto local = local_engine_archive(cfg)) {
    // Unpacked where it is: the shipped archive is neither copied nor deleted.
    const std::uint64_t size = size_on_disk(*local).value_or(0);
    emit_install_progress(cfg, "engine", size, size);
    if (auto u = unpack(*local, dir); !u) return u;
  } else {
    const fs::path archive = dir / ENGINE_ARCHIVE_NAME;
    const std::string url = download_address(cfg.env, "PELUNDRA_ENGINE_BASE_URL",
                                             DEFAULT_ENGINE_BASE_URL, ENGINE_ARCHIVE_NAME);
    auto d = download_file(cfg, "engine", url, archive, cfg.archive_size_hint);
    if (!d) {
      ::unlink(archive.c_str());
      return err(d.error());
    }
    auto u = unpack(archive, dir);
    ::unlink(archive.c_str());
    if (!u) return u;
  }
  const auto paths = own_program_paths(dir);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto now = file_id(paths[i]);
    if (!now || now == before[i]) continue;
    while (::chmod(paths[i].c_str(), 0755) != 0 && errno == EINTR) {
    }
    if (FILE* f = std::fopen((dir / BUILD_STAMP_FILE_NAME).c_str(), "wb")) {
      std::fwrite(ENGINE_BUILD_STAMP, 1, std::strlen(ENGINE_BUILD_STAMP), f);
      std::fclose(f);
    }
    return ok();
  }
  return err("engine unpacked but the binary was not found");
}

Result<std::filesystem::path> ensure_judge_locked(const EngineConfig& cfg) {
  if (auto j = find_judge(cfg.env)) return *j;
  const fs::path dir = engine_dir(cfg.env);
  if (auto c = create_engine_dir(dir); !c) return err(c.error());
  const fs::path path = dir / JUDGE_FILE_NAME;
  const std::uint64_t expected = cfg.env.judge_bytes;
  auto d = download_file(
      cfg, "judge",
      download_address(cfg.env, "PELUNDRA_PACK_BASE_URL", DEFAULT_PACK_BASE_URL, JUDGE_FILE_NAME),
      path, expected);
  const auto size = size_on_disk(path);
  if (!d) {
    if (size && *size > expected) ::unlink(path.c_str());
    return err(d.error());
  }
  if (size != expected) {
    ::unlink(path.c_str());
    return err("checker download was truncated \u2014 removed; it will be retried");
  }
  return path;
}

// Room for the model files still missing (the archive is small and not counted), with headroom.
Status check_free_space(const EngineConfig& cfg, const fs::path& dir) {
  const EngineEnv& env = cfg.env;
  std::uint64_t missing = 0;
  const struct {
    bool found;
    const char* name;
    std::uint64_t expected;
  } models[] = {{find_model(env).has_value(), MODEL_FILE_NAME, env.model_bytes},
                {find_judge(env).has_value(), JUDGE_FILE_NAME, env.judge_bytes}};
  for (const auto& m : models) {
    if (m.found) continue;
    const std::uint64_t have = size_on_disk(dir / m.name).value_or(0);
    missing += m.expected - std::min(have, m.expected);
  }
  if (missing == 0) return ok();
  const std::uint64_t needed = missing + INSTALL_HEADROOM_BYTES;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (cfg.free_bytes) {
    if (auto available = cfg.free_bytes(dir); available && needed > *available) {
      return err(not_enough_space_text(needed, dir, *available));
    }
  }
  return ok();
}

// Fetches the engine program when there is none. One that carries another build's stamp (or
// none) is updated, but with the old program to fall back on a failed update is dropped; a
// program named by the environment is the user's and never updated.
Status bring_engine_up_to_date(const EngineConfig& cfg, const fs::path& dir) {
  const EngineEnv& env = cfg.env;
  if (!find_engine_cli(env)) return fetch_engine(cfg, dir);
  if (env.get("PELUNDRA_ENGINE_CLI")) return ok();
  const std::optional<std::string> stamp = read_engine_build(env);
  if (stamp == ENGINE_BUILD_STAMP) return ok();
  emit_install_progress(cfg, "engine", 0, 0,
                        "Updating the translation engine (" + stamp.value_or("pre-stamp") +
                            " \u2192 " + ENGINE_BUILD_STAMP + ")\u2026");
  (void)fetch_engine(cfg, dir);
  return ok();
}

// Downloads the translation model when no complete one is found. A download that fails midway
// is kept for a resume, unless it has grown past the expected size.
Status fetch_model(const EngineConfig& cfg, const fs::path& dir) {
  const EngineEnv& env = cfg.env;
  if (find_model(env)) return ok();
  if (auto c = create_engine_dir(dir); !c) return c;
  const fs::path path = dir / MODEL_FILE_NAME;
  auto d = download_file(
      cfg, "model",
      download_address(env, "PELUNDRA_PACK_BASE_URL", DEFAULT_PACK_BASE_URL, MODEL_FILE_NAME), path,
      env.model_bytes);
  const auto size = size_on_disk(path);
  if (!d) {
    if (size && *size > env.model_bytes) {
      ::unlink(path.c_str());
      return err(d.error());
    }
    // The page promises a resume only when this says one is possible.
    if (size && *size > 0 && d.error() != "cancelled") return err(d.error() + PARTIAL_KEPT_TEXT);
    return err(d.error());
  }
  if (size != env.model_bytes) {
    ::unlink(path.c_str());
    // The server's whole file arrived and it is another size: the next attempt would fetch
    // the same file again, so the text must not invite a retry.
    if (size && d.value().length_stated) return err(wrong_model_size_text(*size, env.model_bytes));
    return err("model download was truncated \u2014 removed; try again");
  }
  return ok();
}

}  // namespace

std::string download_address(const EngineEnv& env, const char* variable, const char* fallback,
                             std::string_view file) {
  const std::string base = env.get(variable).value_or(fallback);
  return base + "/" + std::string(file);
}

std::string wrong_model_size_text(std::uint64_t got, std::uint64_t expected) {
  return "the server's language pack is " + std::to_string(got) + " bytes, not " +
         std::to_string(expected) +
         " \u2014 it is not the expected file, so it was removed; downloading it again will not "
         "help";
}

std::string gib_text(std::uint64_t bytes) {
  constexpr std::uint64_t gib = 1ull << 30;
  // (bytes * 10 + gib / 2) / gib without overflowing.
  const std::uint64_t tenths = bytes / gib * 10 + ((bytes % gib) * 10 + gib / 2) / gib;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

std::string not_enough_space_text(std::uint64_t needed, const fs::path& dir,
                                  std::uint64_t available) {
  return "not enough disk space: the install needs " + gib_text(needed) + " free in " +
         os::utf8_lossy(dir.native()) + " and only " + gib_text(available) +
         " is available \u2014 free " + gib_text(needed - available) + " and press Download again";
}

namespace {
// The requests after an install, a checker download or an uninstall look the files up again,
// whatever the outcome: a failed install may still have written some of them.
struct ForgetFilesAtEnd {
  EngineCore& core;
  ~ForgetFilesAtEnd() { forget_engine_files(core); }
};
}  // namespace

Result<EngineStatus> install_engine(EngineCore& core) {
  ForgetFilesAtEnd forget{core};
  const EngineConfig& cfg = core.config;
  const fs::path dir = engine_dir(cfg.env);
  if (Status s = check_free_space(cfg, dir); !s) return err(s.error());
  if (Status s = bring_engine_up_to_date(cfg, dir); !s) return err(s.error());
  if (Status s = fetch_model(cfg, dir); !s) return err(s.error());
  // The checker's failure only changes the final message.
  auto judge = ensure_judge_locked(cfg);
  if (!judge) std::cerr << "[install] checker download failed: " << judge.error() << std::endl;
  emit_install_progress(cfg, "done", 0, 0, judge ? INSTALLED_TEXT : INSTALLED_WITHOUT_CHECKER_TEXT);
  return build_engine_status(core);
}

Result<std::filesystem::path> ensure_judge(const EngineConfig& cfg) {
  return ensure_judge_locked(cfg);
}

Result<std::uint64_t> uninstall_engine(EngineCore& core) {
  ForgetFilesAtEnd forget{core};
  stop_engine_locked(core);
  const fs::path dir = engine_dir(core.config.env);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::uint64_t{0};
  std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
  std::uint64_t freed = 0;
  std::vector<std::string> errors;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    const fs::path p = dir / e->d_name;
    struct stat own {};
    std::uint64_t own_size = 0;
    if (::lstat(p.c_str(), &own) == 0 && S_ISREG(own.st_mode)) {
      own_size = static_cast<std::uint64_t>(own.st_size);
    }
    struct stat followed {};
    if (::stat(p.c_str(), &followed) != 0 || !S_ISREG(followed.st_mode)) continue;
    if (::unlink(p.c_str()) == 0) {
      freed += own_size;
    } else {
      errors.push_back(os::utf8_lossy(p.native()) + ": " + std::strerror(errno));
    }
  }
  if (!errors.empty()) {
    std::string list;
    for (std::size_t i = 0; i < errors.size(); ++i) list += (i ? "; " : "") + errors[i];
    return err("some files could not be removed (close Pelundra and try again): " + list);
  }
  return freed;
}

Result<EngineStatus> engine_install(EngineCore& core) {
  install_cancelled().store(false, std::memory_order_relaxed);
  std::lock_guard lock(core.install_mutex);
  return install_engine(core);
}

Status engine_cancel_install() {
  install_cancelled().store(true, std::memory_order_relaxed);
  return ok();
}

Result<EngineStatus> engine_ensure_judge(EngineCore& core) {
  std::lock_guard lock(core.install_mutex);
  ForgetFilesAtEnd forget{core};
  auto j = ensure_judge_locked(core.config);
  if (!j) return err(j.error());
  return build_engine_status(core);
}

Result<std::uint64_t> engine_uninstall(EngineCore& core) {
  std::lock_guard lock(core.install_mutex);
  return uninstall_engine(core);
}

}  // namespace pel::engine
