/*
 * Works out the user's folders from environment values: each getter reads its variable at the
 * moment of the call and hands it to a `_from` function that holds the rules, so those rules run
 * on any values given. make_private_folder creates a folder and sets its mode to 0700.
 */
#include "os/user_dirs.h"

#include <cstdlib>
#include <system_error>

#include "os/utf8.h"

namespace pel::os {
namespace {

// Unset gives nullopt, but a variable set to the empty string comes back as an empty view, which
// the callers below then judge on its own.
std::optional<std::string_view> variable(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::optional<std::string_view>(v) : std::nullopt;
}

}  // namespace

std::filesystem::path home_folder_from(std::optional<std::string_view> home_variable) {
  if (!home_variable || !is_valid_utf8(*home_variable)) return ".";
  return std::filesystem::path(std::string(*home_variable));
}

std::filesystem::path home_folder() { return home_folder_from(variable("HOME")); }

std::filesystem::path xdg_folder_from(std::optional<std::string_view> value,
                                      const std::filesystem::path& home,
                                      std::string_view fallback) {
  // A relative, empty or ill-formed value is dropped as a whole: XDG_CACHE_HOME=cache gives
  // home/.cache, not a folder relative to the current one.
  if (value && !value->empty() && value->front() == '/' && is_valid_utf8(*value)) {
    return std::filesystem::path(std::string(*value));
  }
  return home / std::filesystem::path(std::string(fallback));
}

std::filesystem::path data_home() {
  return xdg_folder_from(variable("XDG_DATA_HOME"), home_folder(), ".local/share");
}

std::filesystem::path cache_home() {
  return xdg_folder_from(variable("XDG_CACHE_HOME"), home_folder(), ".cache");
}

Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err("could not create " + folder.string() + ": " + ec.message());
  // The mode is replaced, not added to, so a folder that existed as 0755 ends as 0700; parents
  // created above keep their default mode.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  if (ec) return err("could not make " + folder.string() + " private: " + ec.message());
  return ok();
}

std::filesystem::path user_temp_folder_from(std::optional<std::string_view> tmpdir,
                                            std::optional<std::string_view> runtime_dir) {
  // TMPDIR is taken as given, relative or not and whether or not it exists; only XDG_RUNTIME_DIR
  // is checked.
  if (tmpdir && !tmpdir->empty()) return std::filesystem::path(std::string(*tmpdir));
  if (runtime_dir && !runtime_dir->empty() && runtime_dir->front() == '/') {
    const std::filesystem::path dir{std::string(*runtime_dir)};
    std::error_code ec;
    // A failing check counts as no folder and falls through to /tmp.
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return "/tmp";
}

}  // namespace pel::os
