// pelundra-engine: the translation engine program that the application runs as a daemon (or
// once per translation). See protocol.h for its command lines and line protocol.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "engine-program/cpu.h"
#include "engine-program/protocol.h"
#include "engine-program/runtime.h"
#include "engine-program/service.h"

namespace {

using namespace pel::engine_program;

void write_line(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(1, out.data() + done, out.size() - done);
    if (n <= 0) std::_Exit(1);  // nobody reads the replies any more
    done += static_cast<std::size_t>(n);
  }
}

int threads() {
  const char* v = std::getenv("PL1_THREADS");
  return thread_count(v ? std::optional<std::string_view>(v) : std::nullopt,
                      ::sysconf(_SC_NPROCESSORS_ONLN));
}

int serve(const ServeOptions& o) {
  if (o.gpu_layers != 0) {
    // A CPU-only build: failing the start lets the application retry without GPU layers.
    std::cerr << "pelundra-engine: --gpu-layers " << o.gpu_layers
              << " asked for, but this build has no GPU support\n";
    return 3;
  }
  ThreadChooser chooser(threads());
  init_runtime(true);
  Service service(o.model, o.judge, chooser);
  write_line(READY_LINE);
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    write_line(service.reply(line));
  }
  return 0;
}

int one_shot(const OneShotOptions& o) {
  ThreadChooser chooser(threads());
  init_runtime(false);
  Service service(o.model, std::nullopt, chooser);
  auto done = service.handle(Request{o.input, o.target, o.source, o.output});
  if (done) return 0;
  std::string reason = done.error();
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  write_line(reason);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto command = parse_command_line(args);
  if (!command) {
    write_line(command.error());
    return 2;
  }
  if (const auto* s = std::get_if<ServeOptions>(&command.value())) return serve(*s);
  return one_shot(std::get<OneShotOptions>(command.value()));
}
