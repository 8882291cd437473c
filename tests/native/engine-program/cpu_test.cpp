// The thread count: the kernel's CPU times read right, other programs' load taken from them,
// and on a machine whose cores are all busy one thread, however many the caller allows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine-program/cpu.h"
#include "os/process.h"

namespace pel::engine_program {
namespace {
using namespace std::chrono_literals;

TEST(CpuTimes, ReadsEachCpuLineOfProcStat) {
  // In the form Linux writes it (abridged), plus lines a parser must not trip over.
  const std::string text =
      "cpu  4705 356 584 3699 23 0 23 5 0 0\n"
      "cpu0 1393 280 284 1869 11 0 11 2 0 0\n"
      "cpu1 3312 76 300 1830 12 4 12 3 7 0\n"
      "cpu7 10 0 5\n"    // too few fields
      "cpu12 1 2 3 4\n"  // an old kernel's four fields
      "cpux 1 2 3 4 5 6 7 8\n"
      "intr 114930548 113199788 3 0 5 263 0 4 [...]\n"
      "ctxt 1990473\n";
  const auto cpus = parse_proc_stat(text);
  ASSERT_EQ(cpus.size(), 3u);
  EXPECT_EQ(cpus.at(0).busy, 1393u + 280 + 284 + 0 + 11 + 2);
  EXPECT_EQ(cpus.at(0).total, cpus.at(0).busy + 1869 + 11);
  EXPECT_EQ(cpus.at(1).busy, 3312u + 76 + 300 + 4 + 12 + 3);  // guest time is inside user
  EXPECT_EQ(cpus.at(12).busy, 6u);
  EXPECT_EQ(cpus.at(12).total, 10u);

  // This machine's own: a line for every online CPU.
  std::ifstream in("/proc/stat");
  ASSERT_TRUE(in);
  const std::string real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto mine = parse_proc_stat(real);
  EXPECT_EQ(static_cast<long>(mine.size()), ::sysconf(_SC_NPROCESSORS_ONLN));
  for (const auto& [cpu, t] : mine) {
    EXPECT_GT(t.total, t.busy) << "cpu" << cpu;
  }
}

TEST(CpuTimes, OthersLoadIsTheBusyTimeLessOurOwn) {
  const struct {
    CpuTicks before, after;
    double own_seconds;
    int cpus;
    std::optional<double> want;
  } cases[] = {
      // 4 CPUs for 1 s at 100 ticks/s: 400 ticks in all.
      {{0, 0}, {400, 400}, 0.0, 4, 4.0},  // all busy with others
      {{0, 0}, {400, 400}, 3.0, 4, 1.0},  // three of the four were this process
      {{0, 0}, {40, 400}, 0.0, 4, 0.4},   // nearly idle
      {{0, 0}, {100, 400}, 2.5, 4, 0.0},  // own time counted a little high: not below 0
      {{1000, 2000}, {1020, 2020}, 0.0, 4, std::nullopt},  // 50 ms: too short to tell
      {{1000, 2000}, {900, 1900}, 0.0, 4, std::nullopt},   // counters went backwards
  };
  for (const auto& c : cases) {
    const auto got = others_busy_cores({c.before, 0.0}, {c.after, c.own_seconds}, c.cpus, 100, 0.1);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.after.busy;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-9) << c.after.busy;
    }
  }
}

TEST(CpuTimes, PhysicalCoresCountSiblingsOnce) {
  // Two cores with two hardware threads each, as a hyper-threaded CPU lists them.
  auto smt = [](int cpu) -> std::optional<std::string> { return "0:" + std::to_string(cpu % 2); };
  EXPECT_EQ(physical_cores({0, 1, 2, 3}, smt), 2);
  EXPECT_EQ(physical_cores({2, 3}, smt), 2);
  EXPECT_EQ(physical_cores({1, 3}, smt), 1);
  auto unknown = [](int) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(physical_cores({0, 1, 2}, unknown), 3);
  EXPECT_EQ(physical_cores({}, unknown), 1);
}

TEST(Threads, TheFewestOfLimitPhysicalCoresFreeCoresAndWidth) {
  const struct {
    int limit, physical;
    std::optional<double> free;
    int width, want;
  } cases[] = {
      {6, 8, std::nullopt, 1024, 6},  // free cores unknown: the limit
      {8, 4, std::nullopt, 1024, 4},  // never more than the physical cores
      {6, 8, 5.8, 1024, 6},           // idle but for a little noise
      {6, 8, 2.4, 1024, 2},
      {6, 8, 0.0, 1024, 1},  // every core busy: one thread
      {6, 8, 6.0, 384, 3},   // the checker's width
      {6, 8, 6.0, 64, 1},
      {0, 8, 6.0, 1024, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_threads(c.limit, c.physical, c.free, c.width), c.want)
        << c.limit << " " << c.physical << " " << c.free.value_or(-1) << " " << c.width;
  }
}

TEST(ThreadChooserOnThisMachine, PoolNeverExceedsTheCoresThisProcessMayUse) {
  ThreadChooser chooser(256);
  EXPECT_LE(chooser.physical(), chooser.allowed_cpus());
  EXPECT_EQ(chooser.pool_threads(), chooser.physical());
  EXPECT_LE(chooser.threads_for(1 << 20), chooser.physical());
}

// Busy processes on every CPU this test may run on (they inherit its affinity), more of them
// than CPUs: a model as wide as MADLAD's then gets one thread, whatever the limit.
TEST(ThreadChooserOnThisMachine, OneThreadWhileEveryCoreIsBusy) {
  ThreadChooser chooser(8);
  std::vector<os::Child> busy;
  for (int i = 0; i < chooser.allowed_cpus() + 2; ++i) {
    os::ProcessCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", "while :; do :; done"};
    command.in = os::StdStream::null;
    command.out = os::StdStream::null;
    auto s = os::start_process(command);
    ASSERT_TRUE(s.ok()) << s.error();
    busy.push_back(std::move(s.value().child));
  }
  // The load shows in the next readings; each covers at least 100 ms.
  int threads = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    threads = chooser.threads_for(1024);
    if (threads == 1) break;
    std::this_thread::sleep_for(150ms);
  }
  for (auto& c : busy) c.kill_and_reap();
  EXPECT_EQ(threads, 1);
  ASSERT_TRUE(chooser.free_cores().has_value());
  EXPECT_LT(*chooser.free_cores(), 1.5);
}

}  // namespace
}  // namespace pel::engine_program
