/*
 * Starts and tracks child processes with POSIX calls and carries the daemon's output back as
 * lines. spawn_process builds the file actions, signal attributes, argv and envp, then returns a
 * Child along with the parent's pipe ends wrapped in UniqueFd. A Child records its wait status the
 * first time try_wait or wait reaps it, and after that it never touches the pid. write_all, the
 * line channel and read_daemon_lines connect the daemon's pipes to callers. ignore_sigpipe_once
 * makes a write to a closed pipe fail with EPIPE in this process instead of ending it.
 */
#include "engine/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/text.h"

// The inherited environment, copied into each child's envp below.
extern char** environ;

namespace pel::engine {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // The descriptor held now is closed and o's is taken over; o is left holding -1.
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  // Negative values are never passed to close, so resetting an empty UniqueFd does nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Child& Child::operator=(Child&& o) noexcept {
  pid_ = std::exchange(o.pid_, -1);
  status_ = std::exchange(o.status_, std::nullopt);
  return *this;
}

Child::Poll Child::try_wait() {
  // Once a status is recorded the answer stays exited without another waitpid, since the pid may
  // belong to another process by then.
  if (status_) return Poll::exited;
  if (pid_ <= 0) return Poll::failed;
  int st = 0;
  // 0 means still running; -1 (for example ECHILD) is reported as failed, and errno is left set
  // for the caller.
  const pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return Poll::exited;
  }
  if (r == 0) return Poll::running;
  return Poll::failed;
}

void Child::kill_unless_reaped() {
  // pid 0 or -1 would signal a whole group under kill, so a default-constructed or moved-from
  // Child signals nothing.
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
}

void Child::wait() {
  if (status_ || pid_ <= 0) return;
  int st = 0;
  pid_t r = 0;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  // Any other result leaves the status empty, so a later wait or try_wait can try again.
  if (r == pid_) status_ = st;
}

std::string exit_code_debug(int wait_status) {
  // For example, exit status 3 gives "Some(3)".
  if (WIFEXITED(wait_status)) return "Some(" + std::to_string(WEXITSTATUS(wait_status)) + ")";
  return "None";
}

namespace {

// RAII for the posix_spawn helper objects.
struct SpawnActions {
  posix_spawn_file_actions_t a{};
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};
struct SpawnAttr {
  posix_spawnattr_t a{};
  SpawnAttr() { posix_spawnattr_init(&a); }
  ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  // Both ends are close-on-exec from creation; dup2 in the file actions gives the child a copy at
  // 0 or 1 that does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(std::strerror(errno));
  return std::pair<UniqueFd, UniqueFd>(UniqueFd(fds[0]), UniqueFd(fds[1]));
}

}  // namespace

Result<Spawned> spawn_process(const SpawnSpec& spec) {
  SpawnActions actions;
  SpawnAttr attr;
  UniqueFd in_read, in_write, out_read, out_write;
  if (spec.pipe_stdin) {
    auto p = make_pipe();
    if (!p) return err(p.error());
    in_read = std::move(p.value().first);
    in_write = std::move(p.value().second);
    // The child's stdin becomes the read end. The parent keeps in_write, and its in_read closes
    // when this function returns.
    posix_spawn_file_actions_adddup2(&actions.a, in_read.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0);
  }
  if (spec.pipe_stdout) {
    auto p = make_pipe();
    if (!p) return err(p.error());
    out_read = std::move(p.value().first);
    out_write = std::move(p.value().second);
    posix_spawn_file_actions_adddup2(&actions.a, out_write.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(&actions.a, 1, "/dev/null", O_WRONLY, 0);
  }
  // The child's stderr always goes to /dev/null.
  posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);

  // The child starts with default signal actions and an empty mask, whatever this process set.
  sigset_t defaults;
  sigemptyset(&defaults);
  // This gives SIGPIPE its default action back in the child, undoing ignore_sigpipe_once.
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr.a, &defaults);
  posix_spawnattr_setsigmask(&attr.a, &empty);
  posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_store;
  // argv[0] is the program path as given.
  argv_store.push_back(spec.program.string());
  argv_store.insert(argv_store.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // argv and envp point into argv_store and env_store, which must stay alive until the spawn call
  // returns.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : spec.env) {
      // Only the whole name followed by '=' matches, so a spec name "PATH" does not remove
      // "PATHEXT=…".
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
          entry[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) env_store.emplace_back(entry);
  }
  // Replacement values are appended after all the inherited entries that were kept.
  for (const auto& [name, value] : spec.env) env_store.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp searches PATH for a name without a slash; posix_spawn takes the path as it is.
  const int rc = spec.search_path ? ::posix_spawnp(&pid, argv_store[0].c_str(), &actions.a, &attr.a,
                                                   argv.data(), envp.data())
                                  : ::posix_spawn(&pid, argv_store[0].c_str(), &actions.a, &attr.a,
                                                  argv.data(), envp.data());
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return err(std::strerror(rc));
  Spawned s;
  // The child's pipe ends (in_read, out_write) close in the parent when this returns, so the
  // daemon's stdout reaches end of file once the daemon and its children exit.
  s.child = Child(pid);
  s.stdin_fd = std::move(in_write);
  s.stdout_fd = std::move(out_read);
  return s;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(std::strerror(errno));
    }
    // After a short write only the rest is written again.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

std::pair<LineChannel::Sender, LineChannel::Receiver> LineChannel::make() {
  auto ch = std::make_shared<LineChannel>();
  return {Sender(ch), Receiver(ch)};
}

LineChannel::Sender::~Sender() {
  if (!ch_) return;
  {
    std::lock_guard lock(ch_->m_);
    ch_->sender_gone_ = true;
  }
  ch_->cv_.notify_all();
}

bool LineChannel::Sender::send(std::string line) {
  {
    std::lock_guard lock(ch_->m_);
    // Once the receiver is gone, the reader is told to stop.
    if (ch_->receiver_gone_) return false;
    ch_->lines_.push_back(std::move(line));
  }
  ch_->cv_.notify_all();
  return true;
}

LineChannel::Receiver& LineChannel::Receiver::operator=(Receiver&& o) noexcept {
  if (this != &o) {
    detach();
    ch_ = std::move(o.ch_);
  }
  return *this;
}

LineChannel::Receiver::~Receiver() { detach(); }

void LineChannel::Receiver::detach() {
  if (!ch_) return;
  std::lock_guard lock(ch_->m_);
  ch_->receiver_gone_ = true;
  ch_->lines_.clear();
}

LineChannel::Received LineChannel::Receiver::recv_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(ch_->m_);
  while (true) {
    if (!ch_->lines_.empty()) {
      std::string line = std::move(ch_->lines_.front());
      ch_->lines_.pop_front();
      return line;
    }
    // Queued lines are still handed out after the sender leaves.
    if (ch_->sender_gone_) return Closed{};
    if (ch_->cv_.wait_until(lock, deadline) == std::cv_status::timeout && ch_->lines_.empty() &&
        !ch_->sender_gone_) {
      return TimedOut{};
    }
  }
}

std::vector<std::string> LineChannel::Receiver::drain() {
  std::lock_guard lock(ch_->m_);
  std::vector<std::string> out(std::make_move_iterator(ch_->lines_.begin()),
                               std::make_move_iterator(ch_->lines_.end()));
  ch_->lines_.clear();
  return out;
}

void read_daemon_lines(UniqueFd fd, LineChannel::Sender sender) {
  char buf[8192];
  std::string pending;
  auto deliver = [&](std::string line) {
    // Only one CR is removed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!valid_utf8(line)) return false;
    return sender.send(std::move(line));
  };
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Each block is appended, and the search starts again at offset 0, so a line begun in an
    // earlier block is completed here.
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (!deliver(pending.substr(start, nl - start))) return;
    }
    // Only the unterminated tail after the last LF is kept for the next block.
    pending.erase(0, start);
  }
  if (!pending.empty()) deliver(std::move(pending));
}

void ignore_sigpipe_once() {
  static std::once_flag once;
  // call_once makes repeated calls, from any thread, set the disposition only once.
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace pel::engine
