#pragma once
// Bodies of the batch output commands. Each takes the home folder it works under; the overloads
// without it read HOME at the moment of the call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/process.h"
#include "util/json.h"
#include "util/result.h"

namespace pel::batchout {

struct BatchWriteRequest {
  std::string folder;
  std::string name;
  std::optional<std::string> text;                 // wins over bytes when present
  std::optional<std::vector<std::uint8_t>> bytes;  // one JSON integer 0..255 per byte
  // A correction of a file this process wrote: it replaces that file. Without it, or for any
  // other file, the write takes a name of its own.
  bool replace = false;
};

// The files the batch writes of this process made, the only ones a batch write may replace.
class WrittenFiles {
 public:
  bool contains(const std::filesystem::path& path) const;
  void add(const std::filesystem::path& path);

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
};

// batch_open_folder: creates batch_root/<folder> with its parents and checks that a file can be
// written there (one is written, flushed and removed); answers its path. A folder that cannot
// take a file fails with the words of unwritable_folder_text.
Result<std::string> create_batch_folder(const std::filesystem::path& home,
                                        const std::string& folder);
Result<std::string> create_batch_folder(const std::string& folder);

// batch_write: writes the file atomically and answers the path it took. A file already there is
// never replaced, unless the request is a correction of one that `written` holds: the new file
// takes "<stem> (2)<extension>", "<stem> (3)<extension>"... instead. A write that fails because
// the folder cannot take a file fails with the words of unwritable_folder_text.
Result<std::string> write_batch_file(const std::filesystem::path& home,
                                     const BatchWriteRequest& request, WrittenFiles& written);
Result<std::string> write_batch_file(const BatchWriteRequest& request);

// What a folder that cannot take a file fails with, by the error number that stopped it: "the
// disk is full: <dir>" (no space, or the user's quota is used up), "not writable: <dir>" (a
// read-only file system, no permission); empty for any other error. The pages put these in
// words for people.
std::string unwritable_folder_text(int error_number, const std::filesystem::path& dir);

// batch_reveal: starts "xdg-open <batch_root>/<folder>"; the folder is neither created nor
// checked. xdg-open that ends unsuccessfully has opened nothing (no file manager, no method for
// folders): that is an error. One that ends well counts as having opened the folder; one that
// is still running when the watch ends (a file manager in the foreground) too.
Status reveal_folder(const std::filesystem::path& home, const std::string& folder,
                     const os::WatchedStart& start);
Status reveal_folder(const std::string& folder);

// How long the overload without a starter watches xdg-open: until it ends. Where it fails only
// after a long search for a program (some desktops take more than 5 s), that failure still
// has to be told.
inline constexpr std::chrono::hours kRevealWatch{24};

// <home>/Documents/Pelundra when <home>/Documents is a directory right now (a symbolic link to
// one counts), else <home>/Pelundra.
std::filesystem::path batch_root(const std::filesystem::path& home);

}  // namespace pel::batchout
