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
  // For a file of a folder: its place from the folder's name on, joined by "/"
  // ("Reports/2024/a.docx"); empty for a file given by itself.
  std::string place = {};
};

// A file found in a folder, and its place from the folder's name on.
struct FolderFile {
  std::filesystem::path path;
  std::string place;
};

struct FolderListing {
  std::vector<FolderFile> files;
  std::size_t left = 0;  // files past the limit, not listed
};

// How many files of a dropped or chosen folder are handed over at most.
inline constexpr std::size_t kFolderFileLimit = 2000;

// The files under each of folders, subfolders included, in name order at every level, each
// placed from its folder's name on; a path that is a file itself is listed under its own name.
// Symbolic links to folders inside are not followed (a loop cannot hold the walk; a given path
// that is a link to a folder is that folder, under the link's name), folders that cannot
// be read are passed over, and the walk goes at most 32 folders deep. At most `limit` files are
// listed; the others are counted in `left`.
FolderListing list_folders(std::span<const std::filesystem::path> folders, std::size_t limit);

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

  // Registers the readable regular files of a listing for window, as hand_over does, each with
  // its place in the folder.
  std::vector<DroppedFile> hand_over(std::string_view window, const FolderListing& listing);

  // The path registered under token for window. The token is forgotten by asking, whatever the
  // answer; nothing for a token that is unknown, already used or another window's.
  std::optional<std::filesystem::path> take(std::string_view window, std::string_view token);

 private:
  struct Entry {
    std::string window;
    std::filesystem::path path;
  };

  std::string fresh_token();
  std::optional<DroppedFile> enter(std::string_view window, const std::filesystem::path& path);

  RandomBytes random_;
  Inspect inspect_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// What the page of a window receives for a drop: the point in the view and each file's address,
// name, size, type and, for a file of a folder, its place. `left` is there for a drop that held
// a folder: the number of its files past the limit.
nlohmann::ordered_json file_drop_payload(int x, int y, std::span<const DroppedFile> files,
                                         std::optional<std::size_t> left = std::nullopt);

// The files of a chosen folder as a page receives them: as a drop's, without a point.
nlohmann::ordered_json folder_payload(std::span<const DroppedFile> files, std::size_t left);

}  // namespace pel::desktop
