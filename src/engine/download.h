#pragma once
// Resumable downloads of the engine archive and the two models, with progress events and the
// process-wide cancel flag. Files are written in place under their final names; a partial file
// resumes with a range request from its size on disk.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_core.h"

namespace pel::engine {

inline constexpr std::uint64_t DOWNLOAD_CHUNK_BYTES = 1048576;
inline constexpr std::uint64_t PROGRESS_STEP_BYTES = 4194304;
inline constexpr const char* DOWNLOAD_USER_AGENT = "pelundra-desktop";
inline constexpr const char* INSTALL_PROGRESS_EVENT = "engine-install-progress";

// INSTALL_CANCELLED: set by engine_cancel_install, cleared only when engine_install starts.
std::atomic<bool>& install_cancelled();

struct InstallProgress {
  std::string stage;  // "engine", "model", "judge" or "done"
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::optional<std::string> message;  // the key is left out when there is none
};
ordered_json to_json(const InstallProgress& p);

void emit_install_progress(const EngineConfig& cfg, std::string_view stage, std::uint64_t received,
                           std::uint64_t total, std::optional<std::string> message = std::nullopt);

// What a finished download tells its caller besides the file on disk.
struct Downloaded {
  // The reply stated its length, and libcurl saw all of it arrive: the file on disk is the
  // server's whole file, not one that a closed connection cut short.
  bool length_stated = false;
};

// Fetches `url` into `path`, resuming a file shorter than `expected`. Status and headers are
// checked before the file is touched; a 206 is appended only when its Content-Range starts
// where the file ends. The cancel flag is checked before the request is sent and while the
// transfer runs (also while the server is silent); a cancelled download fails with exactly
// "cancelled". Never deletes the file; callers judge its size.
Result<Downloaded> download_file(const EngineConfig& cfg, std::string_view stage,
                                 const std::string& url, const std::filesystem::path& path,
                                 std::uint64_t expected,
                                 const std::atomic<bool>& cancel = install_cancelled());

// Pure helpers of the download rules.
bool is_html_content_type(std::string_view value);
// The first byte position of a "bytes <a>-<b>/<n>" Content-Range value.
std::optional<std::uint64_t> content_range_start(std::string_view value);

}  // namespace pel::engine
