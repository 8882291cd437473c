// Whole-file reads, the atomic writer and the user's folders on a real file system.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "os/atomic_write.h"
#include "os/file_read.h"
#include "os/user_dirs.h"
#include "testfs/temp_dir.h"

namespace pel::os {
namespace {

namespace fs = std::filesystem;
using pel::testing::read_file;
using pel::testing::TempDir;
using pel::testing::write_file;

TEST(ReadFile, MissingIsNotAnErrorUnlessTheCallerSaysSo) {
  TempDir dir;
  write_file(dir.path() / "a", std::string("x\0y", 3));
  Result<std::optional<std::string>> present = read_file_if_present(dir.path() / "a");
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(present.value(), std::string("x\0y", 3));

  Result<std::optional<std::string>> missing = read_file_if_present(dir.path() / "b");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value().has_value());
  Result<std::string> required = read_whole_file(dir.path() / "b");
  ASSERT_FALSE(required.ok());
  EXPECT_EQ(required.error(), std::system_category().message(ENOENT));

  // A folder opens but cannot be read: that is an error, not an empty file.
  Result<std::optional<std::string>> folder = read_file_if_present(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), std::system_category().message(EISDIR));
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, FailureKeepsThePreviousFileAndRemovesItsTemporaryFile) {
  TempDir dir;
  const fs::path final_path = dir.path() / "job.json";
  write_file(final_path, "previous");
  auto failure = write_file_atomically(final_path, "next", [](int) {
    errno = EIO;
    return -1;
  });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->stage, AtomicWriteFailure::Stage::flush);
  EXPECT_EQ(failure->error, std::system_category().message(EIO));
  EXPECT_EQ(read_file(final_path), "previous");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"job.json"});

  auto nothing = write_file_atomically(final_path, std::nullopt);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(nothing->stage, AtomicWriteFailure::Stage::write);
  EXPECT_EQ(nothing->error, "nothing to write");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"job.json"});

  // A file left at the old fixed temporary name, or a long final name, is no obstacle.
  fs::create_directory(dir.path() / "job.json.part");
  EXPECT_FALSE(write_file_atomically(final_path, "fresh").has_value());
  EXPECT_EQ(read_file(final_path), "fresh");
  const fs::path long_name = dir.path() / (std::string(250, 'n') + ".txt");
  EXPECT_FALSE(write_file_atomically(long_name, "long").has_value());
  EXPECT_EQ(read_file(long_name), "long");

  // Interrupted flushes are retried, nothing else is.
  static int calls;
  calls = 0;
  auto retried = write_file_atomically(final_path, "again", [](int fd) {
    if (++calls == 1) {
      errno = EINTR;
      return -1;
    }
    return ::fsync(fd);
  });
  EXPECT_FALSE(retried.has_value());
  EXPECT_EQ(read_file(final_path), "again");
}

TEST(AtomicWrite, TwoProcessesWritingOneFileEachLandWhole) {
  // Two processes (two running copies of the application) write one job file again and again
  // while this one reads it and clears away stale temporary files as a third copy's start-up
  // does: every write must succeed and every read see one whole version.
  TempDir dir;
  const fs::path final_path = dir.path() / "job.json";
  constexpr int kWrites = 200;
  constexpr std::size_t kSize = 256 * 1024;
  std::vector<pid_t> writers;
  for (char letter : {'a', 'b'}) {
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      const std::string content(kSize, letter);
      int failed = 0;
      for (int i = 0; i < kWrites; ++i)
        failed += write_file_atomically(final_path, content) ? 1 : 0;
      ::_exit(failed);
    }
    writers.push_back(pid);
  }
  int reads = 0;
  int torn = 0;
  auto all_written = [&] {
    for (pid_t& pid : writers) {
      if (pid == 0) continue;
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) != pid) return false;
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that failed";
      pid = 0;
    }
    return true;
  };
  int swept = 0;
  while (!all_written()) {
    swept += static_cast<int>(remove_stale_temporaries(dir.path(), std::chrono::system_clock::now(),
                                                       std::chrono::minutes(1), false));
    Result<std::optional<std::string>> seen = read_file_if_present(final_path);
    if (!seen.ok() || !seen.value()) continue;
    ++reads;
    const std::string& text = *seen.value();
    const bool whole =
        text.size() == kSize && text.find_first_not_of(text.front()) == std::string::npos;
    torn += whole ? 0 : 1;
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(swept, 0) << "temporary files of running writers were removed";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"job.json"});
}

// A name of `bytes` bytes made of two-byte letters after a one-byte start, so that a cut at a
// fixed byte count falls inside a letter for every other length.
std::string long_name(std::size_t bytes, std::string_view ending) {
  std::string name = bytes % 2 == ending.size() % 2 ? "" : "n";
  while (name.size() + ending.size() < bytes) name += "\xC3\xA9";  // é
  return name + std::string(ending);
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST(AtomicWrite, LongFinalNamesAreWrittenWholeUnderTemporaryNamesThatFit) {
  // 243 to 255 bytes is where the temporary name, 13 bytes longer than the final one, no
  // longer fits the file system's 255.
  for (const std::size_t bytes : {200u, 243u, 244u, 255u}) {
    SCOPED_TRACE(bytes);
    TempDir dir;
    const fs::path final_path = dir.path() / long_name(bytes, ".fr.srt");
    ASSERT_EQ(final_path.filename().string().size(), bytes);
    const std::string content(100'000, 'x');
    auto failure = write_file_atomically(final_path, content);
    ASSERT_FALSE(failure.has_value()) << failure->error;
    EXPECT_EQ(read_file(final_path), content);
    NewFileWrite fresh = write_new_file_atomically(dir.path() / long_name(bytes, ".wav"), "new", 2);
    ASSERT_FALSE(fresh.failure.has_value()) << fresh.failure->error;
    EXPECT_EQ(read_file(fresh.path), "new");
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "a temporary file was left";

    // A download's temporary name leaves room for the ending WebKit writes it under first; it
    // is cut at a letter's start, stays known as a temporary name and takes that ending.
    for (const std::size_t spare : {0u, 11u}) {
      Result<TemporaryFile> temp = create_temporary_beside(final_path, spare);
      ASSERT_TRUE(temp.ok()) << temp.error();
      const std::string name = temp.value().path.filename().string();
      EXPECT_LE(name.size() + spare, 255u);
      EXPECT_TRUE(valid_utf8(name)) << name;
      EXPECT_TRUE(is_temporary_name(name)) << name;
      if (bytes == 200) {
        EXPECT_EQ(name.substr(1, bytes), final_path.filename().string());
      }
      const fs::path beside = temp.value().path.string() + std::string(spare, 'w');
      write_file(beside, "fits");
      EXPECT_EQ(read_file(beside), "fits");
    }
  }
}

TEST(MoveIntoPlace, TakesTheNameOrTheFirstFreeNumberedOneAndNeverReplaces) {
  TempDir dir;
  const fs::path final_path = dir.path() / "report.txt";
  write_file(final_path, "theirs");
  write_file(dir.path() / "report (1).txt", "also theirs");
  for (const char* expected : {"report (2).txt", "report (3).txt"}) {
    write_file(dir.path() / ".part", expected);
    Result<fs::path> placed = move_into_place(dir.path() / ".part", final_path);
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ(placed.value(), dir.path() / expected);
    EXPECT_EQ(read_file(placed.value()), expected);
  }
  EXPECT_EQ(read_file(final_path), "theirs");
  EXPECT_EQ(read_file(dir.path() / "report (1).txt"), "also theirs");

  write_file(dir.path() / ".part", "mine");
  Result<fs::path> free = move_into_place(dir.path() / ".part", dir.path() / "new.txt");
  ASSERT_TRUE(free.ok());
  EXPECT_EQ(free.value(), dir.path() / "new.txt");
  EXPECT_FALSE(fs::exists(dir.path() / ".part"));

  // Numbering may start further on, where an unnumbered name counts as the first.
  write_file(dir.path() / ".part", "second");
  Result<fs::path> second = move_into_place(dir.path() / ".part", dir.path() / "new.txt", 2);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), dir.path() / "new (2).txt");

  // A failed move leaves the finished file where it was.
  write_file(dir.path() / ".part", "kept");
  EXPECT_FALSE(move_into_place(dir.path() / ".part", dir.path() / "gone" / "x.txt").ok());
  EXPECT_EQ(read_file(dir.path() / ".part"), "kept");
}

TEST(MoveIntoPlace, NumberedNamesKeepTheExtension) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"glossary.csv", "glossary (1).csv"},
      {"film.de.srt", "film.de (1).srt"},
      {"notes", "notes (1)"},
      {".profile", ".profile (1)"},
  };
  for (const auto& [name, numbered] : cases) EXPECT_EQ(numbered_name(name, 1), numbered);
}

TEST(UserDirs, HomeVariable) {
  EXPECT_EQ(home_folder_from(std::nullopt), fs::path("."));
  EXPECT_EQ(home_folder_from("/home/\xFF"), fs::path("."));
  EXPECT_EQ(home_folder_from("/home/r\xC3\xA9mi"), fs::path("/home/r\xC3\xA9mi"));
}

TEST(UserDirs, TemporaryFolderPrefersTmpdirThenThePrivateRuntimeFolder) {
  TempDir dir;
  const std::string runtime = dir.path().string();
  const std::string missing = (dir.path() / "gone").string();
  struct Case {
    std::optional<std::string_view> tmpdir, runtime;
    fs::path expected;
  };
  const Case cases[] = {
      {"/t", runtime, "/t"},
      {std::nullopt, runtime, dir.path()},
      {"", runtime, dir.path()},  // an empty TMPDIR counts as unset
      {std::nullopt, std::nullopt, "/tmp"},
      {std::nullopt, "", "/tmp"},
      {std::nullopt, missing, "/tmp"},         // a runtime folder that is not there
      {std::nullopt, "relative/run", "/tmp"},  // nor one named relative to wherever we are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_temp_folder_from(c.tmpdir, c.runtime), c.expected)
        << c.tmpdir.value_or("(unset)") << " " << c.runtime.value_or("(unset)");
  }
}

}  // namespace
}  // namespace pel::os
