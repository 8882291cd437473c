// Starting real programs: pipes both ways, environment additions, bare names looked up in a
// search path, and the watched start whose argument must never be re-split.

#include "os/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "os/file_read.h"
#include "testfs/temp_dir.h"

namespace pel::os {
namespace {

namespace fs = std::filesystem;
using pel::testing::read_file;
using pel::testing::TempDir;

TEST(StartProcess, PipesInAndOutAndAddsTheEnvironment) {
  ProcessCommand cat;
  cat.program = "cat";
  cat.search_path = current_search_path();
  cat.in = StdStream::pipe;
  cat.out = StdStream::pipe;
  Result<StartedProcess> p = start_process(cat);
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_TRUE(write_all(p.value().stdin_fd.get(), "line one\nline two").ok());
  p.value().stdin_fd.reset();  // end of input: cat ends
  Result<std::string> echoed = read_to_end(p.value().stdout_fd.get());
  p.value().child.wait();
  ASSERT_TRUE(echoed.ok());
  EXPECT_EQ(echoed.value(), "line one\nline two");
  EXPECT_EQ(exit_code_debug(*p.value().child.status()), "Some(0)");

  ProcessCommand printenv;
  printenv.program = "/usr/bin/printenv";
  printenv.args = {"HOME"};
  printenv.env = {{"HOME", "/replaced"}};
  printenv.out = StdStream::pipe;
  Result<StartedProcess> e = start_process(printenv);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(read_to_end(e.value().stdout_fd.get()).value(), "/replaced\n");
  e.value().child.wait();
}

TEST(StartProcess, BareNamesAreFoundOnlyInTheSearchPath) {
  TempDir dir;
  ProcessCommand missing;
  missing.program = "no-such-program-here";
  missing.search_path = dir.path().string();
  Result<StartedProcess> p = start_process(missing);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), std::system_category().message(ENOENT));

  // Without a search path a bare name is a file in the current folder, never one from PATH.
  ProcessCommand as_given;
  as_given.program = "cat";
  EXPECT_FALSE(start_process(as_given).ok());
}

TEST(WatchedStart, ShellCharactersReachTheProgramAsOneArgument) {
  TempDir dir;
  const fs::path out = dir.path() / "args";
  {
    std::ofstream script(dir.path() / "show-args");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << "'\n";
  }
  fs::permissions(dir.path() / "show-args", fs::perms::owner_all);
  const std::string arg = "a b;touch " + (dir.path() / "pwned").string() + ";$(id)`id`";
  // Watched until it ends, however slow the machine.
  WatchedStart start = watched_process_start(std::chrono::hours(24), dir.path().string());
  Result<std::optional<int>> ended = start({"show-args", arg});
  ASSERT_TRUE(ended.ok()) << ended.error();
  ASSERT_TRUE(ended.value().has_value());
  EXPECT_EQ(read_file(out), "1\n" + arg + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));

  Result<std::optional<int>> none = start({"not-there"});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), std::system_category().message(ENOENT));
}

}  // namespace
}  // namespace pel::os
