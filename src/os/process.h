#pragma once
// Starting child processes, always with an argument vector and never through a shell. Every
// pipe is close-on-exec, so a later child never inherits another child's pipe end (which would
// keep that child's output from ever closing). Children start with default signal actions and
// an empty signal mask, whatever this process set for itself.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace pel::os {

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
  void kill_and_reap() {
    kill_unless_reaped();
    wait();
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// "Some(<code>)" for an exit code, "None" for a death by signal.
std::string exit_code_debug(int wait_status);

enum class StdStream {
  null,     // /dev/null
  pipe,     // a pipe whose other end the caller receives
  inherit,  // this process's own stream
};

// One program to start and how.
struct ProcessCommand {
  // A path, or a bare name looked up in search_path.
  std::string program;
  std::vector<std::string> args;  // without argv[0]
  // Environment additions; a variable named here replaces the inherited one.
  std::vector<std::pair<std::string, std::string>> env;
  // A PATH value in which a program name without a slash is looked up (an empty entry meaning
  // the current folder, as for execvp). Without one the program is used exactly as given.
  std::optional<std::string> search_path;
  StdStream in = StdStream::null;
  StdStream out = StdStream::null;
  StdStream err = StdStream::null;
};

struct StartedProcess {
  Child child;
  UniqueFd stdin_fd;   // write end, when piped
  UniqueFd stdout_fd;  // read end, when piped
};

// Starts the process; the error is the system's error text.
Result<StartedProcess> start_process(const ProcessCommand& command);

// PATH as it is now (the usual system folders when it is unset).
std::string current_search_path();

// Starts argv[0] with the arguments argv[1..], then watches it for a while: the answer is its
// wait status when it ended within that time, nothing when it still runs. argv[0] is looked up
// in `search_path` (a PATH value; when absent, PATH as it is at the moment of each start). The
// child keeps this process's standard streams and environment and is reaped in the background
// whenever it ends, so no zombie is left. The error is the system's text when it cannot be
// started.
using WatchedStart =
    std::function<Result<std::optional<int>>(const std::vector<std::string>& argv)>;

WatchedStart watched_process_start(std::chrono::milliseconds watch,
                                   std::optional<std::string> search_path = std::nullopt);

// "exit status <n>" or "signal <n>", for a wait status.
std::string wait_status_text(int wait_status);

// Hands `target` (a link or a folder) to the desktop's opener, "xdg-open <target>", started and
// watched by `start`. An opener that ends unsuccessfully while it is watched has opened nothing
// (no browser or file manager, no method for that kind of target): the error says how it
// ended ("xdg-open ended with exit status 3"). One that ends well, or still runs by then (it
// runs a program in the foreground), counts as having opened it. The error is the system's text
// when it cannot be started.
Status open_with_desktop(const std::string& target, const WatchedStart& start);

// Writes all bytes, retrying on EINTR; the error is the system's error text.
Status write_all(int fd, std::string_view data);

// SIGPIPE is ignored in this process so that a write to a dead child fails with EPIPE instead
// of ending the application; children get the default action back.
void ignore_sigpipe_once();

}  // namespace pel::os
