/*
 * Turns HOME into a home folder and picks the batch root under it, reading both afresh on each
 * call.
 */
#include "batchout/home.h"

#include "util/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace pel::batchout {

std::filesystem::path home_folder_from(const char* home_variable) {
  // An unset HOME, or one that is not valid UTF-8, falls back to the current directory.
  if (home_variable == nullptr || !is_valid_utf8(home_variable)) return ".";
  return home_variable;
}

std::filesystem::path home_folder() { return home_folder_from(std::getenv("HOME")); }

std::filesystem::path batch_root(const std::filesystem::path& home) {
  const std::filesystem::path documents = home / "Documents";
  std::error_code ec;
  // A failed check sets ec and answers false, so <home>/Pelundra is used.
  if (std::filesystem::is_directory(documents, ec)) return documents / "Pelundra";
  return home / "Pelundra";
}

}  // namespace pel::batchout
