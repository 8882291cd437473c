// Every input fuzzing has found (tests/fuzz/finds/<target>/<file>) runs through its target's
// checks here, in a build with AddressSanitizer and UndefinedBehaviorSanitizer, so a fault that
// comes back fails make test. The committed test pictures pass the same checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "checks.h"
#include "test_support.h"

namespace pel::ocr {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzFinds, ReplayWithoutAFault) {
  for (const fs::directory_entry& dir : fs::directory_iterator(PELUNDRA_FUZZ_FINDS)) {
    if (!dir.is_directory()) continue;
    const auto target = fuzz::target_named(dir.path().filename().string());
    ASSERT_TRUE(target) << "no fuzz target named " << dir.path().filename();
    for (const fs::directory_entry& file : fs::directory_iterator(dir.path())) {
      SCOPED_TRACE(file.path().string());
      fuzz::check_input(*target, read_file(file.path()));
    }
  }
}

TEST(FuzzFinds, TestPicturesPassTheDecoderChecks) {
  for (const fs::directory_entry& file : fs::directory_iterator(PELUNDRA_OCR_FIXTURES)) {
    if (file.path().extension() == ".md") continue;
    SCOPED_TRACE(file.path().string());
    const std::vector<std::uint8_t> bytes = read_file(file.path());
    fuzz::check_input(fuzz::Target::kPicture, bytes);
    fuzz::check_input(fuzz::Target::kBase64, bytes);
  }
}

}  // namespace
}  // namespace pel::ocr
