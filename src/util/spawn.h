#pragma once
// Starting a helper program (xdg-open) without a shell and without waiting for it.

#include <string>
#include <vector>

#include "util/result.h"

namespace pel {

// Starts argv[0] (searched on PATH) with exactly these arguments and the application's standard
// streams. Returns once the child exists; a background thread reaps it. The error is the
// operating system's text.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace pel
