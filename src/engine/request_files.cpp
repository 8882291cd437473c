/*
 * Names, writes, reads back and removes the two files of an engine request. temp_pair makes names
 * unique within the process from the pid and a shared atomic counter. write_request_input creates
 * the input and removes any stale output. After the engine runs, read_translation or
 * embedding_from_bytes interprets the output, and remove_temp_pair deletes both files.
 */
#include "engine/request_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/file_read.h"
#include "os/process.h"
#include "os/user_dirs.h"
#include "os/utf8.h"

namespace pel::engine {
namespace fs = std::filesystem;

std::atomic<std::uint64_t>& temp_file_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

fs::path temp_folder(const EngineEnv& env) {
  // The engine creates the reply file with its own umask, so without TMPDIR the pair lives in
  // the per-user runtime folder (0700) rather than in the /tmp every user shares.
  const std::optional<std::string> tmpdir = env.get("TMPDIR");
  const std::optional<std::string> runtime = env.get("XDG_RUNTIME_DIR");
  auto view = [](const std::optional<std::string>& v) {
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
  };
  return os::user_temp_folder_from(view(tmpdir), view(runtime));
}

TempPair temp_pair(const EngineEnv& env) {
  // fetch_add gives each caller, on any thread, its own n; pid 42 with n 7 gives
  // "pelundra-42-7-in.txt".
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
  // ENOENT, meaning no output yet, is the usual case. Any other failure stops the request, because
  // a leftover output file would be read back as this request's result.
  if (::unlink(pair.output.c_str()) != 0 && errno != ENOENT) {
    return err(std::strerror(errno));
  }
  os::UniqueFd fd(
      ::open(pair.input.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return err(std::strerror(errno));
  if (Status w = os::write_all(fd.get(), text); !w) return w;
  // The result of close is checked as well, and its error is returned.
  if (::close(fd.release()) != 0) return err(std::strerror(errno));
  return ok();
}

std::string read_translation(const fs::path& output) {
  Result<std::string> bytes = os::read_whole_file(output);
  if (!bytes || !os::is_valid_utf8(bytes.value())) return {};
  return std::string(os::trim_unicode_space(bytes.value()));
}

std::array<float, EMBEDDING_DIMENSIONS> embedding_from_bytes(std::string_view bytes) {
  std::array<float, EMBEDDING_DIMENSIONS> v{};
  // This stops after 384 values or at the last complete group of 4 bytes; values beyond a short
  // input stay 0.0f.
  for (std::size_t i = 0; i < EMBEDDING_DIMENSIONS && 4 * i + 3 < bytes.size(); ++i) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Byte k is shifted by 8k, so the bytes 00 00 80 3F give bits 0x3F800000, which memcpy turns
      // into 1.0f.
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + k])) << (8 * k);
    }
    std::memcpy(&v[i], &bits, sizeof bits);
  }
  return v;
}

}  // namespace pel::engine
