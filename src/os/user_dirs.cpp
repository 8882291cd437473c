#include "os/user_dirs.h"

#include <cstdlib>
#include <system_error>

#include "os/utf8.h"

namespace pel::os {

std::filesystem::path home_folder_from(std::optional<std::string_view> home_variable) {
  if (!home_variable || !is_valid_utf8(*home_variable)) return ".";
  return std::filesystem::path(std::string(*home_variable));
}

std::filesystem::path home_folder() {
  const char* home = std::getenv("HOME");
  return home_folder_from(home != nullptr ? std::optional<std::string_view>(home) : std::nullopt);
}

std::filesystem::path user_temp_folder_from(std::optional<std::string_view> tmpdir,
                                            std::optional<std::string_view> runtime_dir) {
  if (tmpdir && !tmpdir->empty()) return std::filesystem::path(std::string(*tmpdir));
  if (runtime_dir && !runtime_dir->empty() && runtime_dir->front() == '/') {
    const std::filesystem::path dir{std::string(*runtime_dir)};
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return "/tmp";
}

}  // namespace pel::os
