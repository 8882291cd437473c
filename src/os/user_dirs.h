#pragma once
// The user's folders as the environment names them. Each is computed from the values passed in,
// so tests hand in their own instead of changing the process environment.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pel::os {

// The home folder for a value of HOME (nullopt when unset): unset or not valid UTF-8 gives ".",
// the current folder.
std::filesystem::path home_folder_from(std::optional<std::string_view> home_variable);
// HOME read now.
std::filesystem::path home_folder();

// Where applications keep the user's data and caches: XDG_DATA_HOME and XDG_CACHE_HOME when
// they are absolute paths, else ~/.local/share and ~/.cache. Read now.
std::filesystem::path data_home();
std::filesystem::path cache_home();
std::filesystem::path xdg_folder_from(std::optional<std::string_view> variable,
                                      const std::filesystem::path& home, std::string_view fallback);

// Creates the folder and its parents, then makes the folder itself private to the user (0700)
// even when it already existed.
Status make_private_folder(const std::filesystem::path& folder);

// The folder for this user's short-lived files: TMPDIR when set; else XDG_RUNTIME_DIR, which
// the session makes private to the user (0700), when it names an existing folder by an absolute
// path; else /tmp, shared by every user and so only the last resort.
std::filesystem::path user_temp_folder_from(std::optional<std::string_view> tmpdir,
                                            std::optional<std::string_view> runtime_dir);

}  // namespace pel::os
