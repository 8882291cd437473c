#include "util/spawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace pel {
namespace {

// The program's path: itself when it names a path, else the first executable match in the
// colon-separated `search_path` (an empty entry meaning the current directory, as for execvp).
std::optional<std::string> resolve(const std::string& program, std::string_view search_path) {
  if (program.find('/') != std::string::npos) return program;
  while (true) {
    const auto colon = search_path.find(':');
    const std::string_view entry = search_path.substr(0, colon);
    const std::string candidate =
        (std::filesystem::path(entry.empty() ? std::string_view(".") : entry) / program).string();
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

Status spawn_detached(const std::vector<std::string>& argv, const std::string& search_path) {
  if (argv.empty() || argv[0].empty()) return err(std::system_category().message(EINVAL));
  auto program = resolve(argv[0], search_path);
  if (!program) return err(std::system_category().message(ENOENT));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program->c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return err(std::system_category().message(rc));
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for reaping: the child still runs and is only left unreaped.
  }
  return ok();
}

}  // namespace

ProcessStart spawn_process_start(std::optional<std::string> search_path) {
  return [search_path](const std::vector<std::string>& argv) -> Status {
    if (search_path) return spawn_detached(argv, *search_path);
    const char* path = std::getenv("PATH");
    return spawn_detached(argv, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  };
}

}  // namespace pel
