#pragma once
// The blocking pool that runs the bodies of long commands, and run_blocking, which names a body
// that did not complete.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pel::lib {

// Threads are added whenever no idle one is waiting, because bodies may wait minutes on the
// engine lock and must not starve each other. Idle threads end after a while. Threads are
// detached: nothing waits for them at exit.
class BlockingPool {
 public:
  // Queues job; fails only when no thread can be started for it.
  Status spawn(std::function<void()> job);

  static BlockingPool& shared();

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
};

// Runs body and returns its result unchanged; a body that does not complete (an exception escapes
// it) becomes "<what> task failed: <cause>".
template <class T, class F>
Result<T> run_blocking(std::string_view what, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return err(std::string(what) + " task failed: " + e.what());
  } catch (...) {
    return err(std::string(what) + " task failed: the task ended abnormally");
  }
}

}  // namespace pel::lib
