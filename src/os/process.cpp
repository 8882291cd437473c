/*
 * Starts child processes with posix_spawn and tracks them. start_process resolves the program in a
 * search path and plans each standard stream as inherited, /dev/null or a pipe. It builds argv and
 * an environment in which the command's entries replace inherited ones of the same name. Child
 * caches its wait status once reaped, so later waits and kills leave the pid alone.
 * watched_process_start waits a bounded time for a program, leaving a detached thread to reap it.
 */
#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

// The process's environment, copied entry by entry into the child's in start_process.
extern char** environ;

namespace pel::os {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Child& Child::operator=(Child&& o) noexcept {
  // The Child being replaced is neither killed nor waited for here, only overwritten; o is left
  // with pid -1 and no status.
  pid_ = std::exchange(o.pid_, -1);
  status_ = std::exchange(o.status_, std::nullopt);
  return *this;
}

Child::Poll Child::try_wait() {
  // A cached status answers exited without another waitpid, which would fail once the pid has been
  // reaped.
  if (status_) return Poll::exited;
  if (pid_ <= 0) return Poll::failed;
  int st = 0;
  // With WNOHANG, 0 means still running and the pid means it ended and is now reaped; anything
  // else is failed.
  const pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return Poll::exited;
  }
  if (r == 0) return Poll::running;
  return Poll::failed;
}

void Child::kill_unless_reaped() {
  // A reaped pid may already belong to another process, so only an unreaped child is signalled.
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
}

void Child::wait() {
  if (status_ || pid_ <= 0) return;
  int st = 0;
  pid_t r = 0;
  // Retried when a signal interrupts the wait; on any other error the status stays empty.
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = st;
}

std::string exit_code_debug(int wait_status) {
  // Exit 3 gives "Some(3)"; death by a signal gives "None".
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

std::string error_text(int error) { return std::system_category().message(error); }

// The first executable match of a bare name in the colon-separated search path.
std::optional<std::string> resolve(const std::string& program, std::string_view search_path) {
  if (program.find('/') != std::string::npos) return program;
  while (true) {
    const auto colon = search_path.find(':');
    // Entries are tried in order; an empty one, as in "/bin::/usr/bin", means the current folder.
    const std::string_view entry = search_path.substr(0, colon);
    const std::string candidate =
        (std::filesystem::path(entry.empty() ? std::string_view(".") : entry) / program).string();
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

// Sets up one standard stream of the child; for a pipe, `ours` receives this process's end.
Status plan_stream(SpawnActions& actions, StdStream how, int target, UniqueFd& ours,
                   UniqueFd& theirs) {
  switch (how) {
    case StdStream::inherit:
      return ok();
    case StdStream::null:
      posix_spawn_file_actions_addopen(&actions.a, target, "/dev/null",
                                       target == 0 ? O_RDONLY : O_WRONLY, 0);
      return ok();
    case StdStream::pipe:
      break;
  }
  int fds[2];
  // O_CLOEXEC keeps both ends out of exec'd programs; adddup2 gives the child its end as a fresh
  // descriptor 0 or 1 without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(error_text(errno));
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // The child reads its input from the read end and writes its output into the write end.
  theirs = target == 0 ? std::move(read_end) : std::move(write_end);
  ours = target == 0 ? std::move(write_end) : std::move(read_end);
  // Only the number is recorded; `theirs` must stay open until posix_spawn runs, which is why
  // start_process holds child_in and child_out until it returns.
  posix_spawn_file_actions_adddup2(&actions.a, theirs.get(), target);
  return ok();
}

}  // namespace

std::string current_search_path() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

Result<StartedProcess> start_process(const ProcessCommand& command) {
  if (command.program.empty()) return err(error_text(EINVAL));
  std::string program = command.program;
  // Without a search path the name goes to posix_spawn as given, so a bare name is looked for in
  // the current folder only.
  if (command.search_path) {
    auto found = resolve(program, *command.search_path);
    if (!found) return err(error_text(ENOENT));
    program = std::move(*found);
  }

  SpawnActions actions;
  StartedProcess started;
  UniqueFd child_in, child_out, child_err, unused;
  if (auto s = plan_stream(actions, command.in, 0, started.stdin_fd, child_in); !s) {
    return err(s.error());
  }
  if (auto s = plan_stream(actions, command.out, 1, started.stdout_fd, child_out); !s) {
    return err(s.error());
  }
  // A piped standard error would have no reader; it counts as null.
  const StdStream err_stream = command.err == StdStream::pipe ? StdStream::null : command.err;
  if (auto s = plan_stream(actions, err_stream, 2, unused, child_err); !s) return err(s.error());

  SpawnAttr attr;
  sigset_t defaults;
  // The child gets SIGPIPE's default action and no blocked signals, whatever this process set
  // (ignore_sigpipe_once), so it dies on a closed pipe as usual.
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr.a, &defaults);
  posix_spawnattr_setsigmask(&attr.a, &empty);
  posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_store;
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  // An inherited entry is dropped when the command sets its name: with env {LANG: C}, "LANG=en"
  // goes and "LANG=C" is appended; "LANGUAGE=x" stays.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : command.env) {
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
          entry[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) env_store.emplace_back(entry);
  }
  for (const auto& [name, value] : command.env) env_store.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &actions.a, &attr.a, argv.data(), envp.data());
  if (rc != 0) return err(error_text(rc));
  started.child = Child(pid);
  return started;
}

namespace {

// Starts argv with this process's standard streams and environment, argv[0] looked up in
// `search_path` (PATH as it is now when absent).
Result<StartedProcess> start_inheriting(const std::vector<std::string>& argv,
                                        const std::optional<std::string>& search_path) {
  if (argv.empty()) return err(error_text(EINVAL));
  ProcessCommand command;
  command.program = argv[0];
  command.args.assign(argv.begin() + 1, argv.end());
  command.search_path = search_path ? *search_path : current_search_path();
  command.in = command.out = command.err = StdStream::inherit;
  return start_process(command);
}

}  // namespace

WatchedStart watched_process_start(std::chrono::milliseconds watch,
                                   std::optional<std::string> search_path) {
  // Starts argv, then waits at most `watch`: the wait status if it ended in time, none if still
  // running or its end is unknown.
  return [watch, search_path](const std::vector<std::string>& argv) -> Result<std::optional<int>> {
    Result<StartedProcess> started = start_inheriting(argv, search_path);
    if (!started) return err(started.error());

    // The reaper outlives this call when the program runs on; what it records is shared.
    struct Ending {
      std::mutex mutex;
      std::condition_variable ended;
      bool over = false;
      std::optional<int> status;  // none when the wait itself failed
    };
    // Shared ownership keeps Ending alive for the detached thread after this call has returned.
    auto ending = std::make_shared<Ending>();
    Child child = std::move(started.value().child);
    try {
      std::thread([child = std::move(child), ending]() mutable {
        child.wait();
        std::lock_guard lock(ending->mutex);
        ending->over = true;
        ending->status = child.status();
        ending->ended.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // No thread for reaping: the program still runs and is only left unreaped, and what
      // became of it is not known.
      return std::optional<int>();
    }
    std::unique_lock lock(ending->mutex);
    // The predicate covers spurious wakeups and a thread that finished before this wait began.
    ending->ended.wait_for(lock, watch, [&] { return ending->over; });
    return ending->status;
  };
}

Status open_with_desktop(const std::string& target, const WatchedStart& start) {
  Result<std::optional<int>> ended = start({"xdg-open", target});
  if (!ended) return err(ended.error());
  const std::optional<int>& status = ended.value();
  // No status, as for a program still running after the watch, counts as success; only an ending
  // other than exit 0 fails.
  if (status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) {
    return err("xdg-open ended with " + wait_status_text(*status));
  }
  return ok();
}

std::string wait_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  return "wait status " + std::to_string(wait_status);
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take only part of the data; the loop resends the rest, so ok means every byte was
    // written.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

void ignore_sigpipe_once() {
  static std::once_flag once;
  // call_once sets the process-wide ignore once even across threads; a write to a closed pipe then
  // fails with EPIPE instead of ending the process.
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace pel::os
