#pragma once
// Reading a whole file into memory.

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace pel::os {

// Everything left to read from fd, up to its end; the system's error text on a read error.
Result<std::string> read_to_end(int fd);

// The file's bytes; nullopt when it does not exist. Other failures are the system's error text.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

// The file's bytes; a missing file is an error like any other.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace pel::os
