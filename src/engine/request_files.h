#pragma once
// The files of one engine request: a temporary input and output pair per request, writing the
// input, reading the output back (as a translation or as an embedding).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/locations.h"
#include "util/result.h"

namespace pel::engine {

inline constexpr std::size_t EMBEDDING_DIMENSIONS = 384;
inline constexpr std::size_t EMBEDDING_BYTES = EMBEDDING_DIMENSIONS * 4;

struct TempPair {
  std::filesystem::path input;
  std::filesystem::path output;
};

// TMPDIR, else the per-user runtime folder, else /tmp (see os::user_temp_folder_from).
std::filesystem::path temp_folder(const EngineEnv& env);
// Names the next pair "pelundra-<pid>-<n>-in.txt" / "-out.txt"; creates nothing.
TempPair temp_pair(const EngineEnv& env);
void remove_temp_pair(const TempPair& pair);
// The counter behind temp_pair (process-wide, starts at 0).
std::atomic<std::uint64_t>& temp_file_counter();

// Writes the request text: the file is created 0600 without following a planted link, and any
// output file left from an earlier process with the same pid is removed.
Status write_request_input(const TempPair& pair, std::string_view text);

// The output as a translation: trimmed text; unreadable or not valid UTF-8 counts as empty.
std::string read_translation(const std::filesystem::path& output);

// 384 little-endian float32 values in file order; `bytes` must hold exactly EMBEDDING_BYTES.
std::array<float, EMBEDDING_DIMENSIONS> embedding_from_bytes(std::string_view bytes);

}  // namespace pel::engine
