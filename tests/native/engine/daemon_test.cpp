// Starting the stand-in engine as a daemon: handshake variants, CPU retry, time-outs, command
// line, environment and descriptor hygiene.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "engine/daemon.h"
#include "fixture.h"

namespace pel::engine {
namespace {
using namespace std::chrono_literals;
using testing::World;
using testing::write_file;

// Descriptors above 2 of this process that a child would inherit.
ordered_json inheritable_fds() {
  ordered_json fds = ordered_json::array();
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) fds.push_back(fd);
  }
  return fds;
}

TEST(SpawnDaemon, HandshakeVariants) {
  REQUIRE_STAND_IN();
  const struct {
    const char* control;
    const char* error;  // nullptr: the start succeeds
  } cases[] = {
      {"", nullptr},
      {"serve=noise\n", nullptr},  // progress line, then READY inside a longer line
      {"serve=crlf\n", nullptr},
      {"serve=nolf\n", nullptr},  // READY as a last line without LF
      {"serve=usage\n", "old binary without --serve"},
      {"serve=err\n", "old binary without --serve"},
      {"serve=exit\n", "daemon exited before READY"},
      {"serve=badutf8\n", "daemon exited before READY"},
  };
  for (const auto& c : cases) {
    World w;
    write_file(w.model, c.control);
    // A deadline far past any start on a loaded machine, so that reaching it cannot be mistaken
    // for a slow start.
    auto cfg = w.config();
    cfg.ready_timeout = 120s;
    const auto t0 = UptimeClock::now();
    auto d = spawn_daemon(cfg, FAKE_ENGINE_PATH, w.model, 0);
    EXPECT_LT(UptimeClock::now() - t0, 60s) << c.control;  // never waits for the deadline
    if (!c.error) {
      ASSERT_TRUE(d.ok()) << c.control << d.error();
      d.value().child.kill_and_reap();
    } else {
      ASSERT_FALSE(d.ok()) << c.control;
      EXPECT_EQ(d.error(), c.error) << c.control;
    }
  }
}

TEST(SpawnDaemon, SilentProgramIsKilledAtTheDeadline) {
  REQUIRE_STAND_IN();
  World w;
  write_file(w.model, "serve=silent\n");
  auto cfg = w.config();
  cfg.ready_timeout = 2000ms;
  const auto t0 = UptimeClock::now();
  auto d = spawn_daemon(cfg, FAKE_ENGINE_PATH, w.model, 0);
  const auto took = UptimeClock::now() - t0;
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "daemon did not print READY within 2s");
  // Without the deadline the silent program would hold the start until ctest ends the test.
  EXPECT_GE(took, 2000ms);
  // Killed and reaped: nothing of ours is left to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(SpawnDaemon, MissingProgramText) {
  World w;
  auto d = spawn_daemon(w.config(), w.dir.path() / "nope", w.model, 0);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "failed to spawn translate daemon: No such file or directory");
}

TEST(SpawnDaemon, CommandLineEnvironmentAndDescriptors) {
  REQUIRE_STAND_IN();
  World w;
  w.cpus = 12;
  // With a checker.
  auto a = spawn_daemon(w.config(), FAKE_ENGINE_PATH, w.model, 35);
  ASSERT_TRUE(a.ok()) << a.error();
  // Without a checker; the first daemon still runs, so its pipes exist while this one starts.
  w.vars.vars->erase("PELUNDRA_ENGINE_JUDGE");
  w.cpus = 2;
  auto b = spawn_daemon(w.config(), FAKE_ENGINE_PATH, w.model, 0);
  ASSERT_TRUE(b.ok()) << b.error();
  a.value().child.kill_and_reap();
  b.value().child.kill_and_reap();

  const auto starts = w.starts("serve");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0]["argv"], ordered_json({FAKE_ENGINE_PATH, "--serve", w.model.string(),
                                             "--gpu-layers", "35", "--judge", w.judge.string()}));
  EXPECT_EQ(starts[0]["threads"], "8");
  EXPECT_EQ(starts[1]["argv"], ordered_json({FAKE_ENGINE_PATH, "--serve", w.model.string()}));
  EXPECT_EQ(starts[1]["threads"], "1");
  // No pipe end of this process or of the other daemon leaks into a child: a child sees only
  // what this test process itself inherited without close-on-exec.
  const ordered_json inherited = inheritable_fds();
  EXPECT_EQ(starts[0]["fds"], inherited);
  EXPECT_EQ(starts[1]["fds"], inherited);
}

TEST(StartDaemon, GpuFailureIsRetriedOnceOnTheCpu) {
  World w;
  const auto& engine = testing::engine_under_test();
  w.vars["PELUNDRA_GPU_LAYERS"] = "35";
  // The stand-in is told to refuse; the real program is a CPU build and exits at once.
  if (engine.stand_in()) write_file(w.model, "gpu=usage\n");
  ::testing::internal::CaptureStderr();
  auto d = start_daemon(w.config(), engine.program, w.model);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.value().layers, 0u);
  d.value().daemon.child.kill_and_reap();
  EXPECT_EQ(err,
            std::string("[engine] GPU daemon did not start (") +
                (engine.stand_in() ? "old binary without --serve" : "daemon exited before READY") +
                ") \u2014 retrying on CPU\n");
  if (!engine.stand_in()) return;
  const auto starts = w.starts("serve");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0]["argv"][3], "--gpu-layers");
  EXPECT_EQ(starts[1]["argv"].size(), 5u);  // program --serve model --judge path
}

TEST(StartDaemon, BothAttemptsFailingGiveTheCpuError) {
  REQUIRE_STAND_IN();
  World w;
  w.vars["PELUNDRA_GPU_LAYERS"] = "4";
  write_file(w.model, "gpu=exit\nserve=usage\n");
  ::testing::internal::CaptureStderr();
  auto d = start_daemon(w.config(), FAKE_ENGINE_PATH, w.model);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "old binary without --serve");
  EXPECT_NE(err.find("(daemon exited before READY)"), std::string::npos) << err;
}

TEST(StartDaemon, NoLayersMeansOneCpuAttemptAndNoStderr) {
  World w;
  ::testing::internal::CaptureStderr();
  auto d = start_daemon(w.config(), testing::engine_under_test().program, w.model);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(d.ok()) << d.error();
  d.value().daemon.child.kill_and_reap();
  if (testing::engine_under_test().stand_in()) {
    EXPECT_EQ(w.starts("serve").size(), 1u);
  }
}

TEST(LineReader, SplitsLinesStripsOneCrAndStopsAtInvalidUtf8) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto [tx, rx] = LineChannel::make();
  std::thread reader(read_daemon_lines, os::UniqueFd(fds[0]), std::move(tx));
  const std::string data =
      std::string("a\r\n\r\nb\r\r\n") + std::string(10000, 'x') + "\nlast\n\xff\nafter\n";
  ASSERT_TRUE(os::write_all(fds[1], data).ok());
  ::close(fds[1]);
  reader.join();
  std::vector<std::string> got;
  while (true) {
    auto r = rx.recv_until(UptimeClock::now() + 1s);
    if (auto* s = std::get_if<std::string>(&r)) {
      got.push_back(*s);
      continue;
    }
    EXPECT_TRUE(std::holds_alternative<LineChannel::Closed>(r));
    break;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "", "b\r", std::string(10000, 'x'), "last"}));
}

TEST(LineReader, LineEndsOnReadBoundaries) {
  // Read in 8192-byte blocks: the first block ends with a CR whose LF opens the second, the
  // second ends exactly on an LF, and the last line has no LF at all.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto [tx, rx] = LineChannel::make();
  const std::string data =
      std::string(8191, 'a') + "\r\n" + std::string(8190, 'b') + "\n" + std::string(9000, 'c');
  ASSERT_TRUE(os::write_all(fds[1], data).ok());
  ::close(fds[1]);
  read_daemon_lines(os::UniqueFd(fds[0]), std::move(tx));
  std::vector<std::string> got;
  for (std::string line : rx.drain()) got.push_back(std::move(line));
  EXPECT_EQ(got, (std::vector<std::string>{std::string(8191, 'a'), std::string(8190, 'b'),
                                           std::string(9000, 'c')}));
}

}  // namespace
}  // namespace pel::engine
