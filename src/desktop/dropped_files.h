#pragma once
// Files dropped on a window from another application, handed to the window's page. The page never
// names a path: each dropped file is registered under a fresh random token, and the page reads it
// once from our own scheme under kDroppedFilesPath. A token belongs to the window the file was
// dropped on; it is forgotten when it is asked for and when the next drop on that window comes.
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace pel::desktop {

// Where a dropped file is read from: "pelundra://localhost/dropped/<token>".
inline constexpr std::string_view kDroppedFilesPath = "/dropped/";

// The local path a "file://" entry of a text/uri-list names: no host or "localhost", an absolute,
// percent-decoded path. Nothing for other schemes and hosts, bad escapes and embedded NULs.
std::optional<std::filesystem::path> local_file_path(std::string_view uri);

// The MIME type a page sees on a file of this name, by its extension; empty when unknown.
std::string_view dropped_file_type(std::string_view name);

enum class FileKind { Regular, Directory, Other };

struct FileFacts {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
};

// One file handed to a page.
struct DroppedFile {
  std::string token;
  std::string name;  // the last component of the path
  std::uint64_t size = 0;
  std::string type;  // dropped_file_type of the name
};

class DroppedFiles {
 public:
  // Fills the span with unpredictable bytes.
  using RandomBytes = std::function<void(std::span<unsigned char>)>;
  // What the file at a path is (symbolic links followed); an error when it cannot be read.
  using Inspect = std::function<Result<FileFacts>(const std::filesystem::path&)>;

  DroppedFiles(RandomBytes random, Inspect inspect);

  // Registers the readable regular files among paths for window, in their order; directories,
  // other non-regular files and paths that cannot be inspected are left out. What an earlier drop
  // on window left unread is forgotten.
  std::vector<DroppedFile> hand_over(std::string_view window,
                                     std::span<const std::filesystem::path> paths);

  // The path registered under token for window. The token is forgotten by asking, whatever the
  // answer; nothing for a token that is unknown, already used or another window's.
  std::optional<std::filesystem::path> take(std::string_view window, std::string_view token);

 private:
  struct Entry {
    std::string window;
    std::filesystem::path path;
  };

  std::string fresh_token();

  RandomBytes random_;
  Inspect inspect_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// What the page of a window receives for a drop: the point in the view and each file's address,
// name, size and type.
nlohmann::ordered_json file_drop_payload(int x, int y, std::span<const DroppedFile> files);

}  // namespace pel::desktop
