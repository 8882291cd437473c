#include "os/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "os/process.h"

namespace pel::os {
namespace {

std::string error_text(int error) { return std::system_category().message(error); }

// One mutex per final path while anyone writes it. The registry lock is held only to find or
// make the path's mutex and is released before that mutex is taken.
class PathLocks {
 public:
  std::shared_ptr<std::mutex> for_path(const std::string& path) {
    std::lock_guard lock(registry_);
    std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = locks_[path];
    auto existing = slot.lock();
    if (existing) return existing;
    auto fresh = std::make_shared<std::mutex>();
    slot = fresh;
    return fresh;
  }

 private:
  std::mutex registry_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

PathLocks& path_locks() {
  // Never destroyed: a pool thread may still be writing while the process ends.
  static auto* locks = new PathLocks();
  return *locks;
}

// fsync, retried only when interrupted: after a failed flush Linux may already have marked the
// pages clean, so retrying on any other error could report success for lost data.
int flush_to_disk(FlushFunction flush, int fd) {
  for (;;) {
    int rc = flush != nullptr ? flush(fd) : ::fsync(fd);
    if (rc == 0 || errno != EINTR) return rc;
  }
}

std::optional<AtomicWriteFailure> fail(AtomicWriteFailure::Stage stage, std::string error) {
  return AtomicWriteFailure{stage, std::move(error)};
}

}  // namespace

std::string numbered_name(std::string_view name, unsigned n) {
  const std::size_t dot = name.rfind('.');
  const std::size_t cut = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return std::string(name.substr(0, cut)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(cut));
}

Result<std::filesystem::path> move_into_place(const std::filesystem::path& temp,
                                              const std::filesystem::path& final_path) {
  constexpr unsigned kMaxNumber = 999;
  const std::string name = final_path.filename().string();
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::filesystem::path candidate =
        n == 0 ? final_path : final_path.parent_path() / numbered_name(name, n);
    // RENAME_NOREPLACE: the check for a free name and the move are one step, so a file that
    // appears meanwhile is never replaced.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      return candidate;
    }
    if (errno != EEXIST) return err(error_text(errno));
  }
  return err("no free name for " + final_path.string());
}

std::optional<AtomicWriteFailure> write_file_atomically(const std::filesystem::path& final_path,
                                                        std::optional<std::string_view> content,
                                                        FlushFunction flush) {
  using Stage = AtomicWriteFailure::Stage;
  auto path_lock = path_locks().for_path(final_path.string());
  std::lock_guard serialised(*path_lock);

  std::filesystem::path temp = final_path;
  temp += ".part";
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return fail(Stage::write, error_text(errno));
  if (!content) return fail(Stage::write, "nothing to write");

  if (Status written = write_all(file.get(), *content); !written) {
    return fail(Stage::write, written.error());
  }
  if (flush_to_disk(flush, file.get()) != 0) return fail(Stage::flush, error_text(errno));
  // close reports its own result: a deferred write error can surface here.
  if (::close(file.release()) != 0) return fail(Stage::finish, error_text(errno));
  if (::rename(temp.c_str(), final_path.c_str()) != 0)
    return fail(Stage::finish, error_text(errno));

  // Make the new name durable too. The replacement has already happened, so a failure here is
  // not reported as a failed write.
  std::filesystem::path folder = final_path.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) flush_to_disk(flush, dir.get());
  return std::nullopt;
}

}  // namespace pel::os
