#pragma once
// Clean-up at start of what killed writers left behind.

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace pel::lib {

// A temporary file at least this old has no writer left: a write takes seconds, and only one
// copy of the application runs.
inline constexpr std::chrono::minutes kLeftoverAge{10};

// Removes the stale temporary files of the atomic writer in the folders the application writes
// under `home`: the batch root and each run folder in it, and the jobs folder. Returns how many.
std::size_t remove_write_leftovers(const std::filesystem::path& home,
                                   std::chrono::system_clock::time_point now);

}  // namespace pel::lib
