#include "batchout/home.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace pel::batchout {

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::filesystem::path home_folder_from(const char* home_variable) {
  if (home_variable == nullptr || !is_valid_utf8(home_variable)) return ".";
  return home_variable;
}

std::filesystem::path home_folder() { return home_folder_from(std::getenv("HOME")); }

std::filesystem::path batch_root(const std::filesystem::path& home) {
  const std::filesystem::path documents = home / "Documents";
  std::error_code ec;
  if (std::filesystem::is_directory(documents, ec)) return documents / "Pelundra";
  return home / "Pelundra";
}

}  // namespace pel::batchout
