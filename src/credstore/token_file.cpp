#include "credstore/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "credstore/credential_store.h"
#include "os/process.h"

namespace pel::credstore {
namespace {

constexpr const char* kFileName = "account-token";
constexpr const char* kTempName = "account-token.part";

std::string system_text(int error) { return std::system_category().message(error); }

Outcome failed(std::string what) { return Outcome::failure(std::move(what)); }

// fsync, retried only when interrupted (see os/atomic_write.cpp for why nothing else is retried).
int flush(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// The secrets folder, opened without following a link and only when `owner` owns it; every
// later step works relative to this descriptor, so a folder swapped for a link after the check
// is not followed either. `missing` is set (and nothing is open) when there is no folder.
struct Folder {
  os::UniqueFd fd;
  bool missing = false;
  std::optional<std::string> error;
};

Folder open_folder(const std::filesystem::path& path, uid_t owner) {
  Folder f;
  f.fd = os::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!f.fd.valid()) {
    const int error = errno;
    struct stat st {};
    if (error == ENOENT) {
      f.missing = true;
    } else if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      f.error = "the secrets folder is a symbolic link; it was not used";
    } else if (error == ENOTDIR) {
      f.error = "the secrets folder is not a folder; it was not used";
    } else {
      f.error = "the secrets folder cannot be opened: " + system_text(error);
    }
    return f;
  }
  struct stat st {};
  if (::fstat(f.fd.get(), &st) != 0) {
    f.error = "the secrets folder: " + system_text(errno);
  } else if (st.st_uid != owner) {
    f.error = "the secrets folder belongs to another user; it was not used";
  }
  if (f.error) f.fd = os::UniqueFd();
  return f;
}

// Reads at most `limit` + 1 bytes, so that a file larger than the limit (or one that grows while
// it is read) is never taken in whole.
Result<std::string> read_up_to(int fd, std::size_t limit) {
  std::string out(limit + 1, '\0');
  std::size_t have = 0;
  while (have < out.size()) {
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(system_text(errno));
    }
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return out;
}

std::string too_large() {
  return "the token file is larger than " + std::to_string(kMaxTokenBytes) +
         " bytes; it was not read";
}

}  // namespace

TokenFile::TokenFile(std::filesystem::path folder, uid_t owner)
    : folder_(std::move(folder)), owner_(owner) {}

Outcome TokenFile::read() {
  Folder folder = open_folder(folder_, owner_);
  if (folder.missing) return Outcome{};
  if (folder.error) return failed(*folder.error);
  os::UniqueFd file(
      ::openat(folder.fd.get(), kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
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
  // Writes never store more than the cap: a larger file is not one of ours.
  if (st.st_size > static_cast<off_t>(kMaxTokenBytes)) return failed(too_large());
  Result<std::string> bytes = read_up_to(file.get(), kMaxTokenBytes);
  if (!bytes) return failed("the token file cannot be read: " + bytes.error());
  if (bytes.value().size() > kMaxTokenBytes) return failed(too_large());
  if (bytes.value().empty()) return Outcome{};
  return Outcome::found(std::move(bytes).value());
}

Outcome TokenFile::write(std::string_view token) {
  std::error_code ec;
  if (!folder_.parent_path().empty())
    std::filesystem::create_directories(folder_.parent_path(), ec);
  if (ec) return failed("the secrets folder cannot be made: " + ec.message());
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    return failed("the secrets folder cannot be made: " + system_text(errno));
  }
  Folder folder = open_folder(folder_, owner_);
  if (folder.missing) return failed("the secrets folder cannot be made: " + system_text(ENOENT));
  if (folder.error) return failed(*folder.error);
  const int dir = folder.fd.get();
  // The folder itself, never what a link points at (it was opened without following one).
  if (::fchmod(dir, 0700) != 0) return failed("the secrets folder: " + system_text(errno));
  // A ".part" left by an interrupted write is removed, never reused: O_EXCL below then
  // guarantees the file written is a new one, created 0600 by us.
  if (::unlinkat(dir, kTempName, 0) != 0 && errno != ENOENT) {
    return failed("the old temporary token file cannot be removed: " + system_text(errno));
  }
  os::UniqueFd file(
      ::openat(dir, kTempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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
  if (::renameat(dir, kTempName, dir, kFileName) != 0) {
    return failed("the token file cannot be replaced: " + system_text(errno));
  }
  flush(dir);
  return Outcome{};
}

Outcome TokenFile::erase() {
  Folder folder = open_folder(folder_, owner_);
  if (folder.missing) return Outcome{};
  if (folder.error) return failed(*folder.error);
  if (::unlinkat(folder.fd.get(), kFileName, 0) != 0 && errno != ENOENT) {
    return failed("the token file cannot be removed: " + system_text(errno));
  }
  return Outcome{};
}

}  // namespace pel::credstore
