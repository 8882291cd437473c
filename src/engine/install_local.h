#pragma once
// An engine archive that the build put beside the application's executable, so that a user who
// built Pelundra installs the engine program without any server. An address set in
// PELUNDRA_ENGINE_BASE_URL still wins: whoever sets it asked for that server.

#include <filesystem>
#include <optional>

#include "engine/engine_core.h"

namespace pel::engine {

// <folder of the running executable>/<archive name> when that file exists.
std::optional<std::filesystem::path> archive_beside_executable();

// The archive the install unpacks instead of downloading one, if any.
std::optional<std::filesystem::path> local_engine_archive(const EngineConfig& cfg);

}  // namespace pel::engine
