#pragma once
// The one atomic file writer (batch output, job files).
//
// The content goes to a temporary file of its own in the same folder (".<final>.<random>.part",
// created exclusively, so no other write in this or another process shares it), is flushed to
// stable storage, and then replaces the final file by a rename, after which the folder is flushed
// too. The final file only ever changes by that rename, so it is either absent, the previous
// whole version or the whole version of one write; a failed write removes its temporary file,
// and the one a killed writer leaves is removed at the next start (remove_stale_temporaries).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/process.h"
#include "util/result.h"

namespace pel::os {

struct AtomicWriteFailure {
  enum class Stage {
    write,   // opening the temporary file, or writing it (also "nothing to write")
    flush,   // flushing it to stable storage
    finish,  // closing it or renaming it over the final file
  };
  Stage stage;
  std::string error;     // the system's error text
  int error_number = 0;  // the system's error number; 0 where the failure is not one of its
};

// A new, empty temporary file beside `final_path`, created exclusively under a name no other
// writer (in this or another process) can be using: ".<final name>.<six random characters>.part",
// the final name cut short where the whole would exceed the file system's 255 bytes less
// `spare`, which a caller keeps free for a name it derives from the temporary one (WebKit writes
// a download to "<destination>.wkdownload" first).
struct TemporaryFile {
  std::filesystem::path path;
  UniqueFd fd;
};
Result<TemporaryFile> create_temporary_beside(const std::filesystem::path& final_path,
                                              std::size_t spare = 0);

// Stands in for fsync(2) in tests; returns 0 or -1 with errno set.
using FlushFunction = int (*)(int fd);

// Moves a finished file from its temporary name to `final_path` without ever replacing a file:
// when that name is taken, to "<stem> (<first_number>)<extension>", the next number, ... the
// first free one. Returns the path it took; the temporary file stays where it is on failure.
Result<std::filesystem::path> move_into_place(const std::filesystem::path& temp,
                                              const std::filesystem::path& final_path,
                                              unsigned first_number = 1);

// "report.txt" with n = 2 is "report (2).txt"; a name without an extension, or one that is only
// a leading dot and a word (".profile"), gets the number at its end.
std::string numbered_name(std::string_view name, unsigned n);

// True for the names of the temporary files made here (and by the page downloads):
// ".<final name>.<six letters or digits>.part", or such a name cut short near 255 bytes.
bool is_temporary_name(std::string_view name);

// Removes the temporary files a killed or crashed writer left in `folder` (and, with
// `subfolders`, in the folders directly inside it): this user's regular files with a temporary
// name, last changed at least `min_age` before `now`. Nothing follows a link; other names,
// other users' files and recent ones, which a running writer may still own, stay. Returns how
// many were removed; a folder that cannot be read removes nothing.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     std::chrono::system_clock::time_point now,
                                     std::chrono::seconds min_age, bool subfolders);

// Writes `content` to `final_path`. With no content the write fails with "nothing to write"
// (after the temporary file could be made, so a folder that cannot take it fails as such).
std::optional<AtomicWriteFailure> write_file_atomically(const std::filesystem::path& final_path,
                                                        std::optional<std::string_view> content,
                                                        FlushFunction flush = nullptr);

// The path a write that never replaces a file took, or why it failed.
struct NewFileWrite {
  std::filesystem::path path;
  std::optional<AtomicWriteFailure> failure;
};

// Writes `content` like write_file_atomically, but never over an existing file: the finished
// file takes `final_path` or, when that name is taken, the first free numbered name from
// `first_number` on (move_into_place).
NewFileWrite write_new_file_atomically(const std::filesystem::path& final_path,
                                       std::optional<std::string_view> content,
                                       unsigned first_number, FlushFunction flush = nullptr);

}  // namespace pel::os
