#pragma once
// Child processes and the line channel of the engine daemon. Processes are started with
// posix_spawn and an argument vector (never a shell); every pipe is close-on-exec so that no
// later child inherits a daemon's pipe end (which would keep its output from ever closing).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "util/result.h"

namespace pel::engine {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A started process and, once it is known, its wait status. Once the status is recorded the
// pid is never signalled or waited for again: the kernel may already have given it to another
// process.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& o) noexcept
      : pid_(std::exchange(o.pid_, -1)), status_(std::exchange(o.status_, std::nullopt)) {}
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  const std::optional<int>& status() const { return status_; }

  enum class Poll { running, exited, failed };
  // Non-blocking wait; records the status when the process has ended.
  Poll try_wait();
  // SIGKILL unless the status is already recorded; failures are ignored.
  void kill_unless_reaped();
  // Blocking wait (retried on EINTR) unless the status is already recorded.
  void wait();
  // kill_unless_reaped then wait.
  void kill_and_reap() {
    kill_unless_reaped();
    wait();
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// "Some(<code>)" for an exit code, "None" for a signal: the wording the pages and tests expect.
std::string exit_code_debug(int wait_status);

struct SpawnSpec {
  std::filesystem::path program;
  bool search_path = false;       // true: look the program up in PATH (posix_spawnp)
  std::vector<std::string> args;  // without argv[0]
  // Environment additions; a variable named here replaces the inherited one.
  std::vector<std::pair<std::string, std::string>> env;
  bool pipe_stdin = false;   // else /dev/null
  bool pipe_stdout = false;  // else /dev/null
};

struct Spawned {
  Child child;
  UniqueFd stdin_fd;   // write end when piped
  UniqueFd stdout_fd;  // read end when piped
};

// Starts the process; the error is the system's error text.
Result<Spawned> spawn_process(const SpawnSpec& spec);

// Writes all bytes, retrying on EINTR; the error is the system's error text.
Status write_all(int fd, std::string_view data);

// An unbounded channel of text lines with one sender and one receiver. The receiver sees a
// closed channel (distinct from a time-out) once the sender is gone; the sender learns when the
// receiver is gone.
class LineChannel {
 public:
  struct Closed {};
  struct TimedOut {};
  using Received = std::variant<std::string, Closed, TimedOut>;

  class Sender {
   public:
    explicit Sender(std::shared_ptr<LineChannel> ch) : ch_(std::move(ch)) {}
    Sender(Sender&&) = default;
    Sender& operator=(Sender&&) = default;
    ~Sender();
    // False when the receiver is gone.
    bool send(std::string line);

   private:
    std::shared_ptr<LineChannel> ch_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<LineChannel> ch) : ch_(std::move(ch)) {}
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&& o) noexcept;
    ~Receiver();
    Received recv_until(std::chrono::steady_clock::time_point deadline);
    // Lines already queued, removed from the channel.
    std::vector<std::string> drain();

   private:
    void detach();
    std::shared_ptr<LineChannel> ch_;
  };

  static std::pair<Sender, Receiver> make();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

// Reads fd (taking ownership) in 8192-byte blocks and sends every line without its LF and one
// CR before it. Ends at end of output, on a read error, on a line that is not valid UTF-8 or
// when the receiver is gone.
void read_daemon_lines(UniqueFd fd, LineChannel::Sender sender);

// SIGPIPE is ignored in this process so that a write to a dead daemon fails with EPIPE instead
// of ending the application; children get the default action back.
void ignore_sigpipe_once();

}  // namespace pel::engine
