#include "credstore/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/file_read.h"
#include "os/process.h"
#include "os/user_dirs.h"

namespace pel::credstore {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

Outcome failed(std::string what) { return Outcome::failure(std::move(what)); }

// fsync, retried only when interrupted (see os/atomic_write.cpp for why nothing else is retried).
int flush(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

TokenFile::TokenFile(std::filesystem::path folder, uid_t owner)
    : folder_(std::move(folder)), owner_(owner) {}

Outcome TokenFile::read() {
  os::UniqueFd file(::open(path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    if (errno == ENOENT) return Outcome{};
    if (errno == ELOOP) return failed("the token file is a symbolic link; it was not read");
    return failed("the token file cannot be opened: " + system_text(errno));
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return failed("the token file: " + system_text(errno));
  if (!S_ISREG(st.st_mode)) return failed("the token file is not a regular file; it was not read");
  if (st.st_uid != owner_) return failed("the token file belongs to another user; it was not read");
  if ((st.st_mode & 077) != 0) {
    return failed("the token file may be read by other users; it was not read");
  }
  Result<std::string> bytes = os::read_to_end(file.get());
  if (!bytes) return failed("the token file cannot be read: " + bytes.error());
  if (bytes.value().empty()) return Outcome{};
  return Outcome::found(std::move(bytes).value());
}

Outcome TokenFile::write(std::string_view token) {
  if (Status made = os::make_private_folder(folder_); !made) {
    return failed("the secrets folder cannot be made: " + made.error());
  }
  const std::filesystem::path final_path = path();
  std::filesystem::path temp = final_path;
  temp += ".part";
  // A ".part" left by an interrupted write is removed, never reused: O_EXCL below then
  // guarantees the file written is a new one, created 0600 by us.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return failed("the old temporary token file cannot be removed: " + system_text(errno));
  }
  os::UniqueFd file(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return failed("the token file cannot be created: " + system_text(errno));
  // The umask can only take bits away; this makes sure of the exact mode anyway.
  if (::fchmod(file.get(), 0600) != 0) return failed("the token file: " + system_text(errno));
  if (Status written = os::write_all(file.get(), token); !written) {
    return failed("the token file cannot be written: " + written.error());
  }
  if (flush(file.get()) != 0)
    return failed("the token file cannot be flushed: " + system_text(errno));
  if (::close(file.release()) != 0) {
    return failed("the token file cannot be closed: " + system_text(errno));
  }
  if (::rename(temp.c_str(), final_path.c_str()) != 0) {
    return failed("the token file cannot be replaced: " + system_text(errno));
  }
  os::UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) flush(dir.get());
  return Outcome{};
}

Outcome TokenFile::erase() {
  if (::unlink(path().c_str()) != 0 && errno != ENOENT) {
    return failed("the token file cannot be removed: " + system_text(errno));
  }
  return Outcome{};
}

}  // namespace pel::credstore
