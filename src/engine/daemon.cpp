/*
 * Builds and starts the engine program as a child process with piped stdin and stdout.
 * engine_command sets PL1_THREADS from the online processor count, daemon_args adds the --serve
 * command line, and spawn_daemon starts the child. spawn_daemon then reads the child's stdout
 * lines through a channel until one contains READY, or until the child fails or the deadline
 * passes. start_daemon tries the requested GPU layers first and falls back to a CPU-only daemon.
 * emit_daemon_state reports a state through the config's sender.
 */
#include "engine/daemon.h"

#include <iostream>
#include <thread>

namespace pel::engine {
namespace fs = std::filesystem;

// Leaves two processors free and caps the result at 8. Thus 1 to 3 online processors give 1, 6
// give 4 and 16 give 8; zero or a negative (unknown) count gives 2.
unsigned threads_for_cpus(long online) {
  if (online < 1) return 2;
  const long threads = online >= 3 ? online - 2 : 1;
  return static_cast<unsigned>(std::min(threads, 8L));
}

os::ProcessCommand engine_command(const EngineConfig& cfg, const fs::path& program) {
  os::ProcessCommand command;
  command.program = program.string();
  // Without an online_cpus callback the count is unknown, which threads_for_cpus turns into 2.
  const long cpus = cfg.online_cpus ? cfg.online_cpus() : -1;
  command.env.emplace_back("PL1_THREADS", std::to_string(threads_for_cpus(cpus)));
  return command;
}

std::vector<std::string> daemon_args(const fs::path& model, std::uint32_t layers,
                                     const std::optional<fs::path>& judge) {
  std::vector<std::string> args{"--serve", model.string()};
  // Zero layers means CPU only, so --gpu-layers is left out.
  if (layers != 0) {
    args.emplace_back("--gpu-layers");
    args.push_back(std::to_string(layers));
  }
  if (judge) {
    args.emplace_back("--judge");
    args.push_back(judge->string());
  }
  return args;
}

Result<EngineDaemon> spawn_daemon(const EngineConfig& cfg, const fs::path& program,
                                  const fs::path& model, std::uint32_t layers) {
  os::ProcessCommand command = engine_command(cfg, program);
  command.args = daemon_args(model, layers, find_judge(cfg.env));
  command.in = os::StdStream::pipe;
  command.out = os::StdStream::pipe;
  auto spawned = os::start_process(command);
  if (!spawned) return err("failed to spawn translate daemon: " + spawned.error());
  os::StartedProcess& s = spawned.value();
  // Both pipes are needed; a child missing either one is killed and reaped before the error is
  // returned.
  if (!s.stdin_fd.valid()) {
    s.child.kill_and_reap();
    return err("daemon stdin unavailable");
  }
  if (!s.stdout_fd.valid()) {
    s.child.kill_and_reap();
    return err("daemon stdout unavailable");
  }

  auto [sender, receiver] = LineChannel::make();
  // The detached thread owns the stdout descriptor and feeds lines into the channel, while the
  // daemon keeps the receiving end.
  std::thread(read_daemon_lines, std::move(s.stdout_fd), std::move(sender)).detach();

  EngineDaemon d{std::move(receiver), std::move(s.child), std::move(s.stdin_fd)};
  const auto deadline = UptimeClock::now() + cfg.ready_timeout;
  // Lines without READY are skipped. A usage or ERR line, the end of output or the deadline ends
  // the wait, and the child is killed in each case.
  while (true) {
    auto got = d.lines.recv_until(deadline);
    if (auto* line = std::get_if<std::string>(&got)) {
      if (line->find("READY") != std::string::npos) return d;
      if (line->starts_with("usage:") || line->starts_with("ERR ")) {
        d.child.kill_and_reap();
        return err("old binary without --serve");
      }
      continue;
    }
    d.child.kill_and_reap();
    if (std::holds_alternative<LineChannel::Closed>(got)) {
      return err("daemon exited before READY");
    }
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(cfg.ready_timeout);
    return err("daemon did not print READY within " + std::to_string(secs.count()) + "s");
  }
}

// A failed GPU start is only logged, so the caller sees just the CPU attempt's error. layers
// records what the running daemon actually uses.
Result<StartedDaemon> start_daemon(const EngineConfig& cfg, const fs::path& program,
                                   const fs::path& model) {
  const std::uint32_t layers = requested_gpu_layers(cfg.env);
  if (layers != 0) {
    auto gpu = spawn_daemon(cfg, program, model, layers);
    if (gpu) return StartedDaemon{std::move(gpu).value(), layers};
    std::cerr << "[engine] GPU daemon did not start (" << gpu.error() << ") \u2014 retrying on CPU"
              << std::endl;
  }
  auto cpu = spawn_daemon(cfg, program, model, 0);
  if (!cpu) return err(cpu.error());
  return StartedDaemon{std::move(cpu).value(), 0};
}

void emit_daemon_state(const EngineConfig& cfg, std::string_view state) {
  ordered_json payload = ordered_json::object();
  payload["state"] = std::string(state);
  cfg.send(DAEMON_STATE_EVENT, payload);
}

}  // namespace pel::engine
