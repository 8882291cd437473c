// One translation request through the native side (engine_translate on an EngineCore whose
// program and model are installed in the engine folder) beside the bare file protocol over a
// daemon of the same stand-in engine: write the input file, write the request line, read the
// reply line from the pipe, read the output file, remove both. The stand-in answers at once, so
// the ratio is what the native side spends on each call beyond the protocol itself.
//
// Each figure is the median of rounds that alternate the two sides, printed with its range.
//
// usage: engine_calls_bench

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/daemon.h"
#include "engine/request_files.h"
#include "engine/requests.h"
#include "os/file_read.h"
#include "os/process.h"

namespace {
namespace fs = std::filesystem;
using namespace pel::engine;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kCallsPerRound = 400;
const std::string kText = "The cat sat on the mat. Hello world, good morning friend.";

[[noreturn]] void fail(const std::string& what) {
  std::printf("engine calls bench: %s\n", what.c_str());
  std::exit(1);
}

// The bare protocol's own daemon, read straight from its pipe.
struct BareDaemon {
  pel::os::Child child;
  pel::os::UniqueFd in, out;
  std::string pending;  // bytes read past the last line

  std::string read_line() {
    while (true) {
      if (auto nl = pending.find('\n'); nl != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
      }
      char buf[4096];
      const ssize_t n = ::read(out.get(), buf, sizeof buf);
      if (n <= 0) fail("the bare daemon closed its output");
      pending.append(buf, static_cast<std::size_t>(n));
    }
  }
};

bool write_file(const fs::path& path, std::string_view text) {
  pel::os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return fd.valid() && pel::os::write_all(fd.get(), text).ok();
}

std::string bare_call(BareDaemon& d, const fs::path& dir, std::size_t n) {
  const fs::path input = dir / ("bare-" + std::to_string(n) + "-in.txt");
  const fs::path output = dir / ("bare-" + std::to_string(n) + "-out.txt");
  if (!write_file(input, kText)) fail("input not written");
  const std::string line = input.string() + "\tdeu_Latn\teng_Latn\t" + output.string() + "\n";
  if (!pel::os::write_all(d.in.get(), line).ok()) fail("request not written");
  if (d.read_line() != "OK") fail("the bare daemon refused");
  auto text = pel::os::read_whole_file(output);
  if (!text) fail("no output file");
  ::unlink(input.c_str());
  ::unlink(output.c_str());
  return text.value();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

template <typename F>
double seconds_per_call(F call) {
  const auto t0 = Clock::now();
  for (int i = 0; i < kCallsPerRound; ++i) call();
  return std::chrono::duration<double>(Clock::now() - t0).count() / kCallsPerRound;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/pelundra-engine-calls-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fail("no temporary folder");
  const fs::path dir = pattern;
  const fs::path home = dir / "home";
  const fs::path engine = home / ".pelundra" / "engine";
  fs::create_directories(engine);
  fs::copy_file(FAKE_ENGINE_PATH, engine / ENGINE_PROGRAM_NAME);
  fs::permissions(engine / ENGINE_PROGRAM_NAME, fs::perms::owner_all);
  // An empty control file stands for the model (its size is the one this core expects).
  if (!write_file(engine / MODEL_FILE_NAME, "")) fail("no model file");

  EngineConfig cfg = EngineConfig::process();
  const std::string home_text = home.string(), tmp_text = dir.string();
  cfg.env.lookup = [home_text, tmp_text](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home_text;
    if (name == "TMPDIR") return tmp_text;
    return std::nullopt;
  };
  cfg.env.model_bytes = 0;
  cfg.emit = nullptr;
  EngineCore core(cfg);

  pel::os::ProcessCommand command = engine_command(core.config, engine / ENGINE_PROGRAM_NAME);
  command.args = daemon_args(engine / MODEL_FILE_NAME, 0, std::nullopt);
  command.in = pel::os::StdStream::pipe;
  command.out = pel::os::StdStream::pipe;
  auto started = pel::os::start_process(command);
  if (!started) fail("the bare daemon did not start: " + started.error());
  BareDaemon bare{std::move(started.value().child),
                  std::move(started.value().stdin_fd),
                  std::move(started.value().stdout_fd),
                  {}};
  if (bare.read_line().find("READY") == std::string::npos) fail("the bare daemon is not ready");

  const TranslateArgs args{kText, "deu_Latn", std::nullopt, std::nullopt};
  auto ours = [&] {
    auto r = engine_translate(core, args);
    if (!r) fail("engine_translate: " + r.error());
    return r.value();
  };
  std::size_t n = 0;
  auto theirs = [&] { return bare_call(bare, dir, n++); };
  if (ours() != theirs()) fail("the two sides answered differently");
  // Warm-up: the daemon of our side is running now; both sides have made their files.
  (void)seconds_per_call(ours);
  (void)seconds_per_call(theirs);

  std::vector<double> ours_s, bare_s, ratios;
  for (int r = 0; r < kRounds; ++r) {
    double a = 0, b = 0;
    if (r % 2 == 0) {
      a = seconds_per_call(ours);
      b = seconds_per_call(theirs);
    } else {
      b = seconds_per_call(theirs);
      a = seconds_per_call(ours);
    }
    ours_s.push_back(a);
    bare_s.push_back(b);
    ratios.push_back(a / b);
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf(
      "translation round trip   ours %7.1f us   bare file protocol %7.1f us   ratio %.3f "
      "(%.3f-%.3f), median of %d rounds of %d calls\n",
      median(ours_s) * 1e6, median(bare_s) * 1e6, median(ratios), *lo, *hi, kRounds,
      kCallsPerRound);

  bare.in.reset();
  bare.child.kill_and_reap();
  stop_engine_locked(core);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
