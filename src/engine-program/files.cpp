/*
 * Reads a whole input file as bytes and accepts it only as valid UTF-8, and writes an output file
 * with mode 0600 without following a symbolic link at its path. Both use a small descriptor holder
 * that closes on scope exit. Both report errors as the path followed by the errno text.
 */
#include "engine-program/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/utf8.h"

namespace pel::engine_program {
namespace {

std::string system_error(const std::string& path) { return path + ": " + std::strerror(errno); }

// Owns one descriptor and closes it on destruction unless it is negative; setting fd to -1 hands
// the close to the caller.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_input_text(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return err("cannot read the input file " + system_error(path));
  std::string text;
  char buf[65536];
  // Reads until end of file and retries on EINTR; a short read just appends and goes on.
  while (true) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return err("cannot read the input file " + system_error(path));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (!os::is_valid_utf8(text)) return err("the input file is not UTF-8 text");
  return text;
}

Status write_output_file(const std::string& path, std::string_view bytes) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) return err("cannot write the output file " + system_error(path));
  // A file that was already there keeps its mode otherwise.
  (void)::fchmod(f.fd, 0600);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return err("cannot write the output file " + system_error(path));
    done += static_cast<std::size_t>(n);
  }
  // The close is checked because a deferred write error can surface only there; exchange stops the
  // destructor from closing a second time.
  if (::close(std::exchange(f.fd, -1)) != 0) {
    return err("cannot write the output file " + system_error(path));
  }
  return ok();
}

}  // namespace pel::engine_program
