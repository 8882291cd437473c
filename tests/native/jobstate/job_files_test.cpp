/*
 * Tests the job-file store. Each job key maps to a file named with 16 hex digits plus .json in the
 * jobs folder under the home path. Load reports a missing file as an empty optional, save replaces
 * the file through a temporary name, and clear removes it. Each failure carries a fixed message
 * prefix, and overlapping saves of one key must always leave one complete version readable.
 */
#include "jobstate/job_files.h"
#include "testfs/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pel::jobstate;

using TempHome = pel::testing::TempDir;
using pel::testing::read_file;

// Names are fixed hashes of the key's bytes, written as 16 lowercase hex digits with leading zeros
// kept. The empty key and non-ASCII keys therefore have stable names too.
TEST(JobKeyHash, FileNames) {
  struct Case {
    std::string key;
    std::string file;
  };
  const Case cases[] = {
      {"", "cbf29ce484222325.json"},
      {"abc", "1922bb190541574b.json"},
      {"doc.txt|176|fra_Latn", "00fe14eefd860b06.json"},                  // zero-padded on the left
      {"r\xC3\xA9sum\xC3\xA9.docx|1|deu_Latn", "47d9fd510806c5f3.json"},  // over UTF-8 bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(job_file_name(c.key), c.file) << c.key;
  }
  // A one-letter change in the key changes the name.
  EXPECT_NE(job_file_name("a.txt|10|fra_Latn"), job_file_name("a.txt|10|fra_Latm"));
  EXPECT_EQ(jobs_dir("/h"), fs::path("/h/.pelundra/jobs"));
}

TEST(JobFiles, LoadSaveClearCycle) {
  TempHome home;
  const std::string key = "book.docx|1234|spa_Latn";
  const std::string text = R"([["Hello","Hola"],["caf\u00e9","\u2014"]])"
                           "\xE2\x80\x94 raw";

  // A missing file is a success holding nothing, not an error.
  auto before = load_job_file(home.path(), key);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_FALSE(before.value().has_value());

  ASSERT_TRUE(save_job_file(home.path(), key, text).ok());
  const fs::path file = jobs_dir(home.path()) / job_file_name(key);
  EXPECT_EQ(read_file(file), text);
  // The save leaves no .part file next to the final name.
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".part")));
  auto loaded = load_job_file(home.path(), key);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), text);
  EXPECT_FALSE(load_job_file(home.path(), key + "x").value().has_value());

  ASSERT_TRUE(clear_job_file(home.path(), key).ok());
  EXPECT_FALSE(load_job_file(home.path(), key).value().has_value());
  // Clearing a file that is already gone, or was never saved, succeeds.
  EXPECT_TRUE(clear_job_file(home.path(), key).ok());
  EXPECT_TRUE(clear_job_file(home.path(), "never saved").ok());
}

TEST(JobFiles, Failures) {
  TempHome home;
  const fs::path dir = jobs_dir(home.path());
  fs::create_directories(dir);

  // Bytes that are not UTF-8 are refused on load with a fixed message.
  std::ofstream(dir / job_file_name("latin1"), std::ios::binary) << "caf\xE9";
  auto bad_text = load_job_file(home.path(), "latin1");
  ASSERT_FALSE(bad_text.ok());
  EXPECT_EQ(bad_text.error(), "could not read the job file: the file is not valid UTF-8");

  // A directory at the job file's name makes load, save and clear fail, each with its own prefix
  // followed by the system's reason.
  fs::create_directories(dir / job_file_name("dir") / "inside");
  auto is_dir = load_job_file(home.path(), "dir");
  ASSERT_FALSE(is_dir.ok());
  EXPECT_EQ(is_dir.error().rfind("could not read the job file: ", 0), 0u);
  auto save_over_dir = save_job_file(home.path(), "dir", "[]");
  ASSERT_FALSE(save_over_dir.ok());
  EXPECT_EQ(save_over_dir.error().rfind("could not finish the job file: ", 0), 0u)
      << save_over_dir.error();
  auto clear_dir = clear_job_file(home.path(), "dir");
  ASSERT_FALSE(clear_dir.ok());
  EXPECT_EQ(clear_dir.error().rfind("could not clear the job file: ", 0), 0u);

  // Each save takes a temporary name of its own: something at the old fixed name is no obstacle.
  fs::create_directory(dir / (job_file_name("part") + ".part"));
  ASSERT_TRUE(save_job_file(home.path(), "part", "[]").ok());
  EXPECT_EQ(load_job_file(home.path(), "part").value(), "[]");

  TempHome other;
  // A plain file where the app's folder belongs makes the jobs folder impossible to create, and
  // the error names the full jobs path.
  std::ofstream(other.path() / ".pelundra") << "a file where the folder should be";
  auto no_dir = save_job_file(other.path(), "k", "[]");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().rfind("could not create " + jobs_dir(other.path()).string() + ": ", 0),
            0u)
      << no_dir.error();
}

// Eight writers each save their own version fifteen times, while a reader keeps loading. Each
// version is one letter repeated 256 KiB plus 1000 bytes per writer index. Any loaded text that is
// not exactly one version counts as torn. No load may be torn, no save may fail, and the final
// file must be one whole version.
TEST(JobFiles, OverlappingSavesOfOneKeyLeaveOneWholeVersion) {
  TempHome home;
  const std::string key = "big.docx|99|fra_Latn";
  constexpr int kWriters = 8;
  constexpr int kRounds = 15;
  std::vector<std::string> versions;
  std::set<std::string> allowed;
  for (int i = 0; i < kWriters; ++i) {
    versions.push_back(std::string(256 * 1024 + i * 1000, static_cast<char>('a' + i)));
    allowed.insert(versions.back());
  }
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      auto r = load_job_file(home.path(), key);
      if (r.ok() && r.value() && allowed.count(*r.value()) == 0) torn.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        if (!save_job_file(home.path(), key, versions[i]).ok()) failures.fetch_add(1);
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  auto final_text = load_job_file(home.path(), key);
  ASSERT_TRUE(final_text.ok() && final_text.value());
  EXPECT_EQ(allowed.count(*final_text.value()), 1u);
}

}  // namespace
