// The daemon line reader on one long reply line, beside reading the same pipe whole (the least
// any reader must do), as a ratio; and the reader's own time for a 32 MiB line against an 8 MiB
// one, which is about 4 when the reader is linear.
//
// usage: daemon_lines_bench

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/line_channel.h"
#include "os/file_read.h"
#include "os/process.h"

namespace {
using Clock = std::chrono::steady_clock;
using pel::engine::LineChannel;

// Seconds from the first byte written to the line being in hand.
template <typename Reader>
double time_line(std::size_t size, Reader reader) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const std::string line = std::string(size, 'r') + "\n";
  const auto t0 = Clock::now();
  std::thread writer([&] {
    (void)pel::os::write_all(fds[1], line);
    ::close(fds[1]);
  });
  const std::size_t got = reader(pel::os::UniqueFd(fds[0]));
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  writer.join();
  if (got != size) std::fprintf(stderr, "read %zu bytes, expected %zu\n", got, size);
  return seconds;
}

std::size_t with_line_reader(pel::os::UniqueFd fd) {
  auto [tx, rx] = LineChannel::make();
  std::thread reader(pel::engine::read_daemon_lines, std::move(fd), std::move(tx));
  auto r = rx.recv_until(Clock::now() + std::chrono::minutes(5));
  reader.join();
  auto* s = std::get_if<std::string>(&r);
  return s ? s->size() : 0;
}

std::size_t whole(pel::os::UniqueFd fd) {
  auto all = pel::os::read_to_end(fd.get());
  if (!all) return 0;
  std::string& text = all.value();
  auto nl = text.find('\n');
  return nl == std::string::npos ? text.size() : nl;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr int kRounds = 5;
  std::vector<double> small, big, ref, ratios;
  // Rounds alternate the sides, so that both see the same load on the machine.
  for (int i = 0; i < kRounds; ++i) {
    small.push_back(time_line(8 * kMiB, with_line_reader));
    big.push_back(time_line(32 * kMiB, with_line_reader));
    ref.push_back(time_line(32 * kMiB, whole));
    ratios.push_back(big.back() / ref.back());
  }
  std::printf("32 MiB line          %8.1f ms   reference (read whole) %8.1f ms   ratio %.2f\n",
              median(big) * 1000, median(ref) * 1000, median(ratios));
  std::printf("32 MiB / 8 MiB line  %8.2f   (about 4 when linear)\n", median(big) / median(small));
  return 0;
}
