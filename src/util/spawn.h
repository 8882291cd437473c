#pragma once
// Starting a helper program (never through a shell) without waiting for it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace pel {

// Starts argv[0] with the arguments argv[1..] and returns once it runs; the error is the
// system's text when it cannot be started.
using ProcessStart = std::function<Status(const std::vector<std::string>& argv)>;

// The real starter. argv[0] is looked up in `search_path` (a PATH value; when absent, PATH as it
// is at the moment of the call). The child inherits the standard streams and the environment and
// is reaped in the background, so no zombie is left.
ProcessStart spawn_process_start(std::optional<std::string> search_path = std::nullopt);

}  // namespace pel
