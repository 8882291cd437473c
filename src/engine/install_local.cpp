/*
 * Finds an engine archive shipped beside the running executable and decides whether an install
 * unpacks it instead of downloading.
 */
#include "engine/install_local.h"

#include <sys/stat.h>

#include "engine/install.h"

namespace pel::engine {

std::optional<std::filesystem::path> archive_beside_executable() {
  std::error_code ec;
  // On Linux this link names the running executable; when it cannot be read there is no archive.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const auto archive = exe.parent_path() / ENGINE_ARCHIVE_NAME;
  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return archive;
}

std::optional<std::filesystem::path> local_engine_archive(const EngineConfig& cfg) {
  // A base URL set in the environment always means a download, as does an empty seam.
  if (cfg.env.get("PELUNDRA_ENGINE_BASE_URL") || !cfg.bundled_archive) return std::nullopt;
  return cfg.bundled_archive();
}

}  // namespace pel::engine
