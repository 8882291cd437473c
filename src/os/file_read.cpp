/*
 * Reads files whole. read_to_end appends 64 KiB chunks from a descriptor until end of file.
 * read_file_if_present opens the path and turns a missing file into an empty optional.
 * read_whole_file turns that empty optional back into the ENOENT error text.
 */
#include "os/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/process.h"

namespace pel::os {

Result<std::string> read_to_end(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried; only a real error or end of file ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::system_category().message(errno));
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return err(std::system_category().message(errno));
  }
  Result<std::string> bytes = read_to_end(fd.get());
  if (!bytes) return err(bytes.error());
  return std::optional<std::string>(std::move(bytes.value()));
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  Result<std::optional<std::string>> bytes = read_file_if_present(path);
  if (!bytes) return err(bytes.error());
  if (!bytes.value()) return err(std::system_category().message(ENOENT));
  return std::move(*bytes.value());
}

}  // namespace pel::os
