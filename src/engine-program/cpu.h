#pragma once
// How many threads a model computes on. ggml's threads meet at a spinning barrier after every
// operation, so a thread that has no core of its own holds all the others up for a whole time
// slice: on a machine whose cores were busy with other programs, four threads decoded about 15
// times slower than one. The count is therefore held to the cores that other programs leave
// free (measured from the kernel's per-CPU times, this process's own time taken out), to the
// physical cores the process may run on (a second hardware thread of a core adds little and
// waits as long), to the caller's limit, and for a narrow model to one thread per 128 channels.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::engine_program {

// One CPU's times from /proc/stat, in clock ticks.
struct CpuTicks {
  std::uint64_t busy = 0;   // user, nice, system, irq, softirq, steal
  std::uint64_t total = 0;  // busy plus idle and iowait
};
// The "cpuN" lines of /proc/stat by N; malformed lines are left out.
std::map<int, CpuTicks> parse_proc_stat(std::string_view text);

// A reading of the CPUs the process may use.
struct CpuSample {
  CpuTicks ticks;          // summed over those CPUs
  double own_seconds = 0;  // CPU time this process has used
};

// The cores' worth of CPU time that other processes used between two samples over `cpus` CPUs;
// nothing when the interval is too short to tell (under `min_seconds`).
std::optional<double> others_busy_cores(const CpuSample& before, const CpuSample& after, int cpus,
                                        long ticks_per_second, double min_seconds);

// Distinct physical cores among `cpus`; `core_of` names the core a CPU belongs to (package and
// core id) or nothing when unknown, and then each CPU counts as a core of its own.
int physical_cores(const std::vector<int>& cpus,
                   const std::function<std::optional<std::string>(int cpu)>& core_of);

// The threads for a model `n_embd` wide: at most `limit` and `physical`, at most the free cores
// (rounded; when unknown, not limited by them), one per 128 channels, and at least one.
int choose_threads(int limit, int physical, std::optional<double> free_cores, int n_embd);

// The operating system's side: the process's CPU affinity, the topology in /sys, /proc/stat
// and the process's CPU clock.
class ThreadChooser {
 public:
  // `limit`: the most threads the caller allows (PL1_THREADS).
  explicit ThreadChooser(int limit);

  // The most threads any request may get: a context's thread pool is made this large.
  int pool_threads() const { return pool_; }
  // The threads for the next request on a model `n_embd` wide, from the load since the last
  // reading that covered at least 100 ms. The first call, and one after more than 2 s in which
  // this process was mostly idle, waits 100 ms for a fresh reading.
  int threads_for(int n_embd);

  int allowed_cpus() const { return static_cast<int>(cpus_.size()); }
  int physical() const { return physical_; }
  // The free cores as last measured.
  std::optional<double> free_cores() const { return free_; }

 private:
  CpuSample sample() const;

  std::vector<int> cpus_;
  int physical_ = 1;
  int pool_ = 1;
  long ticks_per_second_ = 100;
  CpuSample last_;
  std::optional<double> free_;
};

}  // namespace pel::engine_program
