#pragma once
// Resumable job files: one opaque text per job key under <home>/.pelundra/jobs, named by a hash
// of the key. The text is stored and handed back byte for byte; nothing here parses it.
// Each body takes the home folder; the overloads without it read HOME at the moment of the call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pel::jobstate {

std::filesystem::path jobs_dir(const std::filesystem::path& home);

// 64-bit FNV-style hash over the key's UTF-8 bytes. The multiplier is 0x1000000001b3, not the
// usual FNV prime 0x100000001b3: existing job files are named by exactly this hash.
std::uint64_t job_key_hash(std::string_view key);
// "<16 lower-case hex digits>.json"
std::string job_file_name(std::string_view key);

// job_load: the saved text, or nullopt when there is no job file.
Result<std::optional<std::string>> load_job_file(const std::filesystem::path& home,
                                                 const std::string& key);
Result<std::optional<std::string>> load_job_file(const std::string& key);

// job_save: replaces the job file atomically.
Status save_job_file(const std::filesystem::path& home, const std::string& key,
                     const std::string& json);
Status save_job_file(const std::string& key, const std::string& json);

// job_clear: deletes the job file; a missing one is success.
Status clear_job_file(const std::filesystem::path& home, const std::string& key);
Status clear_job_file(const std::string& key);

}  // namespace pel::jobstate
