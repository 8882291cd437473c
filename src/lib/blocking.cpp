/*
 * A thread pool that grows on demand. spawn queues a job and either wakes an idle worker or starts
 * a new detached one; each worker takes jobs from the front until 30 seconds pass with an empty
 * queue. mutex_ guards jobs_ and idle_.
 */
#include "lib/blocking.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace pel::lib {

BlockingPool& BlockingPool::shared() {
  // Never destroyed: detached workers may still use it while the process exits.
  static BlockingPool* pool = new BlockingPool();
  return *pool;
}

Status BlockingPool::spawn(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  // Idle waiters cover every queued job; with 1 idle and 2 queued, a thread starts.
  if (idle_ >= jobs_.size()) {
    ready_.notify_one();
    return ok();
  }
  try {
    std::thread([this] { worker(); }).detach();
  } catch (const std::system_error& e) {
    // The queue keeps no job whose spawn reported failure.
    jobs_.pop_back();
    return err(std::string("could not start a worker thread: ") + e.what());
  }
  return ok();
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (jobs_.empty()) {
      ++idle_;
      const bool woke =
          ready_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty(); });
      --idle_;
      // Timed out with nothing queued, so this thread ends.
      if (!woke) return;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while the job runs, so spawn and other workers are not blocked.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace pel::lib
