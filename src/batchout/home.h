#pragma once
// Where output and job files live. Every location is recomputed on each call from the home
// folder passed in, so tests point it at a temporary folder instead of changing HOME.

#include <filesystem>

namespace pel::batchout {

// The home folder for a value of HOME (nullptr when unset): unset or not valid UTF-8 gives ".",
// the current directory.
std::filesystem::path home_folder_from(const char* home_variable);
// HOME read now.
std::filesystem::path home_folder();

// <home>/Documents/Pelundra when <home>/Documents is a directory right now (a symbolic link to
// one counts), else <home>/Pelundra.
std::filesystem::path batch_root(const std::filesystem::path& home);

}  // namespace pel::batchout
