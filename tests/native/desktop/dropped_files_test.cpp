// Files dropped on a window: which URIs name local files, and the registry of one-time tokens
// through which a page reads them.

#include "desktop/dropped_files.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testfs/temp_dir.h"

namespace pel::desktop {
namespace {

using std::filesystem::path;

TEST(DroppedFiles, TakesOnlyLocalFileUris) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///home/ana/letter.docx", "/home/ana/letter.docx"},
      {"file://localhost/home/ana/a.pdf", "/home/ana/a.pdf"},
      {"FILE://LocalHost/tmp/x", "/tmp/x"},
      {"file:///home/ana/Mes%20documents/r%C3%A9sum%C3%A9.docx",
       "/home/ana/Mes documents/r\xC3\xA9sum\xC3\xA9.docx"},
      {"file:///tmp/100%25.txt", "/tmp/100%.txt"},
      // A file on another machine, or not a file at all.
      {"file://fileserver/share/a.docx", std::nullopt},
      {"https://example.test/a.docx", std::nullopt},
      {"smb://fileserver/share/a.docx", std::nullopt},
      {"file:relative/a.docx", std::nullopt},
      {"file://", std::nullopt},
      // Escapes that are broken or would change the path's meaning.
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a%00.docx", std::nullopt},
      {"file:///tmp/..%2Fetc%2Fpasswd", std::nullopt},
      {"file:///tmp/a.docx#page=2", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<path> got = local_file_path(c.uri);
    if (c.path) {
      ASSERT_TRUE(got) << c.uri;
      EXPECT_EQ(got->string(), *c.path) << c.uri;
    } else {
      EXPECT_FALSE(got) << c.uri << " gave " << got->string();
    }
  }
}

TEST(DroppedFiles, TypeFollowsTheExtensionInAnyCase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"Notes.PDF", "application/pdf"},
      {"photo.JPEG", "image/jpeg"},
      {"talk.mkv", "video/x-matroska"},
      {"song.mp3", "audio/mpeg"},
      {"readme.md", "text/markdown"},
      {"archive.tar.zip", "application/zip"},
      {"pdf", ""},
      {"trailing.", ""},
      {"data.xyz", ""},
      {".bashrc", ""},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(dropped_file_type(name), type) << name;
}

// A file system of named paths, and random bytes counting up from 1.
struct Fixture {
  std::map<std::string, Result<FileFacts>> fs{
      {"/in/letter.docx", FileFacts{FileKind::Regular, 5450}},
      {"/in/clip.MP4", FileFacts{FileKind::Regular, 1'073'741'824}},
      {"/in/Reports", FileFacts{FileKind::Directory, 4096}},
      {"/in/fifo.txt", FileFacts{FileKind::Other, 0}},
      {"/in/locked.pdf", err("Permission denied")},
  };
  unsigned char next = 0;
  DroppedFiles files{[this](std::span<unsigned char> out) {
                       for (unsigned char& b : out) b = ++next;
                     },
                     [this](const path& p) -> Result<FileFacts> {
                       auto it = fs.find(p.string());
                       return it == fs.end() ? Result<FileFacts>(err("No such file")) : it->second;
                     }};
};

TEST(DroppedFiles, HandsOverTheReadableRegularFilesInTheirOrder) {
  Fixture f;
  const std::vector<path> dropped = {"/in/Reports",    "/in/letter.docx", "/in/fifo.txt",
                                     "/in/locked.pdf", "/in/gone.txt",    "/in/clip.MP4"};
  const std::vector<DroppedFile> handed = f.files.hand_over("main", dropped);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].name, "letter.docx");
  EXPECT_EQ(handed[0].size, 5450u);
  EXPECT_EQ(handed[0].type,
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(handed[1].name, "clip.MP4");
  EXPECT_EQ(handed[1].size, 1'073'741'824u);
  EXPECT_EQ(handed[1].type, "video/mp4");
  // Tokens are 128 random bits in hex, one per file.
  EXPECT_EQ(handed[0].token, "0102030405060708090a0b0c0d0e0f10");
  EXPECT_NE(handed[0].token, handed[1].token);

  EXPECT_TRUE(f.files.hand_over("main", std::vector<path>{"/in/Reports"}).empty());
}

TEST(DroppedFiles, ATokenReadsItsFileOnceAndOnlyForItsWindow) {
  Fixture f;
  const std::vector<path> one = {"/in/letter.docx"};
  const std::string token = f.files.hand_over("main", one).at(0).token;

  EXPECT_EQ(f.files.take("main", token), path("/in/letter.docx"));
  EXPECT_EQ(f.files.take("main", token), std::nullopt);

  // Another window's page gets nothing, and the try uses the token up.
  const std::string other = f.files.hand_over("main", one).at(0).token;
  EXPECT_EQ(f.files.take("quick", other), std::nullopt);
  EXPECT_EQ(f.files.take("main", other), std::nullopt);

  // Neither a made-up token nor a path in its place names a file.
  f.files.hand_over("main", one);
  for (std::string_view guess : {"", "0", "/in/letter.docx", "../in/letter.docx"}) {
    EXPECT_EQ(f.files.take("main", guess), std::nullopt) << guess;
  }
}

TEST(DroppedFiles, ANewDropForgetsWhatTheLastOneOnThatWindowLeftUnread) {
  Fixture f;
  const std::vector<path> both = {"/in/letter.docx", "/in/clip.MP4"};
  const std::vector<DroppedFile> first = f.files.hand_over("main", both);
  const std::vector<DroppedFile> elsewhere = f.files.hand_over("quick", both);
  const std::vector<DroppedFile> second = f.files.hand_over("main", both);

  EXPECT_EQ(f.files.take("main", first[1].token), std::nullopt);
  EXPECT_EQ(f.files.take("main", second[1].token), path("/in/clip.MP4"));
  EXPECT_EQ(f.files.take("quick", elsewhere[0].token), path("/in/letter.docx"));

  std::set<std::string> tokens;
  for (const auto* list : {&first, &elsewhere, &second}) {
    for (const DroppedFile& d : *list) tokens.insert(d.token);
  }
  EXPECT_EQ(tokens.size(), 6u);
}

TEST(DroppedFiles, PayloadGivesEachFileItsAddressUnderOurScheme) {
  const DroppedFile files[] = {{"ab12", "a \"b\".txt", 3, "text/plain"}, {"cd34", "x", 0, ""}};
  EXPECT_EQ(file_drop_payload(12, 34, files).dump(),
            R"({"x":12,"y":34,"files":[)"
            R"({"url":"pelundra://localhost/dropped/ab12","name":"a \"b\".txt","size":3,)"
            R"("type":"text/plain"},)"
            R"({"url":"pelundra://localhost/dropped/cd34","name":"x","size":0,"type":""}]})");
}

// A folder as a person drops or chooses it: files at several levels, an empty subfolder and a
// link back up, which would hold a walk that followed it.
TEST(FolderListing, ListsEveryFileBelowInNameOrderPlacedFromTheFolderName) {
  pel::testing::TempDir dir;
  const path reports = dir.path() / "Reports";
  pel::testing::write_file(reports / "b.docx", "b");
  pel::testing::write_file(reports / "a" / "2024" / "notes.txt", "n");
  pel::testing::write_file(reports / "scan.png", "p");
  std::filesystem::create_directories(reports / "empty");
  std::filesystem::create_directory_symlink(dir.path(), reports / "up");
  pel::testing::write_file(dir.path() / "loose.srt", "s");
  // A folder kept elsewhere, at hand through a link the person chose or dropped.
  std::filesystem::create_directory_symlink(reports, dir.path() / "Linked");

  struct Case {
    std::vector<path> given;
    std::size_t limit;
    std::vector<std::string> places;
    std::size_t left;
  };
  const Case cases[] = {
      {{reports}, 10, {"Reports/a/2024/notes.txt", "Reports/b.docx", "Reports/scan.png"}, 0},
      // A trailing separator names the same folder.
      {{reports.string() + "/"},
       10,
       {"Reports/a/2024/notes.txt", "Reports/b.docx", "Reports/scan.png"},
       0},
      {{reports}, 2, {"Reports/a/2024/notes.txt", "Reports/b.docx"}, 1},
      // The link given itself is the folder, under the name the person saw; its link back up
      // is still not followed.
      {{dir.path() / "Linked"},
       10,
       {"Linked/a/2024/notes.txt", "Linked/b.docx", "Linked/scan.png"},
       0},
      // A file dropped beside the folder keeps its own name; what is not there is passed over.
      {{dir.path() / "loose.srt", reports / "empty", dir.path() / "gone"}, 10, {"loose.srt"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.front().string() + " limit " + std::to_string(c.limit));
    const FolderListing listing = list_folders(c.given, c.limit);
    std::vector<std::string> places;
    for (const FolderFile& f : listing.files) {
      places.push_back(f.place);
      EXPECT_TRUE(std::filesystem::is_regular_file(f.path)) << f.path;
    }
    EXPECT_EQ(places, c.places);
    EXPECT_EQ(listing.left, c.left);
  }
}

TEST(FolderListing, HandsOverTheFilesWithTheirPlacesAndSaysHowManyWereLeft) {
  Fixture f;
  FolderListing listing;
  listing.files = {{"/in/letter.docx", "Reports/letter.docx"},
                   {"/in/fifo.txt", "Reports/fifo.txt"}};
  listing.left = 3;
  const std::vector<DroppedFile> handed = f.files.hand_over("main", listing);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].name, "letter.docx");
  EXPECT_EQ(handed[0].place, "Reports/letter.docx");
  EXPECT_EQ(f.files.take("main", handed[0].token), path("/in/letter.docx"));
  EXPECT_EQ(folder_payload(handed, listing.left).dump(),
            R"({"files":[{"url":"pelundra://localhost/dropped/0102030405060708090a0b0c0d0e0f10",)"
            R"("name":"letter.docx","size":5450,"type":)"
            R"("application/vnd.openxmlformats-officedocument.wordprocessingml.document",)"
            R"("path":"Reports/letter.docx"}],"left":3})");
  EXPECT_EQ(file_drop_payload(1, 2, handed, 0).at("left"), 0);
  EXPECT_FALSE(file_drop_payload(1, 2, handed).contains("left"));
}

}  // namespace
}  // namespace pel::desktop
