#include "desktop/dropped_files.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "desktop/ipc.h"

namespace pel::desktop {
namespace {

// Only A–Z are folded, so other bytes, non-ASCII included, must match exactly; unequal sizes give
// false before any byte is compared.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// -1 marks a character that is not a hex digit; local_file_path treats it as a bad escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The kinds the views open, and archives (which none does), with the types a browser gives
// such files.
constexpr std::array<std::pair<std::string_view, std::string_view>, 33> kTypes{{
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"epub", "application/epub+zip"},
    {"xlf", "application/xliff+xml"},
    {"xliff", "application/xliff+xml"},
    {"rtf", "application/rtf"},
    {"srt", "application/x-subrip"},
    {"vtt", "text/vtt"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"mp4", "video/mp4"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"avi", "video/x-msvideo"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"m4a", "audio/mp4"},
    {"flac", "audio/flac"},
    {"ogg", "audio/ogg"},
    {"aac", "audio/aac"},
    {"zip", "application/zip"},
}};

}  // namespace

std::optional<std::filesystem::path> local_file_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || !equals_ascii_nocase(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !equals_ascii_nocase(host, "localhost")) return std::nullopt;
  // The slash is kept, so the decoded path is always absolute.
  rest = rest.substr(slash);
  // A fragment has no place in a file's address; an escaped slash would change which folders
  // the path goes through.
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    // An escape needs two more characters: "/a%4" ends with only one after '%' and is refused.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex_value(rest[i + 1]);
    const int lo = hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%20" gives 2*16+0 = 32, a space; "%00" and "%2F" decode to NUL and '/' and are refused.
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0' || c == '/') return std::nullopt;
    path.push_back(c);
    // Skips the two hex digits; the loop's own increment then moves past the escape.
    i += 2;
  }
  return std::filesystem::path(std::move(path));
}

std::string_view dropped_file_type(std::string_view name) {
  // Only the text after the last dot counts: "a.tar.gz" looks up "gz" and gets empty, "notes." and
  // "README" get empty, while ".md" yields "md" and so text/markdown.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  const std::string_view ext = name.substr(dot + 1);
  for (const auto& [e, type] : kTypes) {
    if (equals_ascii_nocase(e, ext)) return type;
  }
  return {};
}

DroppedFiles::DroppedFiles(RandomBytes random, Inspect inspect)
    : random_(std::move(random)), inspect_(std::move(inspect)) {}

std::optional<DroppedFile> DroppedFiles::enter(std::string_view window,
                                               const std::filesystem::path& path) {
  // Anything that cannot be inspected or is not a regular file yields nothing, and nothing is
  // registered for it.
  Result<FileFacts> facts = inspect_(path);
  if (!facts || facts.value().kind != FileKind::Regular) return std::nullopt;
  DroppedFile file;
  file.token = fresh_token();
  file.name = path.filename().string();
  file.size = facts.value().size;
  file.type = std::string(dropped_file_type(file.name));
  entries_.emplace(file.token, Entry{std::string(window), path});
  return file;
}

std::vector<DroppedFile> DroppedFiles::hand_over(std::string_view window,
                                                 std::span<const std::filesystem::path> paths) {
  // Only this window's unread tokens are dropped; other windows' drops stay readable.
  std::erase_if(entries_, [&](const auto& e) { return e.second.window == window; });
  std::vector<DroppedFile> files;
  for (const std::filesystem::path& path : paths) {
    if (std::optional<DroppedFile> file = enter(window, path)) files.push_back(std::move(*file));
  }
  return files;
}

std::vector<DroppedFile> DroppedFiles::hand_over(std::string_view window,
                                                 const FolderListing& listing) {
  std::erase_if(entries_, [&](const auto& e) { return e.second.window == window; });
  std::vector<DroppedFile> files;
  for (const FolderFile& f : listing.files) {
    if (std::optional<DroppedFile> file = enter(window, f.path)) {
      // enter leaves place empty, so it is set here, and only for a file that was registered.
      file->place = f.place;
      files.push_back(std::move(*file));
    }
  }
  return files;
}

namespace {

// The given folder is depth 1, so folders down to depth 32 are read; files deeper down are neither
// listed nor counted in left.
constexpr int kFolderDepthLimit = 32;

void walk_folder(const std::filesystem::path& folder, const std::string& place, int depth,
                 std::size_t limit, FolderListing& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // skip_permission_denied lets an unreadable folder read as empty; any other error stops the
  // loop, keeping the entries gathered so far.
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  // Sorting by path comparison, not the order the system returns, gives the same listing on every
  // run.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& entry : entries) {
    const std::string inner = place + "/" + entry.path().filename().string();
    std::error_code kind_ec;
    // The link test comes first so a link to a folder is never entered; a link to a regular file
    // still passes is_regular_file, which follows links, and is listed.
    const bool link = entry.is_symlink(kind_ec);
    if (!link && entry.is_directory(kind_ec)) {
      if (depth < kFolderDepthLimit) walk_folder(entry.path(), inner, depth + 1, limit, out);
    } else if (entry.is_regular_file(kind_ec)) {
      // Past the limit the walk goes on, so left counts every further file within the depth limit.
      if (out.files.size() < limit) {
        out.files.push_back({entry.path(), inner});
      } else {
        ++out.left;
      }
    }
  }
}

}  // namespace

FolderListing list_folders(std::span<const std::filesystem::path> folders, std::size_t limit) {
  FolderListing out;
  for (const std::filesystem::path& folder : folders) {
    // A path ending in a slash has no file name: "docs/" becomes "docs", so the place starts with
    // "docs" and not an empty name.
    const std::filesystem::path clean = folder.has_filename() ? folder : folder.parent_path();
    const std::string name = clean.filename().string();
    std::error_code ec;
    // The folder given is followed when it is a link (the person chose or dropped it); the
    // links inside it are not.
    if (std::filesystem::is_directory(clean, ec)) {
      walk_folder(clean, name, 1, limit, out);
    } else if (std::filesystem::is_regular_file(clean, ec)) {
      if (out.files.size() < limit) {
        out.files.push_back({clean, name});
      } else {
        ++out.left;
      }
    }
  }
  return out;
}

std::optional<std::filesystem::path> DroppedFiles::take(std::string_view window,
                                                        std::string_view token) {
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  // The entry is erased before the window check, so another window's request also uses the token
  // up.
  Entry entry = std::move(it->second);
  entries_.erase(it);
  if (entry.window != window) return std::nullopt;
  return std::move(entry.path);
}

std::string DroppedFiles::fresh_token() {
  static constexpr char kHex[] = "0123456789abcdef";
  for (;;) {
    std::array<unsigned char, 16> bytes{};
    // 16 random bytes become 32 lowercase hex characters, the byte 0xA7 giving "a7".
    random_(bytes);
    std::string token;
    for (unsigned char b : bytes) {
      token.push_back(kHex[b >> 4]);
      token.push_back(kHex[b & 15]);
    }
    // A token equal to one still registered is drawn again.
    if (!entries_.count(token)) return token;
  }
}

namespace {

nlohmann::ordered_json file_list(std::span<const DroppedFile> files) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const DroppedFile& f : files) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    // The address is kOrigin followed by kDroppedFilesPath and the token; take later receives that
    // token.
    entry["url"] = std::string(kOrigin) + std::string(kDroppedFilesPath) + f.token;
    entry["name"] = f.name;
    entry["size"] = f.size;
    entry["type"] = f.type;
    // "path" appears only for files that came from a folder.
    if (!f.place.empty()) entry["path"] = f.place;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

nlohmann::ordered_json file_drop_payload(int x, int y, std::span<const DroppedFile> files,
                                         std::optional<std::size_t> left) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["x"] = x;
  payload["y"] = y;
  payload["files"] = file_list(files);
  // "left" is written whenever a count is given, zero included, and left out for a drop without a
  // folder.
  if (left) payload["left"] = *left;
  return payload;
}

nlohmann::ordered_json folder_payload(std::span<const DroppedFile> files, std::size_t left) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["files"] = file_list(files);
  // A chosen folder always carries "left", zero included.
  payload["left"] = left;
  return payload;
}

}  // namespace pel::desktop
