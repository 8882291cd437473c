// The start-up clean-up of temporary files that killed writers left in the batch output and the
// jobs folder, with real writers killed by SIGKILL half-way through a write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "batchout/batch_commands.h"
#include "jobstate/job_files.h"
#include "lib/leftovers.h"
#include "os/atomic_write.h"
#include "testfs/temp_dir.h"

namespace pel::lib {
namespace {

namespace fs = std::filesystem;
using pel::testing::read_file;
using pel::testing::TempDir;
using pel::testing::write_file;

// Starts a process that writes `final_path` with the atomic writer and stops before the rename,
// then kills it with SIGKILL; what it wrote stays on disk under its temporary name.
void write_and_get_killed(const fs::path& final_path, const std::string& content) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    ::close(ready[0]);
    static int signal_fd;
    signal_fd = ready[1];
    os::write_file_atomically(final_path, content, [](int) {
      // Everything is written; say so and wait here to be killed.
      (void)!::write(signal_fd, "x", 1);
      for (;;) ::pause();
      return 0;
    });
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the writer did not get as far as the flush";
  ::close(ready[0]);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
}

std::vector<std::string> temporaries_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".part")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteLeftovers, WhatKilledWritersLeftIsRemovedOnceItIsOld) {
  TempDir home;
  const fs::path run = batchout::batch_root(home.path()) / "Batch 2026-12-16";
  const fs::path jobs = jobstate::jobs_dir(home.path());
  const fs::path output = run / "report.es.txt";
  const fs::path job = jobs / jobstate::job_file_name("book.docx|1234|spa_Latn");
  write_file(output, "finished earlier");
  write_file(job, "[]");
  const std::string big(8 << 20, 'x');
  write_and_get_killed(output, big);
  write_and_get_killed(job, big);
  // A name so long that the writer cut its temporary name to the folder's limit.
  write_and_get_killed(batchout::batch_root(home.path()) / (std::string(250, 'n') + ".txt"), "x");
  ASSERT_EQ(temporaries_in(run).size(), 1u);
  ASSERT_EQ(temporaries_in(jobs).size(), 1u);

  // Straight after the kill the files may still have a writer (another copy without a session
  // bus): they stay.
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(remove_write_leftovers(home.path(), now), 0u);
  EXPECT_EQ(temporaries_in(run).size(), 1u);

  EXPECT_EQ(remove_write_leftovers(home.path(), now + kLeftoverAge + std::chrono::seconds(5)), 3u);
  EXPECT_EQ(temporaries_in(run), std::vector<std::string>{});
  EXPECT_EQ(temporaries_in(jobs), std::vector<std::string>{});
  EXPECT_EQ(temporaries_in(batchout::batch_root(home.path())), std::vector<std::string>{});
  EXPECT_EQ(read_file(output), "finished earlier");
  EXPECT_EQ(read_file(job), "[]");
}

TEST(WriteLeftovers, OnlyOurOwnTemporaryFilesAreTouched) {
  TempDir home;
  const fs::path root = batchout::batch_root(home.path());
  const fs::path run = root / "run";
  const fs::path jobs = jobstate::jobs_dir(home.path());
  const fs::path outside = home.path() / "elsewhere";
  write_file(outside / ".mine.txt.Ab3dE9.part", "not in a folder we write");
  struct Case {
    const char* what;
    fs::path path;
    bool removed;
  };
  const Case cases[] = {
      {"batch output", run / ".report.es.docx.Ab3dE9.part", true},
      {"job file", jobs / ".cbf29ce484222325.json.x0Y1z2.part", true},
      {"a name cut to 255 bytes", run / ("." + std::string(243, 'n') + "Q1w2E3.part"), true},
      {"a page download's name", run / ".film.de.srt.k9LmN0.part", true},
      {"the user's own .part", run / "notes.part", false},
      {"no random part", run / ".notes.part", false},
      {"five random characters", run / ".a.txt.Ab3dE.part", false},
      {"a character outside letters and digits", run / ".a.txt.Ab3d-9.part", false},
      {"no leading dot", run / "a.txt.Ab3dE9.part", false},
      {"two folders down", run / "deeper" / ".a.txt.Ab3dE9.part", false},
      {"in the jobs folder's subfolder", jobs / "old" / ".a.json.Ab3dE9.part", false},
  };
  for (const Case& c : cases) write_file(c.path, "half");
  // A link of a temporary name, and a run folder that is a link, are not followed.
  fs::create_symlink(outside / ".mine.txt.Ab3dE9.part", run / ".link.txt.Ab3dE9.part");
  fs::create_directory_symlink(outside, root / "linked run");
  fs::create_directory(run / ".dir.txt.Ab3dE9.part");

  const auto later = std::chrono::system_clock::now() + kLeftoverAge + std::chrono::minutes(1);
  EXPECT_EQ(remove_write_leftovers(home.path(), later), 4u);
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(c.path), c.removed) << c.what;
  EXPECT_TRUE(fs::is_symlink(run / ".link.txt.Ab3dE9.part"));
  EXPECT_TRUE(fs::is_directory(run / ".dir.txt.Ab3dE9.part"));
  EXPECT_EQ(read_file(outside / ".mine.txt.Ab3dE9.part"), "not in a folder we write");

  TempDir empty;  // nothing written yet: no folder exists, nothing is made
  EXPECT_EQ(remove_write_leftovers(empty.path(), later), 0u);
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

}  // namespace
}  // namespace pel::lib
