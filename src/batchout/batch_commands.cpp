#include "batchout/batch_commands.h"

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
  if (ec) return err("could not create " + shown(dir) + ": " + ec.message());
  return dir;
}

}  // namespace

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
