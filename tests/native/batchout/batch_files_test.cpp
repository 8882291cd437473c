// Batch output on a real file system under a temporary home folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "batchout/batch_commands.h"
#include "testfs/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel::batchout;

using TempHome = pel::testing::TempDir;
using pel::testing::read_file;

void write_plain(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(BatchRoot, FollowsDocumentsWhenItIsADirectory) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& home);
    bool uses_documents;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, false},
      {"directory", [](const fs::path& h) { fs::create_directory(h / "Documents"); }, true},
      {"symlink to a directory",
       [](const fs::path& h) {
         fs::create_directory(h / "real-docs");
         fs::create_directory_symlink(h / "real-docs", h / "Documents");
       },
       true},
      {"plain file", [](const fs::path& h) { write_plain(h / "Documents", "x"); }, false},
      {"symlink to a file",
       [](const fs::path& h) {
         write_plain(h / "a-file", "x");
         fs::create_symlink(h / "a-file", h / "Documents");
       },
       false},
      {"dangling symlink",
       [](const fs::path& h) { fs::create_symlink(h / "nowhere", h / "Documents"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    c.prepare(home.path());
    const fs::path expected =
        c.uses_documents ? home.path() / "Documents" / "Pelundra" : home.path() / "Pelundra";
    EXPECT_EQ(batch_root(home.path()), expected);
  }
}

TEST(BatchWrite, LongNamesAreWrittenWholeTwiceOver) {
  // Up to the longest name a file can have; the second row of a name takes a numbered one.
  for (const std::size_t bytes : {200u, 243u, 255u}) {
    SCOPED_TRACE(bytes);
    TempHome home;
    WrittenFiles files;
    const std::string name = std::string(bytes - 7, 'r') + ".fr.srt";
    const std::string content(50'000, 'x');
    std::vector<std::string> paths;
    for (int row = 0; row < 2; ++row) {
      auto written = write_batch_file(home.path(), {"long", name, content, std::nullopt}, files);
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_EQ(read_file(written.value()), content);
      EXPECT_TRUE(written.value().ends_with(".srt")) << written.value();
      paths.push_back(written.value());
    }
    EXPECT_NE(paths[0], paths[1]);
    std::size_t in_folder = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.path() / "Pelundra" / "long"))
      ++in_folder;
    EXPECT_EQ(in_folder, 2u) << "a temporary file was left";
  }
}

TEST(BatchWrite, WritesCorrectsItsOwnFileAndRefusesEmptyRequests) {
  TempHome home;
  WrittenFiles files;
  const fs::path dir = home.path() / "Pelundra" / "out_2024";
  const fs::path final_path = dir / "report.es.txt";

  auto written = write_batch_file(
      home.path(),
      {"out/2024", "report.es.txt", std::string("hola"), std::vector<std::uint8_t>{1, 2}}, files);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), final_path.string());
  EXPECT_EQ(read_file(final_path), "hola");  // text wins over bytes
  EXPECT_FALSE(fs::exists(dir / "report.es.txt.part"));

  // A correction of the file this process wrote replaces it.
  auto replaced = write_batch_file(
      home.path(),
      {"out/2024", "report.es.txt", std::nullopt, std::vector<std::uint8_t>{0x00, 0xFF, 'x'}, true},
      files);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(replaced.value(), final_path.string());
  EXPECT_EQ(read_file(final_path), std::string("\0\xFFx", 3));

  auto nothing = write_batch_file(home.path(), {"out/2024", "empty.txt", {}, {}}, files);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(),
            "could not write " + (dir / "empty.txt").string() + ": nothing to write");
  EXPECT_FALSE(fs::exists(dir / "empty.txt"));
  // No temporary file stays behind, neither from the writes nor from the failure.
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<fs::path>{final_path});

  auto folder = create_batch_folder(home.path(), "out/2024");
  ASSERT_TRUE(folder.ok()) << folder.error();  // an existing folder is no error
  EXPECT_EQ(folder.value(), dir.string());
}

TEST(BatchWrite, HostileNamesStayInsideTheBatchRoot) {
  TempHome home;
  write_plain(home.path() / ".bashrc", "mine");
  WrittenFiles files;
  auto r = write_batch_file(home.path(), {" ..", " .bashrc", "evil", {}}, files);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (home.path() / "Pelundra" / "file" / "bashrc").string());
  EXPECT_EQ(read_file(home.path() / ".bashrc"), "mine");
}

TEST(BatchWrite, FailureKeepsThePreviousFile) {
  // Obstacles made of directories, not permissions: they also hold when the tests run as root.
  struct Case {
    const char* name;
    void (*obstruct)(const fs::path& dir);
    const char* verb;
  };
  const Case cases[] = {
      {"final file replaced by a non-empty directory",
       [](const fs::path& dir) {
         fs::remove(dir / "a.txt");
         write_plain(dir / "a.txt" / "inside", "old");
       },
       "could not finish "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    WrittenFiles files;
    const fs::path dir = home.path() / "Pelundra" / "f";
    ASSERT_TRUE(write_batch_file(home.path(), {"f", "a.txt", "old", {}}, files).ok());
    c.obstruct(dir);
    auto r = write_batch_file(home.path(), {"f", "a.txt", "new", {}, true}, files);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(c.verb + (dir / "a.txt").string() + ": ", 0), 0u) << r.error();
    const fs::path old_copy =
        fs::is_directory(dir / "a.txt") ? dir / "a.txt" / "inside" : dir / "a.txt";
    EXPECT_EQ(read_file(old_copy), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }

  TempHome home;
  WrittenFiles files;
  // Each write takes a temporary name of its own: something at the old fixed name is no obstacle.
  ASSERT_TRUE(write_batch_file(home.path(), {"f", "a.txt", "old", {}}, files).ok());
  fs::create_directory(home.path() / "Pelundra" / "f" / "a.txt.part");
  ASSERT_TRUE(write_batch_file(home.path(), {"f", "a.txt", "new", {}, true}, files).ok());
  EXPECT_EQ(read_file(home.path() / "Pelundra" / "f" / "a.txt"), "new");

  write_plain(home.path() / "Pelundra" / "taken", "a file where the folder should be");
  auto blocked = write_batch_file(home.path(), {"taken", "a.txt", "x", {}}, files);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().rfind(
                "could not create " + (home.path() / "Pelundra" / "taken").string() + ": ", 0),
            0u)
      << blocked.error();
  EXPECT_FALSE(create_batch_folder(home.path(), "taken").ok());
}

TEST(BatchWrite, EveryRowGetsAFileOfItsOwnAndNoOtherFileIsReplaced) {
  TempHome home;
  WrittenFiles files;
  const fs::path dir = home.path() / "Pelundra" / "out";
  write_plain(dir / "kept.es.txt", "the user's own");
  const std::string long_a = std::string(213, 'a') + ".es.txt";
  const std::string long_b = std::string(212, 'a') + "b.es.txt";
  const std::string cut = std::string(193, 'a');
  // Output names as the page makes them, and the file each must end up in.
  const std::pair<std::string, std::string> rows[] = {
      {"line\nbreak.es.txt", "line_break.es.txt"},
      {"line_break.es.txt", "line_break.es (2).txt"},
      {"q?.es.txt", "q_.es.txt"},
      {"q*.es.txt", "q_.es (2).txt"},
      {"q_.es.txt", "q_.es (3).txt"},
      {".hidden.es.txt", "hidden.es.txt"},
      {"hidden.es.txt", "hidden.es (2).txt"},
      {long_a, cut + ".es.txt"},
      {long_b, cut + ".es (2).txt"},
      {"kept.es.txt", "kept.es (2).txt"},
  };
  for (const auto& [name, file] : rows) {
    auto r = write_batch_file(home.path(), {"out", name, "text of " + name, {}}, files);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), (dir / file).string()) << name;
  }
  for (const auto& [name, file] : rows) EXPECT_EQ(read_file(dir / file), "text of " + name);
  EXPECT_EQ(read_file(dir / "kept.es.txt"), "the user's own");

  // A correction names a file: one this process did not write is not replaced either.
  auto r = write_batch_file(home.path(), {"out", "kept.es.txt", "corrected", {}, true}, files);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (dir / "kept.es (3).txt").string());
  EXPECT_EQ(read_file(dir / "kept.es.txt"), "the user's own");

  // A correction of a row whose cut name was numbered goes to that row's file, though its
  // name, made safe again, would be cut to another one.
  const std::string numbered = cut + ".es (2).txt";
  auto fixed = write_batch_file(home.path(), {"out", numbered, "corrected b", {}, true}, files);
  ASSERT_TRUE(fixed.ok()) << fixed.error();
  EXPECT_EQ(fixed.value(), (dir / numbered).string());
  EXPECT_EQ(read_file(dir / numbered), "corrected b");
  EXPECT_EQ(read_file(dir / (cut + ".es.txt")), "text of " + long_a);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
            std::ssize(rows) + 2);
}

TEST(Reveal, StartsXdgOpenWithTheFolderAsItsOnlyArgument) {
  TempHome home;
  const fs::path bin = home.path() / "bin";
  fs::create_directory(bin);
  const fs::path out = home.path() / "xdg-open.out";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$#\" \"$@\" > '" << out.string() << ".tmp'\n"
           << "mv '" << out.string() << ".tmp' '" << out.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

  // A name with a space and shell syntax: a shell would split or expand it.
  pel::Status started = reveal_folder(home.path(), "my out;$(touch x)",
                                      pel::os::watched_process_start(kRevealWatch, bin.string()));
  ASSERT_TRUE(started.ok()) << started.error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const fs::path expected = home.path() / "Pelundra" / "my out__(touch x)";
  EXPECT_EQ(read_file(out), "1\n" + expected.string() + "\n");
  EXPECT_FALSE(fs::exists(expected));  // revealing creates nothing

  const fs::path empty_bin = home.path() / "empty-bin";
  fs::create_directory(empty_bin);
  pel::Status missing = reveal_folder(
      home.path(), "x", pel::os::watched_process_start(kRevealWatch, empty_bin.string()));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "could not open the folder: " + std::system_category().message(ENOENT));
}

TEST(Reveal, SaysSoWhenXdgOpenOpensNothing) {
  struct Case {
    const char* name;
    const char* script;  // the body of a stand-in xdg-open
    std::chrono::milliseconds watch;
    const char* error;  // empty: the folder counts as opened
  };
  const Case cases[] = {
      // What xdg-open does on a desktop without a file manager or a browser.
      {"no method", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       kRevealWatch, "could not open the folder: xdg-open ended with exit status 3"},
      {"killed", "kill -9 $$\n", kRevealWatch,
       "could not open the folder: xdg-open ended with signal 9"},
      {"opened", "exit 0\n", kRevealWatch, ""},
      // Some desktops try program after program for longer than 5 s before xdg-open gives up.
      {"gives up late", "sleep 6\necho \"xdg-open: no method available\" >&2\nexit 3\n",
       kRevealWatch, "could not open the folder: xdg-open ended with exit status 3"},
      // A file manager run in the foreground keeps xdg-open going past the watch (its streams
      // are let go, so that this test's output ends with the test).
      {"still running", "exec sleep 5 >/dev/null 2>&1\n", std::chrono::milliseconds(300), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path bin = home.path() / "bin";
    fs::create_directory(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << c.script;
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    pel::Status opened =
        reveal_folder(home.path(), "out", pel::os::watched_process_start(c.watch, bin.string()));
    EXPECT_EQ(opened.ok() ? "" : opened.error(), c.error);
  }
}

}  // namespace
