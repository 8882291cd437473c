#include "batchout/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace pel::batchout {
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
  static PathLocks locks;
  return locks;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports close's own result (a deferred write error can surface here).
  int close_now() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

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

std::optional<AtomicWriteFailure> write_file_atomically(const std::filesystem::path& final_path,
                                                        std::optional<std::string_view> content,
                                                        FlushFunction flush) {
  using Stage = AtomicWriteFailure::Stage;
  auto path_lock = path_locks().for_path(final_path.string());
  std::lock_guard serialised(*path_lock);

  std::filesystem::path temp = final_path;
  temp += ".part";
  FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail(Stage::write, error_text(errno));
  if (!content) return fail(Stage::write, "nothing to write");

  std::string_view rest = *content;
  while (!rest.empty()) {
    ssize_t n = ::write(file.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Stage::write, error_text(errno));
    if (n == 0) return fail(Stage::write, "write made no progress");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (flush_to_disk(flush, file.get()) != 0) return fail(Stage::flush, error_text(errno));
  if (file.close_now() != 0) return fail(Stage::finish, error_text(errno));
  if (::rename(temp.c_str(), final_path.c_str()) != 0)
    return fail(Stage::finish, error_text(errno));

  // Make the new name durable too. The replacement has already happened, so a failure here is
  // not reported as a failed write.
  std::filesystem::path folder = final_path.parent_path();
  if (folder.empty()) folder = ".";
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) flush_to_disk(flush, dir.get());
  return std::nullopt;
}

}  // namespace pel::batchout
