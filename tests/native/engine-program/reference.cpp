/*
 * Finds the tiny test models under TINY_MODELS_DIR, reads reference.json once into a
 * function-local static, and measures how far engine output lies from a sequence that numpy
 * computed.
 */
#include "reference.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace pel::engine_program::testing {

std::filesystem::path model_path(const std::string& name) {
  return std::filesystem::path(TINY_MODELS_DIR) / name;
}

const json& reference() {
  // The lambda runs on the first call only; if it throws, the static stays uninitialised and the
  // next call tries again.
  static const json r = [] {
    std::ifstream in(model_path("reference.json"));
    if (!in) throw std::runtime_error("reference.json is missing: run tiny_models.py first");
    return json::parse(in);
  }();
  return r;
}

double max_abs_diff(const std::vector<float>& got, const json& want) {
  // A length mismatch returns infinity, so any tolerance check fails.
  if (got.size() != want.size()) return INFINITY;
  double worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<double>(got[i]) - want[i].get<double>()));
  }
  return worst;
}

}  // namespace pel::engine_program::testing
