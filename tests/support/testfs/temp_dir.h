#pragma once
// File helpers for native tests: a private temporary folder removed afterwards, whole-file
// reads and writes.

#include <filesystem>
#include <string>
#include <string_view>

namespace pel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes data, creating the parent folders.
void write_file(const std::filesystem::path& p, std::string_view data);
// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

}  // namespace pel::testing
