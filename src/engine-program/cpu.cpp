/*
 * Chooses the thread count for each model request. ThreadChooser reads the process's affinity and
 * the /sys core topology once, when it is constructed. On each threads_for it samples /proc/stat
 * and the process CPU clock, and estimates the cores other programs used since its stored sample.
 * It then passes the remaining free cores to choose_threads. last_ and free_ carry state from one
 * call to the next. The free functions hold the arithmetic and take all their inputs as arguments.
 */
#include "engine-program/cpu.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "engine-program/protocol.h"

namespace pel::engine_program {
namespace {

constexpr double kMinWindowSeconds = 0.1;
constexpr double kLongestWindowSeconds = 2.0;

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::map<int, CpuTicks> parse_proc_stat(std::string_view text) {
  std::map<int, CpuTicks> cpus;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // "cpu" alone is the sum of all CPUs; "cpu3 ..." is one of them.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    const char* p = line.data() + 3;
    const char* last = line.data() + line.size();
    int cpu = 0;
    auto r = std::from_chars(p, last, cpu);
    if (r.ec != std::errc()) continue;
    p = r.ptr;
    // user nice system idle iowait irq softirq steal [guest guest_nice]; the guest times are
    // already part of user and nice.
    std::uint64_t v[8] = {};
    int n = 0;
    // Up to eight counters are read; missing ones stay 0, and a line with fewer than four (no
    // idle) is dropped.
    for (; n < 8; ++n) {
      while (p < last && *p == ' ') ++p;
      r = std::from_chars(p, last, v[n]);
      if (r.ec != std::errc()) break;
      p = r.ptr;
    }
    if (n < 4) continue;
    CpuTicks t;
    t.busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    t.total = t.busy + v[3] + v[4];
    cpus[cpu] = t;
  }
  return cpus;
}

std::optional<double> others_busy_cores(const CpuSample& before, const CpuSample& after, int cpus,
                                        long ticks_per_second, double min_seconds) {
  if (cpus <= 0 || ticks_per_second <= 0 || after.ticks.total < before.ticks.total ||
      after.ticks.busy < before.ticks.busy) {
    return std::nullopt;
  }
  const double tps = static_cast<double>(ticks_per_second);
  // Seconds per CPU: 800 total ticks at 100 ticks/s over 4 CPUs is a 2 s window.
  const double window = static_cast<double>(after.ticks.total - before.ticks.total) / tps / cpus;
  if (window < min_seconds) return std::nullopt;
  const double busy = static_cast<double>(after.ticks.busy - before.ticks.busy) / tps;
  const double own = std::max(0.0, after.own_seconds - before.own_seconds);
  // Continuing: 500 busy ticks are 5 CPU-seconds. If this process used 1 s of them, others used 4
  // s over the 2 s window, that is 2 cores. The result is clamped to 0..cpus.
  return std::clamp((busy - own) / window, 0.0, static_cast<double>(cpus));
}

int physical_cores(const std::vector<int>& cpus,
                   const std::function<std::optional<std::string>(int cpu)>& core_of) {
  std::set<std::string> cores;
  int unknown = 0;
  for (int cpu : cpus) {
    if (auto c = core_of(cpu)) {
      cores.insert(*c);
    } else {
      ++unknown;
    }
  }
  // Each CPU of unknown topology counts as one core. The max keeps the result at least 1, even for
  // an empty list.
  return std::max(1, static_cast<int>(cores.size()) + unknown);
}

int choose_threads(int limit, int physical, std::optional<double> free_cores, int n_embd) {
  int n = std::min(limit, physical);
  // lround makes 2.4 free cores 2 and 2.5 free cores 3.
  if (free_cores) n = std::min(n, static_cast<int>(std::lround(*free_cores)));
  return threads_for_width(n, n_embd);
}

ThreadChooser::ThreadChooser(int limit) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) cpus_.push_back(cpu);
    }
  }
  // If the affinity query fails or returns no CPUs, CPU 0 alone is assumed.
  if (cpus_.empty()) cpus_.push_back(0);
  physical_ = physical_cores(cpus_, [](int cpu) -> std::optional<std::string> {
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    auto package = read_text(dir + "physical_package_id");
    auto core = read_text(dir + "core_id");
    if (!package || !core) return std::nullopt;
    // The key "package:core" is the same for two CPUs on one core, so they count once.
    return trimmed(*package) + ":" + trimmed(*core);
  });
  // pool_ lies between 1 and physical_, even for a limit of 0 or less.
  pool_ = std::clamp(std::min(limit, physical_), 1, physical_);
  // If sysconf fails, the default of 100 ticks per second stays.
  if (const long t = ::sysconf(_SC_CLK_TCK); t > 0) ticks_per_second_ = t;
  // This is the baseline for the first threads_for. free_ is still empty then, so that call takes
  // the fresh-reading branch.
  last_ = sample();
}

CpuSample ThreadChooser::sample() const {
  CpuSample s;
  if (auto text = read_text("/proc/stat")) {
    const auto all = parse_proc_stat(*text);
    for (int cpu : cpus_) {
      if (auto it = all.find(cpu); it != all.end()) {
        s.ticks.busy += it->second.busy;
        s.ticks.total += it->second.total;
      }
    }
  }
  timespec ts{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) == 0) {
    s.own_seconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  return s;
}

int ThreadChooser::threads_for(int n_embd) {
  const int cpus = allowed_cpus();
  CpuSample now = sample();
  std::optional<double> others;
  // Since the last reading: the load while the previous requests ran, which is what the next
  // one will meet. After a long quiet spell (this process mostly idle) or at the first request
  // that is no guide to the load of the moment: then a fresh reading of the shortest useful
  // length.
  const double window = static_cast<double>(now.ticks.total - last_.ticks.total) /
                        static_cast<double>(ticks_per_second_) / cpus;
  // Quiet means this process used less than half of the window's per-CPU time.
  const bool quiet = now.own_seconds - last_.own_seconds < 0.5 * window;
  if (free_ && (window <= kLongestWindowSeconds || !quiet)) {
    others = others_busy_cores(last_, now, cpus, ticks_per_second_, kMinWindowSeconds);
  } else if (now.ticks.total > 0) {
    last_ = now;
    std::this_thread::sleep_for(std::chrono::duration<double>(kMinWindowSeconds));
    now = sample();
    // A window as short as 50 ms is accepted here, against the 100 ms slept.
    others = others_busy_cores(last_, now, cpus, ticks_per_second_, kMinWindowSeconds / 2);
  }
  if (others) {
    // A reading that yields nothing leaves free_ and last_ unchanged, so the next call measures
    // from the older baseline.
    free_ = cpus - *others;
    last_ = now;
  }
  return choose_threads(pool_, physical_, free_, n_embd);
}

}  // namespace pel::engine_program
