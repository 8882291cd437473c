#pragma once
// Bodies of the batch output commands. Each takes the home folder it works under; the overloads
// without it read HOME at the moment of the call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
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
};

// batch_open_folder: creates batch_root/<folder> with its parents; answers its path.
Result<std::string> create_batch_folder(const std::filesystem::path& home,
                                        const std::string& folder);
Result<std::string> create_batch_folder(const std::string& folder);

// batch_write: writes the file atomically; answers the final path.
Result<std::string> write_batch_file(const std::filesystem::path& home,
                                     const BatchWriteRequest& request);
Result<std::string> write_batch_file(const BatchWriteRequest& request);

// batch_reveal: starts "xdg-open <batch_root>/<folder>"; the folder is neither created nor
// checked. xdg-open that ends unsuccessfully while it is watched has opened nothing (no file
// manager, no method for folders): that is an error. One that ends well or still runs by then
// (a file manager in the foreground) counts as having opened the folder.
Status reveal_folder(const std::filesystem::path& home, const std::string& folder,
                     const os::WatchedStart& start);
Status reveal_folder(const std::string& folder);

// How long the overload without a starter watches xdg-open.
inline constexpr std::chrono::milliseconds kRevealWatch{5000};

// <home>/Documents/Pelundra when <home>/Documents is a directory right now (a symbolic link to
// one counts), else <home>/Pelundra.
std::filesystem::path batch_root(const std::filesystem::path& home);

}  // namespace pel::batchout
