#include "os/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "os/process.h"

namespace pel::os {
namespace {

std::string error_text(int error) { return std::system_category().message(error); }

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kRandom = 6;
constexpr std::string_view kSuffix = ".part";

// Removes the temporary file of a write that failed; what it held is of no use to anyone.
struct TempGuard {
  std::filesystem::path path;
  bool keep = false;
  ~TempGuard() {
    if (!keep) ::unlink(path.c_str());
  }
};

// fsync, retried only when interrupted: after a failed flush Linux may already have marked the
// pages clean, so retrying on any other error could report success for lost data.
int flush_to_disk(FlushFunction flush, int fd) {
  for (;;) {
    int rc = flush != nullptr ? flush(fd) : ::fsync(fd);
    if (rc == 0 || errno != EINTR) return rc;
  }
}

std::optional<AtomicWriteFailure> fail(AtomicWriteFailure::Stage stage, int error_number) {
  return AtomicWriteFailure{stage, error_text(error_number), error_number};
}

// A step that answers the system's text failed: errno still holds the number it was made from.
std::optional<AtomicWriteFailure> fail(AtomicWriteFailure::Stage stage, const std::string& error) {
  const int error_number = errno;
  return AtomicWriteFailure{stage, error, error_number};
}

// Removes the stale temporary files directly in the open folder `dir`; with `subfolders`, also
// those in each folder inside it (entered only when it is a real folder, never through a link).
std::size_t sweep(int dir, std::time_t cutoff, bool subfolders) {
  // fdopendir takes the descriptor over; a duplicate keeps `dir` usable for the *at calls.
  UniqueFd copy(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(copy.get()), &::closedir);
  if (!listing) return 0;
  (void)copy.release();  // closed with the listing now
  std::vector<std::string> inner;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (subfolders) inner.emplace_back(name);
      continue;
    }
    // Only this user's own regular files: a link of that name is not followed, and what another
    // user put there is theirs.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || !is_temporary_name(name)) continue;
    if (st.st_mtime >= cutoff) continue;
    if (::unlinkat(dir, entry->d_name, 0) == 0) ++removed;
  }
  listing.reset();
  for (const std::string& name : inner) {
    UniqueFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.valid()) removed += sweep(sub.get(), cutoff, false);
  }
  return removed;
}

}  // namespace

Result<TemporaryFile> create_temporary_beside(const std::filesystem::path& final_path,
                                              std::size_t spare) {
  constexpr std::size_t kFixed = 2 + kRandom + kSuffix.size();  // the two dots, noise, ".part"
  const std::string whole = final_path.filename().string();
  if (spare + kFixed >= kNameMax) return err("no room for a temporary name");
  std::size_t keep = std::min(whole.size(), kNameMax - spare - kFixed);
  // Cut at the start of a character (continuation bytes are 10xxxxxx): the name is handed on
  // as text, and half a character would make it none.
  while (keep > 0 && keep < whole.size() &&
         (static_cast<unsigned char>(whole[keep]) & 0xC0) == 0x80)
    --keep;
  const std::string stem = "." + whole.substr(0, keep) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char noise[kRandom];
    if (::getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
      if (errno == EINTR) continue;
      return err(error_text(errno));
    }
    std::string name = stem;
    for (unsigned char b : noise) name += kAlphabet[b % kAlphabet.size()];
    name += kSuffix;
    std::filesystem::path temp = final_path.parent_path() / name;
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.valid()) return TemporaryFile{std::move(temp), std::move(fd)};
    if (errno != EEXIST) return err(error_text(errno));
  }
  return err("no free temporary name beside " + final_path.string());
}

bool is_temporary_name(std::string_view name) {
  // ".<name>." + six characters + ".part" at the least, and a final name of one character.
  constexpr std::size_t kShortest = 3 + kRandom + kSuffix.size();
  if (name.size() < kShortest || name.front() != '.' || !name.ends_with(kSuffix)) return false;
  const std::string_view noise = name.substr(name.size() - kSuffix.size() - kRandom, kRandom);
  if (noise.find_first_not_of(kAlphabet) != std::string_view::npos) return false;
  // The stem ends with a dot after the final name (or the part of it that fits); names cut at
  // exactly 255 bytes, without that dot, are what earlier versions left.
  const char before = name[name.size() - kSuffix.size() - kRandom - 1];
  return before == '.' || name.size() == kNameMax;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     std::chrono::system_clock::time_point now,
                                     std::chrono::seconds min_age, bool subfolders) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return 0;
  return sweep(dir.get(), std::chrono::system_clock::to_time_t(now - min_age), subfolders);
}

std::string numbered_name(std::string_view name, unsigned n) {
  const std::size_t dot = name.rfind('.');
  const std::size_t cut = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return std::string(name.substr(0, cut)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(cut));
}

Result<std::filesystem::path> move_into_place(const std::filesystem::path& temp,
                                              const std::filesystem::path& final_path,
                                              unsigned first_number) {
  constexpr unsigned kMaxNumber = 999;
  const std::string name = final_path.filename().string();
  std::filesystem::path candidate = final_path;
  for (unsigned n = first_number;; ++n) {
    // RENAME_NOREPLACE: the check for a free name and the move are one step, so a file that
    // appears meanwhile is never replaced.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      return candidate;
    }
    if (errno != EEXIST) return err(error_text(errno));
    if (n > kMaxNumber) return err("no free name for " + final_path.string());
    candidate = final_path.parent_path() / numbered_name(name, n);
  }
}

namespace {

// Writes the content to a temporary file of its own beside `final_path`, flushes and closes it,
// and hands it to `place`, which gives it its final name (or fails, leaving it in place); the
// temporary file is removed on any failure. Then the folder is flushed too. Answers the path
// `place` gave.
template <typename Place>
NewFileWrite write_and_place(const std::filesystem::path& final_path,
                             std::optional<std::string_view> content, FlushFunction flush,
                             Place place) {
  using Stage = AtomicWriteFailure::Stage;
  auto created = create_temporary_beside(final_path);
  if (!created) return {{}, fail(Stage::write, created.error())};
  auto [temp, file] = std::move(created).value();
  TempGuard guard{temp};
  if (!content) return {{}, AtomicWriteFailure{Stage::write, "nothing to write"}};

  if (Status written = write_all(file.get(), *content); !written) {
    return {{}, fail(Stage::write, written.error())};
  }
  if (flush_to_disk(flush, file.get()) != 0) return {{}, fail(Stage::flush, errno)};
  // close reports its own result: a deferred write error can surface here.
  if (::close(file.release()) != 0) return {{}, fail(Stage::finish, errno)};
  Result<std::filesystem::path> placed = place(temp);
  if (!placed) return {{}, fail(Stage::finish, placed.error())};
  guard.keep = true;  // moved: the name is the final file's now

  // Make the new name durable too. The file is in place already, so a failure here is not
  // reported as a failed write.
  std::filesystem::path folder = final_path.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) flush_to_disk(flush, dir.get());
  return {std::move(placed).value(), std::nullopt};
}

}  // namespace

std::optional<AtomicWriteFailure> write_file_atomically(const std::filesystem::path& final_path,
                                                        std::optional<std::string_view> content,
                                                        FlushFunction flush) {
  return write_and_place(final_path, content, flush,
                         [&](const std::filesystem::path& temp) -> Result<std::filesystem::path> {
                           if (::rename(temp.c_str(), final_path.c_str()) != 0)
                             return err(error_text(errno));
                           return final_path;
                         })
      .failure;
}

NewFileWrite write_new_file_atomically(const std::filesystem::path& final_path,
                                       std::optional<std::string_view> content,
                                       unsigned first_number, FlushFunction flush) {
  return write_and_place(final_path, content, flush, [&](const std::filesystem::path& temp) {
    return move_into_place(temp, final_path, first_number);
  });
}

}  // namespace pel::os
