#include "batchout/batch_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "batchout/sanitize_name.h"
#include "os/atomic_write.h"
#include "os/user_dirs.h"

namespace pel::batchout {
namespace {

// Every component is valid UTF-8 (HOME is only used when it is, names come out of
// sanitize_name), so the path's text is shown as it is.
std::string shown(const std::filesystem::path& p) { return p.string(); }

Result<std::filesystem::path> make_folder(const std::filesystem::path& home,
                                          const std::string& folder) {
  const std::filesystem::path dir = batch_root(home) / sanitize_name(folder);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    const std::string unwritable = unwritable_folder_text(ec.value(), dir);
    if (!unwritable.empty()) return err(unwritable);
    return err("could not create " + shown(dir) + ": " + ec.message());
  }
  return dir;
}

// What a check writes: enough for a full disk to refuse it, little enough to cost nothing.
constexpr std::size_t kCheckBytes = 64 * 1024;

// Writes a file in `dir`, flushes it and removes it; answers the error number of the step that
// failed, 0 when none did. The name is a temporary file's (".pelundra-check.<six>.part"), so
// one a killed process left is removed with the others at the next start.
int write_check(const std::filesystem::path& dir) {
  static std::atomic<unsigned> counter{0};
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned n = static_cast<unsigned>(::getpid()) * 7919u + counter.fetch_add(1);
    std::string tag;
    for (int i = 0; i < 6; ++i, n /= 36) tag += kDigits[n % 36];
    const std::filesystem::path probe = dir / (".pelundra-check." + tag + ".part");
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    const std::string block(kCheckBytes, '\0');
    int error = 0;
    if (Status w = os::write_all(fd, block); !w) error = errno != 0 ? errno : EIO;
    if (error == 0 && ::fdatasync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    ::unlink(probe.c_str());
    return error;
  }
  return EEXIST;
}

}  // namespace

std::string unwritable_folder_text(int error_number, const std::filesystem::path& dir) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full: " + shown(dir);
    case EROFS:
    case EACCES:
    case EPERM:
      return "not writable: " + shown(dir);
    default:
      return {};
  }
}

std::filesystem::path batch_root(const std::filesystem::path& home) {
  const std::filesystem::path documents = home / "Documents";
  std::error_code ec;
  if (std::filesystem::is_directory(documents, ec)) return documents / "Pelundra";
  return home / "Pelundra";
}

Result<std::string> create_batch_folder(const std::filesystem::path& home,
                                        const std::string& folder) {
  auto dir = make_folder(home, folder);
  if (!dir) return err(dir.error());
  // Checked before any row is translated: a folder that cannot take the output would only say
  // so once the whole file was done.
  if (const int error = write_check(dir.value()); error != 0) {
    const std::string unwritable = unwritable_folder_text(error, dir.value());
    if (!unwritable.empty()) return err(unwritable);
    return err("could not write " + shown(dir.value()) + ": " +
               std::system_category().message(error));
  }
  return shown(dir.value());
}

Result<std::string> create_batch_folder(const std::string& folder) {
  return create_batch_folder(os::home_folder(), folder);
}

bool WrittenFiles::contains(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  return paths_.contains(path);
}

void WrittenFiles::add(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
}

Result<std::string> write_batch_file(const std::filesystem::path& home,
                                     const BatchWriteRequest& request, WrittenFiles& written) {
  auto dir = make_folder(home, request.folder);
  if (!dir) return err(dir.error());
  std::filesystem::path final_path = dir.value() / sanitize_name(request.name);
  // A correction names the file the row was written to, which may be a numbered name longer
  // than a cut one; made safe again, it would be cut to another name and the row's own file
  // would keep the old text. Only a name this process wrote there is taken as it is.
  if (request.replace) {
    const std::filesystem::path named = dir.value() / request.name;
    if (named.parent_path() == dir.value() && written.contains(named)) final_path = named;
  }

  std::optional<std::string_view> content;
  if (request.text) {
    content = *request.text;
  } else if (request.bytes) {
    content = std::string_view(reinterpret_cast<const char*>(request.bytes->data()),
                               request.bytes->size());
  }
  // Two rows whose names differ only in what is made safe ("q?.txt", "q*.txt"), or a file the
  // user keeps there, must never lose their file to another write: only a correction replaces,
  // and only a file of this process.
  os::NewFileWrite result;
  if (request.replace && written.contains(final_path)) {
    result = {final_path, os::write_file_atomically(final_path, content)};
  } else {
    result = os::write_new_file_atomically(final_path, content, 2);
  }
  if (!result.failure) {
    written.add(result.path);
    return shown(result.path);
  }
  const std::string unwritable = unwritable_folder_text(result.failure->error_number, dir.value());
  if (!unwritable.empty()) return err(unwritable);
  // The messages name the final path even when the temporary file is what failed.
  const char* verb = "could not write ";
  if (result.failure->stage == os::AtomicWriteFailure::Stage::flush) verb = "could not flush ";
  if (result.failure->stage == os::AtomicWriteFailure::Stage::finish) verb = "could not finish ";
  return err(verb + shown(final_path) + ": " + result.failure->error);
}

Result<std::string> write_batch_file(const BatchWriteRequest& request) {
  static WrittenFiles written;
  return write_batch_file(os::home_folder(), request, written);
}

Status reveal_folder(const std::filesystem::path& home, const std::string& folder,
                     const os::WatchedStart& start) {
  const std::filesystem::path dir = batch_root(home) / sanitize_name(folder);
  Status opened = os::open_with_desktop(shown(dir), start);
  if (!opened) return err("could not open the folder: " + opened.error());
  return ok();
}

Status reveal_folder(const std::string& folder) {
  return reveal_folder(os::home_folder(), folder, os::watched_process_start(kRevealWatch));
}

}  // namespace pel::batchout
