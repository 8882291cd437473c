#pragma once
// The user's folders as the environment names them. Each is computed from the values passed in,
// so tests hand in their own instead of changing the process environment.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pel::os {

// The home folder for a value of HOME (nullopt when unset): unset or not valid UTF-8 gives ".",
// the current folder.
std::filesystem::path home_folder_from(std::optional<std::string_view> home_variable);
// HOME read now.
std::filesystem::path home_folder();

// The folder for this user's short-lived files: TMPDIR when set; else XDG_RUNTIME_DIR, which
// the session makes private to the user (0700), when it names an existing folder by an absolute
// path; else /tmp, shared by every user and so only the last resort.
std::filesystem::path user_temp_folder_from(std::optional<std::string_view> tmpdir,
                                            std::optional<std::string_view> runtime_dir);

}  // namespace pel::os
