#pragma once
// The tiny models and the results tiny_models.py computed for them in numpy.

#include <filesystem>
#include <string>
#include <vector>

#include "util/json.h"

namespace pel::engine_program::testing {

std::filesystem::path model_path(const std::string& name);  // inside TINY_MODELS_DIR
const json& reference();                                    // reference.json, read once

// The largest absolute difference between two equally long sequences.
double max_abs_diff(const std::vector<float>& got, const json& want);

}  // namespace pel::engine_program::testing
