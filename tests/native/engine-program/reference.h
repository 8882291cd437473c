#pragma once
// The tiny models and the results tiny_models.py computed for them in numpy.

#include <filesystem>
#include <string>
#include <vector>

#include "util/json.h"

namespace pel::engine_program::testing {

std::filesystem::path model_path(const std::string& name);  // inside TINY_MODELS_DIR
const json& reference();                                    // reference.json, read once

// How far the engine's values may lie from numpy's. The engine computes in float32, in an
// order that follows the CPU's vector width (it is built for the CPU it runs on), numpy in
// float64; plain float32 rounding stays near 1e-6 in these models. The GELU table that both
// sides use moves results further: it rounds its input to half precision, so an input that
// float32 rounding leaves within a few float32 steps of a half-precision rounding boundary is
// looked up one entry off (2^-10 relative) on one side only. One such flip moves the output of
// these 64- to 384-wide models by about 1e-4, and a text takes some 1,500 lookups, so one or two
// flips are to be expected. The numpy reference itself, recomputed with float32-sized noise
// (1e-6 relative) on its GELU inputs, moved by up to 8.5e-4 (T5 encoder) and 2e-4 (BERT
// pooling). 2e-3 allows for that on any x86-64 CPU and stays far below what a real fault moves:
// a missing position bias, norm weight or FFN gate 0.6 to 1.6, one BERT layer's missing bias
// 0.013 on the unit vector. Decoded tokens are compared exactly all the same: every greedy step
// of the reference model wins by at least 2e-3, and the same noise never changed one.
inline constexpr double kReferenceTolerance = 2e-3;

// The largest absolute difference between two equally long sequences.
double max_abs_diff(const std::vector<float>& got, const json& want);

}  // namespace pel::engine_program::testing
