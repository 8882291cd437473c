#pragma once
// Installing the engine program, the translation model and the checker into the engine folder,
// fetching a missing checker, and uninstalling. Install, checker download and uninstall take
// EngineCore::install_mutex, so they never write the same files at once.

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/download.h"
#include "engine/engine_core.h"

namespace pel::engine {

inline constexpr std::uint64_t ARCHIVE_SIZE_HINT = 2097152;
inline constexpr std::uint64_t INSTALL_HEADROOM_BYTES = 268435456;
inline constexpr const char* ENGINE_BUILD_STAMP = "2026-09-06";
inline constexpr const char* ENGINE_ARCHIVE_NAME = "translate-linux-x64.tar.gz";
inline constexpr const char* DEFAULT_ENGINE_BASE_URL =
    "https://huggingface.co/pelundra/engine/resolve/main/translate";
inline constexpr const char* DEFAULT_PACK_BASE_URL = "https://packs.pelundra.app/mtpack";

// "<base>/<file>", the base used exactly as given.
std::string download_address(const EngineEnv& env, const char* variable, const char* fallback,
                             std::string_view file);

// Bytes in units of 2^30 with one decimal, rounded half up, and " GB".
std::string gib_text(std::uint64_t bytes);
std::string not_enough_space_text(std::uint64_t needed, const std::filesystem::path& dir,
                                  std::uint64_t available);
// Ends the failure of a model download that left a partial file for the next attempt to resume.
inline constexpr const char* PARTIAL_KEPT_TEXT =
    " \u2014 the part already downloaded is kept, and the next attempt resumes from it";
// The failure of a model download whose server sent a whole file of another size.
std::string wrong_model_size_text(std::uint64_t got, std::uint64_t expected);

// Command bodies. engine_install clears the cancel flag first; the others leave it alone.
Result<EngineStatus> engine_install(EngineCore& core);
Status engine_cancel_install();
Result<EngineStatus> engine_ensure_judge(EngineCore& core);
Result<std::uint64_t> engine_uninstall(EngineCore& core);

// The parts, for callers that already hold install_mutex (and for tests).
Result<EngineStatus> install_engine(EngineCore& core);
Result<std::filesystem::path> ensure_judge(const EngineConfig& cfg);
Result<std::uint64_t> uninstall_engine(EngineCore& core);

}  // namespace pel::engine
