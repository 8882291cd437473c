#include "engine/daemon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <thread>

namespace pel::engine {
namespace fs = std::filesystem;

unsigned threads_for_cpus(long online) {
  if (online < 1) return 2;
  const long threads = online >= 3 ? online - 2 : 1;
  return static_cast<unsigned>(std::min(threads, 8L));
}

SpawnSpec engine_command(const EngineConfig& cfg, const fs::path& program) {
  SpawnSpec spec;
  spec.program = program;
  const long cpus = cfg.online_cpus ? cfg.online_cpus() : -1;
  spec.env.emplace_back("PL1_THREADS", std::to_string(threads_for_cpus(cpus)));
  return spec;
}

std::vector<std::string> daemon_args(const fs::path& model, std::uint32_t layers,
                                     const std::optional<fs::path>& judge) {
  std::vector<std::string> args{"--serve", model.string()};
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
  SpawnSpec spec = engine_command(cfg, program);
  spec.args = daemon_args(model, layers, find_judge(cfg.env));
  spec.pipe_stdin = true;
  spec.pipe_stdout = true;
  auto spawned = spawn_process(spec);
  if (!spawned) return err("failed to spawn translate daemon: " + spawned.error());
  Spawned& s = spawned.value();
  if (!s.stdin_fd.valid()) {
    s.child.kill_and_reap();
    return err("daemon stdin unavailable");
  }
  if (!s.stdout_fd.valid()) {
    s.child.kill_and_reap();
    return err("daemon stdout unavailable");
  }

  auto [sender, receiver] = LineChannel::make();
  std::thread(read_daemon_lines, std::move(s.stdout_fd), std::move(sender)).detach();

  EngineDaemon d{std::move(receiver), std::move(s.child), std::move(s.stdin_fd)};
  const auto deadline = UptimeClock::now() + cfg.ready_timeout;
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

std::atomic<std::uint64_t>& temp_file_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

fs::path temp_folder(const EngineEnv& env) {
  if (auto t = env.get("TMPDIR"); t && !t->empty()) return fs::path(*t);
  return fs::path("/tmp");
}

TempPair temp_pair(const EngineEnv& env) {
  const std::uint64_t n = temp_file_counter().fetch_add(1);
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(n);
  const fs::path dir = temp_folder(env);
  return {dir / ("pelundra-" + tag + "-in.txt"), dir / ("pelundra-" + tag + "-out.txt")};
}

void remove_temp_pair(const TempPair& pair) {
  ::unlink(pair.input.c_str());
  ::unlink(pair.output.c_str());
}

Status write_request_input(const TempPair& pair, std::string_view text) {
  if (::unlink(pair.output.c_str()) != 0 && errno != ENOENT) {
    return err(std::strerror(errno));
  }
  UniqueFd fd(
      ::open(pair.input.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return err(std::strerror(errno));
  auto w = write_all(fd.get(), text);
  if (!w) return w;
  if (::close(fd.release()) != 0) return err(std::strerror(errno));
  return ok();
}

std::array<float, EMBEDDING_DIMENSIONS> embedding_from_bytes(std::string_view bytes) {
  std::array<float, EMBEDDING_DIMENSIONS> v{};
  for (std::size_t i = 0; i < EMBEDDING_DIMENSIONS && 4 * i + 3 < bytes.size(); ++i) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + k])) << (8 * k);
    }
    std::memcpy(&v[i], &bits, sizeof bits);
  }
  return v;
}

void emit_daemon_state(const EngineConfig& cfg, std::string_view state) {
  ordered_json payload = ordered_json::object();
  payload["state"] = std::string(state);
  cfg.send(DAEMON_STATE_EVENT, payload);
}

}  // namespace pel::engine
